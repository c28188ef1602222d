// Data rings and interrupt handling of the codec driver against the
// simulated chips: encoder records through read(), decoder packets through
// write(), their limits, acknowledgements and failure paths.
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "codecdrv_fixture.h"
#include "plat_dev.h"
#include "plat_fs.h"
#include "sim_codec.h"

namespace {

// Byte i is the low eight bits of seed + 7*i, so a seed of 3 gives 3, 10, 17 and so on. Because 7
// is odd, the sequence repeats only every 256 bytes, which makes shifted or truncated copies show
// up in comparisons.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

// The words written to the command port after `from`.
std::vector<uint16_t> tail(const std::vector<uint16_t>& log, size_t from) {
  // Clamping `from` to the log size means a snapshot taken past the end gives an empty vector
  // instead of an iterator beyond end().
  return std::vector<uint16_t>(log.begin() + std::min(from, log.size()), log.end());
}

bool contains(const std::vector<uint16_t>& hay, const std::vector<uint16_t>& needle) {
  // True when `needle` appears as a contiguous run anywhere in `hay`; std::search treats an empty
  // needle as found at the start.
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// An 8-byte header plus 1024 units of 32 bytes (32768), so 32776 bytes, the largest record read()
// can return.
constexpr size_t kMaxRecord = 8 + 32768;

}  // namespace

// One unit is 32 payload bytes after the 8-byte header, so 8 + 32 = 40.
TEST_F(codecdrv_test, RecordOfOneUnitReadsAsFortyBytes) {
  const auto payload = pattern(32, 3);
  chip0_->inject_record(0x0852, 1, 0x1234, payload);
  // The 0xEE fill lets the check on byte 40 show that read() wrote no further than the record.
  std::vector<uint8_t> buf(kMaxRecord, 0xEE);
  ASSERT_EQ(plat_read(fd_, buf.data(), 0), 40);  // count 0: the whole record
  uint16_t w[3];
  std::memcpy(w, buf.data(), 6);
  EXPECT_EQ(w[0], 0x0852);
  EXPECT_EQ(w[1], 1);
  EXPECT_EQ(w[2], 0x1234);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), buf.begin() + 8));
  EXPECT_EQ(buf[40], 0xEE);  // nothing beyond the record
  // In these tests the third word of this four-word sequence is 0 when a record is taken and 1 in
  // the refusal cases further down.
  EXPECT_TRUE(contains(chip0_->command_port(), {0x8003, 0x8861, 0, 0}));
  EXPECT_EQ(chip0_->stats().records_taken, 1u);
}

// Four units need 8 + 4*32 = 136 bytes.
TEST_F(codecdrv_test, ReadRefusesAShortBufferAndFaultsWithoutLosingTheRecord) {
  chip0_->inject_record(0x0822, 4, 0, pattern(128, 9));
  std::vector<uint8_t> buf(kMaxRecord);
  // Waiting until the driver has stored the record keeps the first read from racing the interrupt
  // path.
  ASSERT_TRUE(wait_for([] { return dev(0).mux_wr == 1; }));
  EXPECT_EQ(plat_read(fd_, buf.data(), 100), -1);  // 136 bytes needed
  EXPECT_EQ(errno, EINVAL);
  kshim_faults f;
  f.copy_fail_at = 1;
  kshim_set_faults(f);
  EXPECT_EQ(plat_read(fd_, buf.data(), 0), -1);
  EXPECT_EQ(errno, EFAULT);
  // Both failed reads left the record in place, and mux_rd of 1 shows that only this read took it
  // off the ring. Byte 8 is the first payload byte, which is the pattern seed.
  EXPECT_EQ(plat_read(fd_, buf.data(), 136), 136);  // exactly enough
  EXPECT_EQ(buf[8], 9);
  EXPECT_EQ(dev(0).mux_rd, 1);
}

// Fifty one-unit records go in, but only 49 are taken while nothing is being read.
TEST_F(codecdrv_test, FullRingHoldsFortyNineRecordsAndRefusesTheNext) {
  for (uint16_t i = 0; i < 50; ++i) chip0_->inject_record(0x0802, 1, i, pattern(32, uint8_t(i)));
  ASSERT_TRUE(wait_for([&] { return chip0_->stats().records_refused >= 1; }));
  EXPECT_EQ(chip0_->stats().records_taken, 49u);
  EXPECT_TRUE(contains(chip0_->command_port(), {0x8003, 0x8861, 1, 0}));
  EXPECT_EQ(dev(0).mux_wr, 49);
  EXPECT_EQ(dev(0).mux_rd, 0);
  // Reading makes room; the refused record comes again and nothing is lost.
  std::vector<uint8_t> buf(kMaxRecord);
  // Each read frees a slot, and the refused 50th record is offered again. The third header word
  // carries the injected index, so the loop also checks the order.
  for (uint16_t i = 0; i < 50; ++i) {
    ASSERT_EQ(plat_read(fd_, buf.data(), 0), 40);
    uint16_t p2;
    // Byte offset 4 is the third 16-bit header word, p2.
    std::memcpy(&p2, buf.data() + 4, 2);
    EXPECT_EQ(p2, i);
  }
  EXPECT_EQ(chip0_->stats().records_taken, 50u);
}

TEST_F(codecdrv_test, OversizedRecordIsRefusedWithoutOverflow) {
  // 1025 units would be 32800 payload bytes, 32 more than a record may hold.
  chip0_->inject_record(0x0802, 1025, 0, pattern(1025 * 32, 1));
  // The refusal is logged before the chip is told to drop the record.
  ASSERT_TRUE(wait_for([] { return logged("at2041[0] record of 1025 units refused"); }));
  EXPECT_TRUE(wait_for([&] { return contains(chip0_->command_port(), {0x8003, 0x8861, 1, 0}); }));
  // The ring's write index has not moved, so nothing was stored.
  EXPECT_EQ(dev(0).mux_wr, 0);
  // The largest record fits exactly.
  uint16_t w = 0;
  ASSERT_EQ(ioc(AT2041_IOC_INIT_CHIP, &w), 0);  // the chip forgets the refused one
  // 1024 units give 32768 payload bytes, which with the header is exactly kMaxRecord.
  chip0_->inject_record(0x0802, 1024, 0, pattern(32768, 5));
  std::vector<uint8_t> buf(kMaxRecord);
  // A count equal to the record size is accepted and the whole record is returned.
  ASSERT_EQ(plat_read(fd_, buf.data(), buf.size()), long(kMaxRecord));
  // The last byte of the buffer must be the last payload byte, so no part of the record was cut
  // off.
  EXPECT_EQ(buf[kMaxRecord - 1], pattern(32768, 5).back());
}

TEST_F(codecdrv_test, MissingHeaderWordsDropTheRecord) {
  // Each case posts a message that ends after one, two or three header words.
  struct header_case {
    std::vector<uint16_t> msg;
    const char* text;
  };
  const header_case cases[] = {
      {{0x8803}, "at2041[0] it cat't read tx0 register"},
      {{0x8803, 0x0802}, "at2041[0] it cat't read tx1 register"},
      {{0x8803, 0x0802, 1}, "at2041[0] it cat't read tx2 register"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The snapshot limits the checks to words the driver writes for this case alone.
    size_t from = chip0_->command_port().size();
    chip0_->post_message(c.msg);
    // Each truncated message must draw exactly these two words and store nothing, whichever word
    // is missing.
    ASSERT_TRUE(wait_for([&] { return tail(chip0_->command_port(), from).size() >= 2; }));
    EXPECT_EQ(tail(chip0_->command_port(), from), (std::vector<uint16_t>{0x8003, 0x8803}));
    EXPECT_TRUE(logged(c.text));
    EXPECT_EQ(dev(0).mux_wr, 0);
  }
}

TEST_F(codecdrv_test, SplitPacketInterruptedByAnotherChannelIsReportedAndKept) {
  // The packet on channel 3 is left open when the record for channel 5 arrives.
  chip0_->inject_record(0x0032, 1, 0, pattern(32, 1));  // channel 3, packet continues
  chip0_->inject_record(0x0852, 1, 0, pattern(32, 2));  // channel 5
  std::vector<uint8_t> buf(kMaxRecord);
  // The driver still delivers both records in full after reporting the interruption.
  ASSERT_EQ(plat_read(fd_, buf.data(), 0), 40);
  ASSERT_EQ(plat_read(fd_, buf.data(), 0), 40);
  EXPECT_NE(kshim_log_text().find("split packer(ch[5] is missing !!!\n\n\n"), std::string::npos);
  EXPECT_EQ(dev(0).split_flag, 1);
}

TEST_F(codecdrv_test, EncoderRingEmptiesOnCode8) {
  for (uint16_t i = 0; i < 3; ++i) chip0_->inject_record(0x0802, 1, i, pattern(32, 0));
  ASSERT_TRUE(wait_for([] { return dev(0).mux_wr == 3; }));
  uint16_t w = 0;
  // Resetting the encoder ring also drains the semaphore, so a later read blocks instead of waking
  // for discarded records.
  ASSERT_EQ(ioc(AT2041_IOC_RESET_ENC_RING, &w), 0);
  EXPECT_EQ(dev(0).mux_wr, 0);
  EXPECT_EQ(ks_sema_count(dev(0).mux_sem), 0);
  chip0_->inject_record(0x0802, 2, 9, pattern(64, 0));
  std::vector<uint8_t> buf(kMaxRecord);
  // Two units give 8 + 64 = 72 bytes. Byte 4 is the low byte of p2, so a value of 9 shows this is
  // the new record and not one of the three discarded ones.
  ASSERT_EQ(plat_read(fd_, buf.data(), 0), 72);
  EXPECT_EQ(buf[4], 9);
}

TEST_F(codecdrv_test, DecoderPacketGoesOutWithItsParameterAndZeroWords) {
  // 1006 bytes are 1000 data bytes (500 words) and a 6-byte trailer. The parameter word sits four
  // bytes before the end.
  std::vector<uint8_t> pkt = pattern(1006, 11);
  pkt[1002] = 0x01;  // parameter word 0x0001, little-endian
  pkt[1003] = 0x00;
  ASSERT_EQ(plat_write(fd_, pkt.data(), pkt.size()), 0);
  uint16_t free_slots = 0;
  ASSERT_EQ(ioc(AT2041_IOC_DEC_FREE, &free_slots), 0);
  // An empty decoder ring has three free slots (see the reset test), so one write leaves two.
  EXPECT_EQ(free_slots, 2);
  size_t from = chip0_->command_port().size();
  chip0_->decoder_request();
  ASSERT_TRUE(wait_for([&] { return chip0_->decoder_packets().size() == 1; }));
  auto got = chip0_->decoder_packets()[0];
  // Bit 0 of the parameter is set, so the 500 data words are followed by 128 zero words.
  ASSERT_EQ(got.words.size(), 500u + 128u);
  for (size_t i = 0; i < 500; ++i) ASSERT_EQ(got.words[i], uint16_t(pkt[2 * i] | (pkt[2 * i + 1] << 8))) << i;
  for (size_t i = 500; i < got.words.size(); ++i) ASSERT_EQ(got.words[i], 0);
  EXPECT_EQ(got.param_a, 1);
  EXPECT_EQ(got.param_b, 0);
  // The third word is 1 when a packet was sent; the empty-ring case further down gets 2.
  EXPECT_EQ(tail(chip0_->command_port(), from), (std::vector<uint16_t>{0x8003, 0x9061, 1, 0}));
  ASSERT_EQ(ioc(AT2041_IOC_DEC_FREE, &free_slots), 0);
  EXPECT_EQ(free_slots, 3);
  // Setting 9 first shows that the ioctl really wrote its 0.
  uint16_t req = 9;
  ASSERT_EQ(ioc(AT2041_IOC_DEC_REQUEST, &req), 0);
  EXPECT_EQ(req, 0);  // cleared after the data went out
}

TEST_F(codecdrv_test, PacketWithoutTheZeroBitSendsOnlyItsData) {
  // 46 - 6 = 40 data bytes, or 20 words, and with bit 0 clear no zero words follow.
  std::vector<uint8_t> pkt = pattern(46, 1);
  pkt[42] = 0x08;  // parameter 0x0008 (bit 0 clear)
  pkt[43] = 0x00;
  ASSERT_EQ(plat_write(fd_, pkt.data(), pkt.size()), 0);
  chip0_->decoder_request();
  ASSERT_TRUE(wait_for([&] { return chip0_->decoder_packets().size() == 1; }));
  EXPECT_EQ(chip0_->decoder_packets()[0].words.size(), 20u);
  EXPECT_EQ(chip0_->decoder_packets()[0].param_a, 8);
}

TEST_F(codecdrv_test, FourthWriteWaitsForTheChipToTakeOne) {
  std::vector<uint8_t> pkt(106, 0);
  // Each packet is marked by its first byte, which is the low byte of its first word.
  for (uint8_t i = 0; i < 3; ++i) {
    pkt[0] = i;
    ASSERT_EQ(plat_write(fd_, pkt.data(), pkt.size()), 0);
  }
  // Setting 9 first shows that the ioctl really wrote its 0.
  uint16_t free_slots = 9;
  ASSERT_EQ(ioc(AT2041_IOC_DEC_FREE, &free_slots), 0);
  EXPECT_EQ(free_slots, 0);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::vector<uint8_t> p4(106, 0);
    p4[0] = 3;
    EXPECT_EQ(plat_write(fd_, p4.data(), p4.size()), 0);
    done = true;
  });
  // The pause gives the writer time to block on the full ring; done still being false shows it is
  // waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());
  // Each decoder request sends one packet and frees one slot, which lets the blocked writer
  // finish.
  chip0_->decoder_request();
  writer.join();
  EXPECT_TRUE(done.load());
  // The packets reach the decoder in order, across the ring's wrap.
  for (int i = 0; i < 3; ++i) chip0_->decoder_request();
  ASSERT_TRUE(wait_for([&] { return chip0_->decoder_packets().size() == 4; }));
  auto got = chip0_->decoder_packets();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i].words[0] & 0xFF, i);
  EXPECT_EQ(dev(0).demux_wrap, 0);
}

TEST_F(codecdrv_test, RequestOnAnEmptyRingIsAnsweredAndRemembered) {
  size_t from = chip0_->command_port().size();
  chip0_->decoder_request();
  ASSERT_TRUE(wait_for([&] { return tail(chip0_->command_port(), from).size() >= 4; }));
  EXPECT_EQ(tail(chip0_->command_port(), from), (std::vector<uint16_t>{0x8003, 0x9061, 2, 0}));
  EXPECT_FALSE(logged("demux1"));
  uint16_t req = 0;
  // The first query reports the remembered request and clears it, so the second returns 0.
  ASSERT_EQ(ioc(AT2041_IOC_DEC_REQUEST, &req), 0);
  EXPECT_EQ(req, 1);
  ASSERT_EQ(ioc(AT2041_IOC_DEC_REQUEST, &req), 0);
  EXPECT_EQ(req, 0);
  // A bare request word (nothing behind it) on an empty ring.
  chip0_->post_message({0x9003});
  ASSERT_TRUE(wait_for([] { return logged("at2401[0] demux1 It can't read tx0 register"); }));
  // and on a ring with data: the packet stays queued.
  std::vector<uint8_t> pkt(16, 0);
  ASSERT_EQ(plat_write(fd_, pkt.data(), pkt.size()), 0);
  chip0_->post_message({0x9003});
  ASSERT_TRUE(wait_for([] { return logged("at2401[0] demux2 It can't read tx0 register"); }));
  // The queued packet still holds its slot, leaving two free.
  uint16_t free_slots = 0;
  ASSERT_EQ(ioc(AT2041_IOC_DEC_FREE, &free_slots), 0);
  EXPECT_EQ(free_slots, 2);
}

TEST_F(codecdrv_test, WriteSizesOutsideTheSlotAreRefused) {
  std::vector<uint8_t> big(65543, 0);
  // Sizes run from 6 (trailer only) to 65542 (65536 data bytes plus the trailer); 5 and 65543 fall
  // just outside.
  EXPECT_EQ(plat_write(fd_, big.data(), 5), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(plat_write(fd_, big.data(), 65543), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(plat_write(fd_, big.data(), 6), 0);  // no data, only the trailer
  EXPECT_EQ(plat_write(fd_, big.data(), 65542), 0);
  // The second accepted write went into slot 1, so its stored length is 65542 - 6.
  EXPECT_EQ(dev(0).demux_len[1], 65536u);
  kshim_faults f;
  f.copy_fail_at = 1;
  kshim_set_faults(f);
  EXPECT_EQ(plat_write(fd_, big.data(), 100), -1);
  EXPECT_EQ(errno, EFAULT);
  uint16_t free_slots = 0;
  ASSERT_EQ(ioc(AT2041_IOC_DEC_FREE, &free_slots), 0);
  // Two writes are stored and the faulted one added nothing, leaving one of the three slots free.
  EXPECT_EQ(free_slots, 1);  // the faulted write took no slot
}

TEST_F(codecdrv_test, DecoderRingEmptiesOnCode9) {
  std::vector<uint8_t> pkt(16, 0);
  ASSERT_EQ(plat_write(fd_, pkt.data(), pkt.size()), 0);
  ASSERT_EQ(plat_write(fd_, pkt.data(), pkt.size()), 0);
  uint16_t w = 0;
  ASSERT_EQ(ioc(AT2041_IOC_RESET_DEC_RING, &w), 0);
  ASSERT_EQ(ioc(AT2041_IOC_DEC_FREE, &w), 0);
  // After the reset all three slots are free.
  EXPECT_EQ(w, 3);
  EXPECT_EQ(dev(0).demux_wr, 0);
  size_t from = chip0_->command_port().size();
  chip0_->decoder_request();
  ASSERT_TRUE(wait_for([&] { return tail(chip0_->command_port(), from).size() >= 4; }));
  // A request after the reset gets the same empty-ring answer (third word 2) as a request on a
  // fresh ring.
  EXPECT_EQ(tail(chip0_->command_port(), from), (std::vector<uint16_t>{0x8003, 0x9061, 2, 0}));
}

TEST_F(codecdrv_test, BlockedReaderIsWokenWhenTheDeviceGoes) {
  // Starting from 1 means a final value of -1 can only have come from read().
  std::atomic<long> rc{1};
  std::thread reader([&] {
    std::vector<uint8_t> buf(kMaxRecord);
    rc = plat_read(fd_, buf.data(), 0);
  });
  // The short sleep gives the reader time to block on the empty ring before the device is removed.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  sim_codec_remove();
  reader.join();
  EXPECT_EQ(rc.load(), -1);
  // Removing the device leaves no driver allocations behind, even though a reader was still
  // waiting.
  EXPECT_EQ(kshim_usage_now().allocations, 0);
}
