// File transfer over the user channel, driven pass by pass on the test's
// own thread (the session thread) while the transfer threads run: the check
// table, answers byte for byte, what lands in the upload folder (and what
// never lands outside it), exact sizes, the import's settings, the export
// file's life, and a busy session under heartbeats, pushes and closes.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main_conf_export_import.h"
#include "main_controller.h"
#include "main_sysstat.h"
#include "net_filexfer.h"
#include "net_filexfer_testing.h"
#include "net_user.h"
#include "net_user_testing.h"
#include "plat_fs.h"
#include "test_control_spy.h"
#include "user_channel_fixture.h"

using namespace uc;

namespace {

const std::string NUL(1, '\0');
const char kPackage[] = "zrk-738x-pkg_V1.30_070502.tgz";
const char kUpload[] = "/mnt/hda1/upload";

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

struct import_call {
  std::string name;
  int skip_network;
  int from_usb;
};
std::vector<import_call> g_imports;
int g_import_result = 0;
int record_import(const char* name, int skip, int usb) {
  g_imports.push_back({name, skip, usb});
  return g_import_result;
}
const filexfer_conf_ops kRecordingImport = {export_config, record_import};

class FileTransfer : public user_channel_test {
 protected:
  void SetUp() override {
    user_channel_test::SetUp();
    g_imports.clear();
    g_import_result = 0;
    setstat_op_mode(OP_MODE_LIVE);
  }
  void TearDown() override {
    setstat_op_mode(OP_MODE_LIVE);
    user_channel_test::TearDown();
  }
  // Sends `bytes` from a client on a thread of its own (a file does not fit
  // the socket's buffer) while the test serves, until every transfer has
  // ended and handed its session back.
  void send_file(int fd, const std::string& bytes) {
    const int before = net_filexfer_started();
    std::thread writer([&] {
      size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    });
    serve_until([&] { return net_filexfer_started() > before; }, 2000);
    EXPECT_TRUE(transfers_done()) << "the transfer did not end";
    writer.join();
    serve();
  }
  // Announces a file (the TRANSINFO answer checked), then sends the TRANSIMAGE
  // command, the file and `after`, in one write.
  void upload(int fd, const std::string& name, const std::string& data, const std::string& after = "") {
    send_bytes(fd, raw_msg("UPLOAD_TRANSINFO", trans_info(static_cast<uint32_t>(data.size()), name), "BINARY"));
    EXPECT_EQ(read_bytes(fd, 44), header(44, "UPLOAD_TRANSINFO_OK", "TEXT"));
    send_file(fd, raw_msg("UPLOAD_TRANSIMAGE", "", "BINARY") + data + after);
  }
  void import(int fd, const std::string& name, const std::string& data, uint8_t include_network) {
    send_bytes(fd, raw_msg("IMPORT_TRANSINFO", trans_info(static_cast<uint32_t>(data.size()), name), "BINARY"));
    EXPECT_EQ(read_bytes(fd, 44), header(44, "IMPORT_TRANSINFO_OK", "TEXT"));
    send_file(fd, raw_msg("IMPORT_TRANSIMAGE", "", "", include_network) + data);
  }
  bool exists(const std::string& board_path) { return ::access(sb_.host(board_path).c_str(), F_OK) == 0; }
};

}  // namespace

TEST_F(FileTransfer, ChecksAndTheAnswersToTheAnnouncements) {
  // Before a login nothing is answered.
  const int none = connect_client();
  send_bytes(none, raw_msg("EXPORT_TRANSINFO", "", "BINARY"));
  send_bytes(none, raw_msg("UPLOAD_TRANSINFO", trans_info(1, "a"), "BINARY"));
  EXPECT_TRUE(nothing_arrives(none));

  const int a = admin();
  // A 259-byte body, a text body: no answer.
  send_bytes(a, raw_msg("UPLOAD_TRANSINFO", trans_info(1, "a").substr(0, 259), "BINARY"));
  send_bytes(a, raw_msg("UPLOAD_TRANSINFO", trans_info(1, "a"), "TEXT"));
  send_bytes(a, raw_msg("IMPORT_TRANSINFO", trans_info(1, "a") + "x", "BINARY"));
  EXPECT_TRUE(nothing_arrives(a));
  // The answers: TEXT without a body, 44 bytes, nothing after.
  send_bytes(a, raw_msg("UPLOAD_TRANSINFO", trans_info(5, "a"), "BINARY"));
  EXPECT_EQ(read_bytes(a, 45, 200), header(44, "UPLOAD_TRANSINFO_OK", "TEXT"));
  send_bytes(a, raw_msg("IMPORT_TRANSINFO", trans_info(5, "a"), "BINARY"));
  EXPECT_EQ(read_bytes(a, 45, 200), header(44, "IMPORT_TRANSINFO_OK", "TEXT"));
  // The image commands: BINARY (upload) and ADMIN; the export's only after
  // its announcement.
  send_bytes(a, raw_msg("UPLOAD_TRANSIMAGE", "", "TEXT"));
  send_bytes(a, raw_msg("EXPORT_TRANSIMAGE", "", "BINARY"));
  EXPECT_TRUE(nothing_arrives(a));
  EXPECT_EQ(net_filexfer_running(), 0);
  EXPECT_FALSE(user_busy(session(1)));

  const int u = user();
  send_bytes(u, raw_msg("UPLOAD_TRANSINFO", trans_info(5, "a"), "BINARY"));
  EXPECT_EQ(read_bytes(u, 44), header(44, "UPLOAD_TRANSINFO_OK", "TEXT"));
  send_bytes(u, raw_msg("UPLOAD_TRANSIMAGE", "", "BINARY"));
  send_bytes(u, raw_msg("IMPORT_TRANSIMAGE", "", "BINARY", 1));
  EXPECT_TRUE(nothing_arrives(u));
  EXPECT_EQ(net_filexfer_running(), 0);
  EXPECT_FALSE(user_busy(session(2)));

  // EXPORT_TRANSINFO for any level: BINARY, the 260-byte record, 304 bytes.
  send_bytes(u, raw_msg("EXPORT_TRANSINFO", "", ""));
  const wire_msg e = read_msg(u);
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.command, "EXPORT_TRANSINFO_OK");
  EXPECT_EQ(e.content_type, "BINARY");
  EXPECT_EQ(e.total, 304u);
  struct stat st;
  ASSERT_EQ(::stat(sb_.host("/mnt/hda1/net_export.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "it holds the local passwords";
  EXPECT_EQ(e.body, trans_info(static_cast<uint32_t>(st.st_size), "/mnt/hda1/net_export.dat"));
  // Its image needs an administrator.
  send_bytes(u, raw_msg("EXPORT_TRANSIMAGE", "", "BINARY"));
  EXPECT_TRUE(nothing_arrives(u));
}

TEST_F(FileTransfer, APackageIsStoredWholeThenTheSessionClosesAndTheUpgradeIsAsked) {
  const int watcher = user();
  const int a = admin();
  const std::string data = random_bytes(300 * 1024 + 17, 1);
  upload(a, kPackage, data);
  EXPECT_EQ(read_msg(a).body, "Completed" + NUL);
  EXPECT_TRUE(closed_by_peer(a));
  const std::string path = std::string(kUpload) + "/" + kPackage;
  EXPECT_EQ(test_sandbox::read_file(sb_.host(path)), data);
  const std::vector<dvr_message> asked = test_spy_taken(msg_sw_update);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(asked[0].p1), path.c_str());
  const std::string log = test_sandbox::read_file(sb_.host("/mnt/hda1/log/network.log"));
  EXPECT_NE(log.find("\"network upgrade from 127.0.0.1:40001, " + path + "\"\n"), std::string::npos) << log;
  EXPECT_EQ(read_msg(watcher).body, "Logout(Admin)" + NUL);
  EXPECT_EQ(net_user_get_counts().sessions, 1);
}

TEST_F(FileTransfer, RefusedNamesAreReadAndDroppedAndTheSessionGoesOn) {
  const int a = admin();
  plat_mkdirs("/mnt/hda1/upload/a", 0755);
  const std::vector<std::string> names = {
      "../x", "/etc/x", "a/b", "..", std::string(256, 'z'), "\x01x", "", std::string(201, 'y')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size() > 20 ? name.substr(0, 20) + "..." : name);
    upload(a, name, "0123456789" + name);
    EXPECT_EQ(read_msg(a).body, "Failed" + NUL);
    // The next command is read as one: the file's bytes were all taken.
    send_bytes(a, raw_msg("IMPORT_TRANSINFO", trans_info(1, "b"), "BINARY"));
    EXPECT_EQ(read_bytes(a, 44), header(44, "IMPORT_TRANSINFO_OK", "TEXT"));
  }
  EXPECT_FALSE(exists("/mnt/hda1/x"));
  EXPECT_FALSE(exists("/etc/x"));
  EXPECT_FALSE(exists("/mnt/hda1/upload/a/b"));
  EXPECT_TRUE(test_sandbox::read_file(sb_.host("/mnt/hda1/upload/" + std::string(200, 'y'))).empty());
  EXPECT_TRUE(test_spy_taken(msg_sw_update).empty());
  EXPECT_EQ(net_user_get_counts().sessions, 1);
}

TEST_F(FileTransfer, ExactlyTheAnnouncedBytesAreTaken) {
  const int a = admin();
  // Not a package: stored whole, answered "Failed", the session stays; the
  // command written right behind the file is answered.
  const std::string data = random_bytes(40000, 2);
  upload(a, "notes.txt", data, raw_msg("UPLOAD_TRANSINFO", trans_info(3, "c"), "BINARY"));
  EXPECT_EQ(read_msg(a).body, "Failed" + NUL);
  EXPECT_EQ(read_bytes(a, 44), header(44, "UPLOAD_TRANSINFO_OK", "TEXT"));
  EXPECT_EQ(test_sandbox::read_file(sb_.host("/mnt/hda1/upload/notes.txt")), data);
  // An empty file is a file too; the folder is emptied for each.
  upload(a, "empty.bin", "");
  EXPECT_EQ(read_msg(a).body, "Failed" + NUL);
  EXPECT_FALSE(exists("/mnt/hda1/upload/notes.txt"));
  EXPECT_TRUE(exists("/mnt/hda1/upload/empty.bin"));
  // The client goes before the file is whole: "Failed", nothing kept.
  send_bytes(a, raw_msg("UPLOAD_TRANSINFO", trans_info(1000, kPackage), "BINARY"));
  EXPECT_EQ(read_bytes(a, 44), header(44, "UPLOAD_TRANSINFO_OK", "TEXT"));
  send_bytes(a, raw_msg("UPLOAD_TRANSIMAGE", "", "BINARY") + std::string(100, 'p'));
  ::shutdown(a, SHUT_WR);
  EXPECT_TRUE(transfers_done());
  EXPECT_EQ(read_msg(a).body, "Failed" + NUL);
  EXPECT_FALSE(exists(std::string(kUpload) + "/" + kPackage));
  EXPECT_TRUE(test_spy_taken(msg_sw_update).empty());
  serve();
  EXPECT_TRUE(closed_by_peer(a));
}

TEST_F(FileTransfer, AFileThatDoesNotFitTheDiskIsDropped) {
  const int a = admin();
  // The first partition filled up to 1.5 MiB of free space.
  struct statfs st;
  ASSERT_EQ(plat_statfs("/mnt/hda1", &st), 0);
  const off_t fill = static_cast<off_t>(st.f_bavail * st.f_bsize) - 3 * 512 * 1024;
  test_sandbox::write_file(sb_.host("/mnt/hda1/filler"), "");
  ASSERT_EQ(::truncate(sb_.host("/mnt/hda1/filler").c_str(), fill), 0);
  upload(a, kPackage, random_bytes(600 * 1024, 3), raw_msg("IMPORT_TRANSINFO", trans_info(1, "b"), "BINARY"));
  EXPECT_EQ(read_msg(a).body, "Failed" + NUL);
  EXPECT_EQ(read_bytes(a, 44), header(44, "IMPORT_TRANSINFO_OK", "TEXT"));
  EXPECT_FALSE(exists(std::string(kUpload) + "/" + kPackage));
  // What leaves 1 MiB free fits.
  upload(a, kPackage, random_bytes(400 * 1024, 4));
  EXPECT_EQ(read_msg(a).body, "Completed" + NUL);
}

TEST_F(FileTransfer, ImportTakesTheNetworkSettingsOnlyWhenAsked) {
  net_filexfer_set_conf_ops(&kRecordingImport);
  const std::string conf = "CONF_VER=0.1\nMODEL=ZRK-738x\nCAM_TITLE_01=Gate\n";
  struct row {
    uint8_t param;
    int op_mode;
    int result;
    const char* answer;
    int skip;  // -1: not imported
  };
  const row rows[] = {
      {1, OP_MODE_LIVE, 0, "Completed", 0},     {0, OP_MODE_LIVE, 0, "Completed", 1},
      {7, OP_MODE_PLAYBACK, 0, "Completed", 0}, {1, OP_MODE_SETUP, 0, "Failed", -1},  // the setup menu is open here
      {0, OP_MODE_LIVE, -1, "Failed", 1},                                             // not an export file
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.param) + "/" + std::to_string(r.op_mode));
    const int a = admin();
    g_imports.clear();
    g_import_result = r.result;
    setstat_op_mode(r.op_mode);
    test_spy_seen().clear();
    import(a, "conf.dat", conf, r.param);
    EXPECT_EQ(read_msg(a).body, r.answer + NUL);
    if (r.skip < 0) {
      EXPECT_TRUE(g_imports.empty());
    } else {
      ASSERT_EQ(g_imports.size(), 1u);
      EXPECT_EQ(g_imports[0].name, std::string(kUpload) + "/conf.dat");
      EXPECT_EQ(g_imports[0].skip_network, r.skip);
      EXPECT_EQ(g_imports[0].from_usb, 0);
    }
    EXPECT_EQ(test_spy_taken(msg_menu_reboot).size(), std::string(r.answer) == "Completed" ? 1u : 0u);
    EXPECT_EQ(test_sandbox::read_file(sb_.host("/mnt/hda1/upload/conf.dat")), conf);
    EXPECT_EQ(net_user_get_counts().sessions, 1) << "an import leaves the session open";
    send_bytes(a, text_msg("TEARDOWN", ""));
    serve();
  }
}

TEST_F(FileTransfer, TheExportFileIsSentThenRemoved) {
  const int a = admin();
  send_bytes(a, raw_msg("EXPORT_TRANSINFO", "", ""));
  const wire_msg info = read_msg(a);
  ASSERT_EQ(info.total, 304u);
  const std::string file = sb_.host("/mnt/hda1/net_export.dat");
  const std::string text = test_sandbox::read_file(file);
  ASSERT_EQ(text.rfind("CONF_VER=0.1\nMODEL=", 0), 0u);
  EXPECT_EQ(text.find("\nNET_"), std::string::npos) << "no network settings in an export";
  EXPECT_EQ(info.body.substr(0, 4), trans_info(static_cast<uint32_t>(text.size()), "").substr(0, 4));
  send_file(a, raw_msg("EXPORT_TRANSIMAGE", "", "BINARY"));
  EXPECT_EQ(read_bytes(a, text.size() + 1, 300), text) << "exactly the file, no message";
  EXPECT_FALSE(exists("/mnt/hda1/net_export.dat"));
  // A second image without a new announcement sends nothing.
  send_bytes(a, raw_msg("EXPORT_TRANSIMAGE", "", "BINARY"));
  EXPECT_TRUE(nothing_arrives(a));
  // An export not fetched goes with its session; one made by another session
  // since then stays.
  send_bytes(a, raw_msg("EXPORT_TRANSINFO", "", ""));
  ASSERT_TRUE(read_msg(a).ok);
  const int u = user();
  send_bytes(a, text_msg("TEARDOWN", ""));
  serve();
  EXPECT_FALSE(exists("/mnt/hda1/net_export.dat"));
  const int a2 = admin();
  send_bytes(a2, raw_msg("EXPORT_TRANSINFO", "", ""));
  ASSERT_TRUE(read_msg(a2).ok);
  send_bytes(u, raw_msg("EXPORT_TRANSINFO", "", ""));
  ASSERT_TRUE(read_msg(u).ok);
  send_bytes(u, text_msg("TEARDOWN", ""));
  serve();
  EXPECT_FALSE(exists("/mnt/hda1/net_export.dat")) << "the user made it last";
  EXPECT_EQ(read_msg(a2).body, "Logout(User)" + NUL);
  send_bytes(a2, raw_msg("EXPORT_TRANSINFO", "", ""));
  ASSERT_TRUE(read_msg(a2).ok);
  send_file(a2, raw_msg("EXPORT_TRANSIMAGE", "", "BINARY"));
  EXPECT_EQ(read_bytes(a2, text.size()), text);
}

TEST_F(FileTransfer, ABusySessionIsLeftAloneThenCutWhenClosed) {
  const int watcher = user();
  const int a = admin();
  send_bytes(a, raw_msg("UPLOAD_TRANSINFO", trans_info(1000, kPackage), "BINARY"));
  EXPECT_EQ(read_bytes(a, 44), header(44, "UPLOAD_TRANSINFO_OK", "TEXT"));
  send_bytes(a, raw_msg("UPLOAD_TRANSIMAGE", "", "BINARY") + std::string(100, 'p'));
  ASSERT_TRUE(serve_until([] { return net_filexfer_running() == 1; }));
  user_session* s = session(1);
  ASSERT_TRUE(user_busy(s));
  // Heartbeats and pushes pass it over, and a minute of silence does not
  // drop it.
  clock_->advance_us(61'000'000);
  send_bytes(watcher, header(20, "X", ""));  // the watcher is not silent
  send_heartbeat_packet();
  send_systemlog_to_users("System Start", nullptr);
  serve();
  EXPECT_TRUE(nothing_arrives(a));
  EXPECT_EQ(read_msg(watcher).command, "HEARTBEAT");
  EXPECT_EQ(read_msg(watcher).body, "System Start" + NUL);
  EXPECT_EQ(net_user_get_counts().sessions, 2);
  // A restart closes everybody: the transfer is cut at once and the session
  // closes when it is handed back.
  close_all_user_sessions();
  EXPECT_TRUE(transfers_done());
  EXPECT_TRUE(closed_by_peer(a));
  EXPECT_EQ(net_user_get_counts().sessions, 0);
  EXPECT_FALSE(exists(std::string(kUpload) + "/" + kPackage));
}

TEST_F(FileTransfer, ATransferWithoutProgressFails) {
  net_filexfer_set_timeout_ms(200);
  const int a = admin();
  send_bytes(a, raw_msg("UPLOAD_TRANSINFO", trans_info(1000, kPackage), "BINARY"));
  EXPECT_EQ(read_bytes(a, 44), header(44, "UPLOAD_TRANSINFO_OK", "TEXT"));
  send_bytes(a, raw_msg("UPLOAD_TRANSIMAGE", "", "BINARY") + std::string(100, 'p'));
  EXPECT_TRUE(transfers_done());
  EXPECT_EQ(read_msg(a).body, "Failed" + NUL);
  send_bytes(a, raw_msg("IMPORT_TRANSINFO", trans_info(1, "b"), "BINARY"));
  EXPECT_EQ(read_bytes(a, 44), header(44, "IMPORT_TRANSINFO_OK", "TEXT"));
}
