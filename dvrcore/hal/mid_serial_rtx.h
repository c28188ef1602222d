// The RS-485 port (/dev/ptz) shared by the PTZ cameras and the system
// keyboard: opening it, the receive thread and its ring, sending, the line
// settings, and cutting the received bytes into 9-byte 0xA0 frames.
//
// Receiving: serial_rx_thread polls the port (1 s time-out) and puts each
// read of up to 100 bytes into a 1000-byte ring, posting the data semaphore
// once per delivery; the PTZ receive task drains the ring with serial_read.
// When more bytes arrive than the ring has room for, the excess of that
// delivery is dropped and traced once per overrun: bytes already waiting are
// never overwritten.  A poll failure or an error condition on the port ends
// the program with status 1.
//
// Sending: mid_serial_tx and serial_set_params share one transmit mutex, so
// the bytes of two frames never interleave on the line and a settings change
// never lands between the two requests of another one.  Which settings a
// frame goes out with is the caller's business (PTZ commands hold the PTZ
// mutex around settings, frame and the keyboard's settings).
//
// Locking: the ring has its own mutex; the data semaphore counts deliveries.
// The frame assembler keeps one state for the one receive task.
#pragma once

#include <cstdint>

#include "devif_ptz.h"

constexpr int SERIAL_RING_SIZE = 1000;
constexpr int SERIAL_READ_MAX = 100;  // bytes per read of the port and per serial_read of the task

constexpr int PTZ_FRAME_LEN = 9;
constexpr uint8_t PTZ_FRAME_START = 0xA0;
// Command byte of the diagnostics loop-back pattern {A0, A1, ..., A8}: the
// pattern carries no check byte, so it is taken without one.
constexpr uint8_t PTZ_FRAME_DIAG_LOOPBACK = 0xA3;

// Opens the port once: creates "/dev/ptz" (character device 241, 0, mode
// 0660) when missing, opens it read-write and starts serial_rx_thread.
// 0 (also when already done), or -1 when the node cannot be made or opened
// (nothing started; later sends fail).
int mid_serial_init();

// Prints "[file:line function]" and each byte as "%02x " on one line, then
// writes the n bytes to the port in one call.  0, or -1 when the port is not
// open or the write failed or was short (traced).
int mid_serial_tx(const uint8_t* bytes, int n);

// Waits for a delivery, then takes up to n bytes from the ring in arrival
// order: every waiting byte when there are n or fewer (and the data
// semaphore goes back to 0), else n.  The number taken, 0 when the delivery
// was already consumed, -1 once the port was shut down (tests only).
int serial_read(uint8_t* buffer, int n);

// Puts n received bytes into the ring and posts the data semaphore once.
// Bytes beyond the ring's free room are dropped (traced once per overrun).
// The number of bytes kept.  Called by serial_rx_thread.
int serial_ring_put(const uint8_t* bytes, int n);

// Sets the line: PTZ_IOC_SET_LINE with the five-word settings block, then
// PTZ_IOC_SET_MODE with its mode word.  1, or -1 when the port is not open
// or a request failed (traced).
int serial_set_params(int baud, int data, int stop, int parity, int mode);

// Fills a line settings block from the configuration's codes: baud index
// 0 to 6 (600, 1200, 2400, 4800, 9600, 19200, 38400), data index 0 to 1 (7,
// 8 bits), stop index 0 to 1 (1, 2 bits); parity and mode as stored.  An
// index outside its table (a setting changed past the loader's range check)
// takes the factory value: 9600 baud, 8 data bits, 1 stop bit.
void serial_line_from_conf(int baud_index, int data_index, int stop_index, int parity, int mode, ptz_line_settings* s);

// The check byte of a 9-byte 0xA0 frame: 0xFF minus the 8-bit sum of bytes
// 1 to 7.
uint8_t ptz_frame_checksum(const uint8_t* frame);

// Feeds one received byte to the frame assembler.  Bytes before a 0xA0 are
// dropped; a 0xA0 inside a frame is data.  On the ninth byte: 1 and the
// frame copied to `frame` (9 bytes) when its check byte is right (the
// loop-back pattern is taken as it is, its byte 8 replaced by the check),
// else 0 with a trace, and the assembler looks for a frame start among the
// dropped frame's later bytes.  0 for every other byte.
int ptz_frame_assemble(uint8_t byte, uint8_t* frame);
