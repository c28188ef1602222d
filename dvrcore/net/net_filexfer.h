// File transfer over the user channel (net_user.h): a firmware package
// uploaded into the upload folder of the first disk, a configuration file
// uploaded and imported, and the configuration exported to the client.
//
// Each transfer is a pair of commands: a TRANSINFO command announces (upload,
// import) or describes (export) the file in a file_trans_info record, then a
// TRANSIMAGE command after which the raw file bytes follow on the same
// connection, without a header.  The bytes are moved by a short-lived thread
// that owns the session's socket meanwhile: the session is busy
// (user_transfer_begin), its socket is not read, heartbeats and pushes pass
// it over, and the thread holds the session's mutex for the whole receive or
// send.  The thread hands the session back with LOCAL_UPDATE_DONE {session,
// the received package's path after a successful upload, else 0}; the
// session thread then reads it again (network_update_done).
//
// Every user session has its own records: the upload record (UPLOAD_TRANSINFO),
// the import/export record (IMPORT_TRANSINFO and EXPORT_TRANSINFO share it)
// and the path of its last received file.  A new connection on a record
// starts with empty records.
//
// Names announced by the client are outside input that becomes a path: only a
// plain file name is taken (no '/', no "..", no control character, at most
// FILE_TRANS_NAME_MAX bytes; the 256-byte field's last byte is taken as NUL),
// and an upload must be an upgrade package (scan_upgrade_packages).  Exactly
// the announced number of bytes is taken from the connection; a file that
// cannot be stored is read and dropped, so what the client sends after it is
// still read as commands.  A transfer without progress for
// FILE_TRANS_TIMEOUT_S seconds fails.  One file is received at a time (the
// upload folder is emptied for each): a second receive meanwhile is read,
// dropped and answered "Failed".
#pragma once

#include <cstddef>
#include <cstdint>

struct user_session;

// The 260-byte body of UPLOAD_TRANSINFO, IMPORT_TRANSINFO and
// EXPORT_TRANSINFO_OK.
struct file_trans_info {
  uint8_t size[4];  // file size in bytes, little-endian
  char name[256];   // upload/import: the name to store the file under; export: the recorder's path of the file
};
static_assert(sizeof(file_trans_info) == 260, "file_trans_info is 260 bytes");
static_assert(offsetof(file_trans_info, size) == 0, "size");
static_assert(offsetof(file_trans_info, name) == 4, "name");

constexpr size_t FILE_TRANS_INFO_SIZE = sizeof(file_trans_info);
constexpr size_t FILE_TRANS_NAME_MAX = 200;     // bytes of a name taken
constexpr size_t FILE_TRANS_PIECE = 16384;      // bytes moved per receive or send
constexpr int FILE_TRANS_TIMEOUT_S = 30;        // a transfer without progress this long fails
constexpr size_t FILE_TRANS_PATH_MAX = 300;     // the folder, '/' and a name
constexpr uint64_t FILE_TRANS_SPARE = 1 << 20;  // free space a received file must leave on its disk

// Transfer kinds of the receive thread.
enum : int {
  FILE_TRANS_UPLOAD = 0,
  FILE_TRANS_IMPORT = 1,
};

// ---- command handlers (session thread; the session is logged in) --------------------------
// A failed check returns -1 without an answer.

// UPLOAD_TRANSINFO (BINARY, a 260-byte body): the upload record; answer
// "UPLOAD_TRANSINFO_OK" (TEXT, no body).
int dvr_upload_transinfo_ok(user_session* s, const char* content_type, const char* body, size_t len);
// UPLOAD_TRANSIMAGE (BINARY, ADMIN): the receive thread takes the package;
// its answer "UPLOAD_TRANSIMAGE_OK" {"Completed" or "Failed"} follows the
// file.  After "Completed" the session is closed and the upgrade asked for.
int dvr_upload_transimage_ok(user_session* s, const char* content_type, const char* body, size_t len);
// IMPORT_TRANSINFO (BINARY, a 260-byte body): the import/export record;
// answer "IMPORT_TRANSINFO_OK" (TEXT, no body).
int dvr_import_transinfo_ok(user_session* s, const char* content_type, const char* body, size_t len);
// IMPORT_TRANSIMAGE (ADMIN, any content type; the header's parameter byte 1
// imports the network settings too): the receive thread takes the
// configuration file and imports it; its answer "IMPORT_TRANSIMAGE_OK"
// {"Completed" or "Failed"} follows the file.  After "Completed" the
// recorder restarts (msg_menu_reboot).  While the setup menu is open on the
// recorder nothing is imported: "Failed".
int dvr_import_transimage_ok(user_session* s, const char* content_type, uint8_t include_network);
// EXPORT_TRANSINFO (any body): writes the export file "%s1/net_export.dat"
// (the configuration's text without the network settings, mode 0600); answer
// "EXPORT_TRANSINFO_OK" (BINARY, the 260-byte record with its size and
// path).
int dvr_export_transinfo_ok(user_session* s, const char* content_type, const char* body, size_t len);
// EXPORT_TRANSIMAGE (BINARY, ADMIN, after this session's EXPORT_TRANSINFO):
// the send thread sends the export file's bytes (no message) and removes it.
int dvr_export_transimage_ok(user_session* s, const char* content_type, const char* body, size_t len);

// ---- the transfer threads and their steps -----------------------------------------------

// The thread bodies; `args` is the starter's, copied before the starter's
// semaphore is posted.
void rcv_file_thread(void* args);
void snd_file_thread(void* args);
// Receives, stores and (import) applies the file, then sends the answer
// built in `answer` (at least 64 bytes).  `name` (FILE_TRANS_PATH_MAX bytes)
// holds the announced name and gets the full path of the stored file.  The
// transfer's result: 0 or more done, -1 failed.
int answer_upload_transimage(user_session* s, uint8_t* answer, char* name, uint32_t size);
int answer_import_transimage(user_session* s, uint8_t* answer, char* name, uint32_t size, int include_network);
// Takes exactly `size` bytes of the session's connection into "<upload
// folder>/<name>" (the folder emptied first); `name` gets the full path.  The
// size, or -1 (the bytes were still taken when the connection lasted).
// The session's mutex is held by the caller.
int64_t receive_file(user_session* s, char* name, uint32_t size);
// receive_file, then the folder must hold an upgrade package.  0 or -1.
int receive_upload_image(user_session* s, char* name, uint32_t size);
// receive_file.  0 or -1.
int receive_import_config(user_session* s, char* name, uint32_t size);
// Sends the first `size` bytes of the file at `path` on the session's
// connection.  0 when exactly `size` bytes were sent, else -1.  The session's
// mutex is held by the caller.
int send_export_file(user_session* s, const char* path, uint32_t size);
// The upload folder "%s1/upload" of the first disk, made when missing, into
// `out` (FILE_TRANS_PATH_MAX bytes).  0, or -1 without a first disk.
int make_upload_dir(char* out);

// 1 when a client's name may name a file in the upload folder.
int file_trans_name_ok(const char* name);

// ---- the session thread's side ----------------------------------------------------------

// LOCAL_UPDATE_DONE: the transfer thread of `session` has ended.  With
// `path` (a package was received there): the session is closed, the network
// log gets "network upgrade from %s:%d, %s" and msg_sw_update (109) is posted
// with the path (valid until the session's record starts its next transfer).
// Without: the session is read again.  A null session does nothing.
void network_update_done(user_session* session, const char* path);
// A session was closed: its records are forgotten, and an export file it made
// and did not send is removed.
void filexfer_session_closed(user_session* session);
