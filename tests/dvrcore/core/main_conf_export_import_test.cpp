// Configuration export and import on a simulated USB memory stick (a FAT
// image the storage layer probes and mounts) and through files on the first
// disk: what is written, what an import takes and refuses, the listing and
// its names, and that the stick is never left mounted.
#include "main_conf_export_import.h"

#include <fcntl.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "conf_test_env.h"
#include "main_sysconf_default.h"
#include "main_sysconf_file.h"
#include "main_sysconf_text.h"
#include "mid_storage_main.h"
#include "mid_storage_main_testing.h"
#include "plat_fs.h"
#include "plat_fs_testing.h"
#include "sim_mounts.h"
#include "sim_storage.h"
#include "sim_storage_cmds.h"
#include "storage_images.h"

namespace {

const char* kText = "/mnt/hda1/etc/dvr_conf.txt";
const char* kDiskCopy = "/mnt/hda1/etc/sysconf.dat";
const char* kHeader = "CONF_VER=0.1\nMODEL=ZRK-738x\n";

class ConfExport : public conf_env {
 protected:
  void SetUp() override {
    conf_env::SetUp();
    sb.fake_clock();
    storage_table_reset();
    plat_mkdirs("/sim/storage", 0755);
    sim_storage_install_commands(sb.runner());
    load_default_sysconf(getconf_ptr());
    save_sysconf();
  }
  void TearDown() override {
    storage_table_reset();
    conf_env::TearDown();
  }

  // Plugs a USB disk with one partition holding `fs` ("fat32", "fat16",
  // "ext3") at SCSI host `host`.
  void plug(const std::string& node, const std::string& fs, int host) {
    std::string img = image_path(node);
    std::vector<sfdisk_entry> parts = make_disk(img, 64, fs == "ext3" ? "label: dos\n,,83\n" : "label: dos\n,,c\n");
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_EQ(mkfs_entry(img, parts[0], fs, "STICK"), 0);
    ASSERT_EQ(sim_storage_describe(node, "type=disk\nbus=usb\nhost=" + std::to_string(host) +
                                             " channel=0 id=0\nvendor=Quill\nproduct=Stick-" + node + "\n"),
              0);
    ASSERT_GE(sim_storage_refresh(), 1);
    set_stoage_man_change(10);  // the hot-plug agent's notice
  }
  void plug_stick() { plug("sda", "fat32", 1); }

  // Host path of a file on the stick while it is not mounted.
  std::string on_stick(const std::string& rel) { return sim_storage_twin("/dev/sda1") + rel; }
  void put_on_stick(const std::string& name, const std::string& data) {
    plat_mkdirs((sim_storage_twin("/dev/sda1").substr(sb.root().size()) + "/738x").c_str(), 0755);
    test_sandbox::write_file(on_stick("/738x/" + name), data);
  }
  std::string read(const std::string& board_path) { return test_sandbox::read_file(sb.host(board_path)); }

  // The stick stays mounted nowhere after an operation (the first disk's
  // partitions stay mounted).
  void expect_unmounted() {
    for (const sim_mount_entry& m : sim_mounts_list())
      EXPECT_NE(m.device.rfind("/dev/sd", 0), 0u) << sim_mounts_listing();
    EXPECT_EQ(read("/proc/mounts").find("/dev/sd"), std::string::npos) << read("/proc/mounts");
  }
  int mounts_run() {
    int n = 0;
    for (const std::string& c : sb.runner().log()) n += c.rfind("mount -t", 0) == 0;
    return n;
  }

  // Fields of the stored forms that must not change when an import is refused.
  struct stored {
    std::string text, copy;
    std::vector<uint8_t> record;
  };
  stored state() {
    stored s{read(kText), read(kDiskCopy), std::vector<uint8_t>(sizeof(sysconf_record))};
    std::memcpy(s.record.data(), getconf_ptr(), sizeof(sysconf_record));
    return s;
  }
  void expect_state(const stored& s) {
    EXPECT_EQ(read(kText), s.text);
    EXPECT_EQ(read(kDiskCopy), s.copy);
    EXPECT_EQ(std::memcmp(getconf_ptr(), s.record.data(), sizeof(sysconf_record)), 0);
  }
};

// A recorder set up differently from the factory in every kind of field the
// text form carries, the network settings included.
void set_up_differently(sysconf_record* r) {
  load_default_sysconf(r);
  r->m_system.m_date_time.lang = 3;
  conf_set_text(r->m_camera.m_camera_config.cams[3].title, "Loading bay 15c");
  conf_set_text(r->m_system.m_passwd.passwd[2], "12345678");
  r->m_record.m_record_mode.cams[7].quality = 3;
  r->m_event.m_event_alarm.sensor[15].cams = 0xFFFF;
  r->m_live_order.fold9[1][8] = 3;
  conf_set_text(r->m_preset_name.name[15][19], "Last preset");
  r->m_network.m_mode.ip[3] = 77;
  r->m_network.m_trans.tcp_port = 8554;
  conf_set_text(r->m_network.m_mode.adsl_id, "user@isp");
  r->m_network.m_callback.retry = 9;
}

// The keys an export to a stick leaves out (the passwords): an import keeps
// the recorder's own values of them.
void keep_own_secrets(sysconf_record* want, const sysconf_record& own) {
  std::memcpy(want->m_system.m_passwd.passwd, own.m_system.m_passwd.passwd, sizeof own.m_system.m_passwd.passwd);
  net_mode_conf& m = want->m_network.m_mode;
  std::memcpy(m.admin_passwd, own.m_network.m_mode.admin_passwd, sizeof m.admin_passwd);
  std::memcpy(m.user_passwd, own.m_network.m_mode.user_passwd, sizeof m.user_passwd);
  std::memcpy(m.adsl_passwd, own.m_network.m_mode.adsl_passwd, sizeof m.adsl_passwd);
  std::memcpy(want->m_network.m_trans.user_passwd, own.m_network.m_trans.user_passwd,
              sizeof own.m_network.m_trans.user_passwd);
}

// The lines of a text form without the secret keys.
std::string without_secrets(const std::string& text) {
  std::string out;
  for (const std::string& l : test_lines(text)) {
    if (conf_text_key_is_secret(l.substr(0, l.find(' ')).c_str())) continue;
    out += l + "\n";
  }
  return out;
}

std::string run(const plat_argv& argv) {
  std::string out;
  EXPECT_EQ(test_run(argv, &out), 0) << argv[0];
  return out;
}

TEST_F(ConfExport, UsbMemoryIsOneFatStickWithRoom) {
  EXPECT_EQ(find_usb_memory(), 0);
  plug("sdb", "ext3", 2);
  EXPECT_EQ(find_usb_memory(), 0);  // ext3 is not memory
  plug("sda", "fat32", 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(find_usb_memory(), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("3[export/import] found Stick-sda"), std::string::npos);
  EXPECT_EQ(export_config("one", 0, 1, 1), 0);

  // A second stick blocks every USB operation before anything is mounted.
  plug("sdc", "fat16", 3);
  EXPECT_EQ(find_usb_memory(), 2);
  sb.runner().clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(export_config("two", 0, 1, 1), -1);
  EXPECT_EQ(import_config("one.dat", 0, 1), -1);
  EXPECT_EQ(list_export_files(), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_count(err, "[export/import] memory storage 2\n"), 3) << err;
  EXPECT_EQ(mounts_run(), 0);
  expect_unmounted();
}

TEST_F(ConfExport, AnExportReimportsToTheSameRecord) {
  plug_stick();
  sysconf_record* want = new sysconf_record;
  set_up_differently(want);
  *getconf_ptr() = *want;
  save_sysconf();
  ASSERT_EQ(export_config("site-A", 0, 1, 1), 0);
  expect_unmounted();

  // Header and the text form with its network block, as dvr_conf.txt
  // without the ten password keys (a stick is carried around).
  const std::string file = on_stick("/738x/site-A.dat");
  EXPECT_EQ(run({"head", "-n", "2", file}), kHeader);
  EXPECT_EQ(run({"tail", "-n", "+3", file}), without_secrets(read(kText)));
  EXPECT_EQ(test_lines(read(kText)).size(), 1049u);
  EXPECT_EQ(test_lines(run({"tail", "-n", "+3", file})).size(), 1039u);
  EXPECT_EQ(run({"grep", "-c", "-E", "^(SET|SET_USER[1-5]|NET_ADMIN|NET_USER|NET_ADSL|NET_TRANS_USER)_PASSWD ",
                 sb.host("/mnt/hda1/etc/dvr_conf.txt")}),
            "10\n");  // grep finds the ten keys in dvr_conf.txt, none on the stick (above)

  // Back to the factory settings, then the file brings everything back but
  // the passwords, which stay the recorder's own.
  load_default_sysconf(getconf_ptr());
  std::strcpy(getconf_ptr()->m_system.m_passwd.passwd[0], "4321");
  save_sysconf();
  keep_own_secrets(want, *getconf_ptr());
  ASSERT_EQ(import_config("site-A.dat", 0, 1), 0);
  expect_unmounted();
  EXPECT_STREQ(getconf_ptr()->m_system.m_passwd.passwd[0], "4321");
  EXPECT_EQ(std::memcmp(getconf_ptr(), want, sizeof *want), 0);
  // Saved: the disk copy holds the imported record, the old text is kept.
  uint8_t bytes[SYSCONF_SIZE];
  sysconf_encode(*want, bytes);
  EXPECT_EQ(read(kDiskCopy), std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
  EXPECT_EQ(test_count(read("/mnt/hda1/etc/dvr_conf.txt.old"), "NET_IP_03                 : 200\n"), 1);
  EXPECT_EQ(mode_of(kText), 0600u);
  delete want;
}

TEST_F(ConfExport, WithoutTheNetworkGroupTheRecordersOwnAddressStays) {
  plug_stick();
  sysconf_record* other = new sysconf_record;
  set_up_differently(other);
  *getconf_ptr() = *other;
  ASSERT_EQ(export_config("full", 0, 1, 1), 0);
  ASSERT_EQ(export_config("nonet", 1, 1, 1), 0);
  std::vector<std::string> lines = test_lines(test_sandbox::read_file(on_stick("/738x/nonet.dat")));
  EXPECT_EQ(lines.size(), 1003u);  // the header and 1,001 lines (no password of m_system)
  for (const std::string& l : lines) EXPECT_NE(l.compare(0, 4, "NET_"), 0) << l;

  // This recorder: factory settings with its own address.
  load_default_sysconf(getconf_ptr());
  getconf_network_ptr()->m_mode.ip[3] = 31;
  const network_conf own = *getconf_network_ptr();
  for (const char* name : {"full.dat", "nonet.dat"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(import_config(name, 1, 1), 0);
    EXPECT_EQ(std::memcmp(getconf_network_ptr(), &own, sizeof own), 0);
    // Everything else came from the file.
    sysconf_record* want = new sysconf_record(*other);
    keep_own_secrets(want, *getconf_ptr());
    want->m_network = own;
    EXPECT_EQ(std::memcmp(getconf_ptr(), want, sizeof *want), 0);
    delete want;
  }
  expect_unmounted();
  delete other;
}

TEST_F(ConfExport, NetworkExportIsAFileOnTheFirstDisk) {
  const char* path = "/mnt/hda1/net_export.dat";
  getconf_system_ptr()->m_date_time.lang = 4;
  ASSERT_EQ(export_config(path, 1, 1, 0), 0);
  std::string data = read(path);
  EXPECT_EQ(data.compare(0, std::strlen(kHeader), kHeader), 0);
  EXPECT_EQ(test_lines(data).size(), 1009u);
  EXPECT_EQ(export_config(path, 1, 0, 0), -2);  // exists, no overwriting
  getconf_system_ptr()->m_date_time.lang = 0;
  ASSERT_EQ(import_config(path, 0, 0), 0);
  EXPECT_EQ(getconf_system_ptr()->m_date_time.lang, 4);
  EXPECT_EQ(mounts_run(), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(export_config(nullptr, 0, 1, 0), -1);
  EXPECT_EQ(import_config(nullptr, 0, 0), -1);
  EXPECT_EQ(import_config("/mnt/hda1/missing.dat", 0, 0), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_count(err, "[import_config] pFileName is NULL\n"), 2);
  EXPECT_EQ(test_count(err, "[import_config] /mnt/hda1/missing.dat open Error\n"), 1);
}

TEST_F(ConfExport, AnExistingFileIsKeptWithoutOverwriting) {
  plug_stick();
  put_on_stick("keep.dat", "precious\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(export_config("keep", 0, 0, 1), -2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[export/import] /mnt/sda1//738x/keep.dat is mount point\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[export/import] /mnt/sda1//738x/keep.dat is exist !!..\n"), std::string::npos) << err;
  expect_unmounted();
  EXPECT_EQ(test_sandbox::read_file(on_stick("/738x/keep.dat")), "precious\n");
  EXPECT_EQ(export_config("keep", 0, 1, 1), 0);  // the screen overwrites
  EXPECT_EQ(test_sandbox::read_file(on_stick("/738x/keep.dat")).compare(0, 12, "CONF_VER=0.1"), 0);
  expect_unmounted();
}

TEST_F(ConfExport, AFileThatIsNotAnExportOfThisFamilyChangesNothing) {
  plug_stick();
  const std::string body = "LANGUAGE                  : 7\nNET_IP_03                 : 9\n";
  const struct {
    const char* name;
    std::string data;
  } refused[] = {
      {"v02.dat", "CONF_VER=0.2\nMODEL=ZRK-738x\n" + body},
      {"other.dat", "CONF_VER=0.1\nMODEL=ZRK-739x\n" + body},
      {"short.dat", "CONF_VER=0.1\nMODEL=ZRK\n" + body},
      {"nover.dat", "MODEL=ZRK-738x\n" + body},
      {"blank.dat", "CONF_VER=\n" + body},
      {"empty.dat", ""},
  };
  for (const auto& r : refused) put_on_stick(r.name, r.data);
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    const stored before = state();
    testing::internal::CaptureStderr();
    EXPECT_EQ(import_config(r.name, 0, 1), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("[import] /mnt/sda1/738x/") + r.name + " is not export file for dvr_config\n"),
              std::string::npos)
        << err;
    const size_t refused = err.find("[import] ");
    ASSERT_NE(refused, std::string::npos) << err;
    EXPECT_EQ(err.substr(refused, err.find('\n', refused) - refused).find("//"), std::string::npos) << err;
    expect_state(before);
    EXPECT_EQ(read("/mnt/hda1/etc/dvr_conf.txt.old"), before.text);
    expect_unmounted();
  }
  // A file that is not there.
  testing::internal::CaptureStderr();
  EXPECT_EQ(import_config("absent.dat", 0, 1), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[import_config] /mnt/sda1//738x/absent.dat open Error"),
            std::string::npos);
  expect_unmounted();
}

// A refused file from the first disk (the network's import) is named by
// its own path, once: nothing of the stick's mount point of an earlier
// operation comes into the line.
TEST_F(ConfExport, ARefusedFileIsNamedByItsPathOnce) {
  plug_stick();
  ASSERT_EQ(export_config("earlier", 0, 1, 1), 0);  // leaves the stick's mount point behind
  test_sandbox::write_file(sb.host("/mnt/hda1/received.dat"),
                           "CONF_VER=0.2\nMODEL=ZRK-738x\nLANGUAGE                  : 7\n");
  const stored before = state();
  testing::internal::CaptureStderr();
  EXPECT_EQ(import_config("/mnt/hda1/received.dat", 1, 0), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[import] /mnt/hda1/received.dat is not export file for dvr_config\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("738x"), std::string::npos) << err;
  EXPECT_EQ(err.find("sda1"), std::string::npos) << err;
  expect_state(before);
}

// The imported record must reach its stored copies: an import whose save
// fails is a failed import, though the record already holds the new values.
TEST_F(ConfExport, AnImportWhoseSaveFailsIsReportedAsFailed) {
  sysconf_record wanted;
  set_up_differently(&wanted);
  wanted.m_system.m_date_time.lang = 5;
  *getconf_ptr() = wanted;
  ASSERT_EQ(export_config("/mnt/hda1/net_export.dat", 0, 1, 0), 0);
  load_default_sysconf(getconf_ptr());
  ASSERT_EQ(save_sysconf(), 0);
  {
    plat_fs_fault_scope faults;
    plat_fs_add_fault({plat_fs_op::open, "/root/sysconf.dat", 1, 28 /* ENOSPC */, true});
    testing::internal::CaptureStderr();
    EXPECT_EQ(import_config("/mnt/hda1/net_export.dat", 0, 0), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[import_config] the imported settings were not saved"), std::string::npos) << err;
    EXPECT_GE(plat_fs_fault_hits(), 1);
  }
  EXPECT_EQ(getconf_system_ptr()->m_date_time.lang, 5);  // taken, though not saved
  // Once the copy can be written again the same import succeeds.
  EXPECT_EQ(import_config("/mnt/hda1/net_export.dat", 0, 0), 0);
  load_default_sysconf(getconf_ptr());
  ASSERT_EQ(load_sysconf_from_file(0), 1);  // the flash copy holds the import
  EXPECT_EQ(getconf_system_ptr()->m_date_time.lang, 5);
}

TEST_F(ConfExport, ASecondLineThatIsNoModelLineIsDropped) {
  plug_stick();
  put_on_stick("nomodel.dat",
               "CONF_VER=0.1 from elsewhere\n"
               "LANGUAGE                  : 7\n"
               "DATE_FORMAT               : 2\n"
               "NET_IP_03                 : 9\n"
               "NET_TRANS_TCP_PORT        : 9554\n"
               "garbage without a key\n");
  ASSERT_EQ(import_config("nomodel.dat", 0, 1), 0);
  EXPECT_EQ(getconf_system_ptr()->m_date_time.lang, 0);  // the dropped line
  EXPECT_EQ(getconf_system_ptr()->m_date_time.date_format, 2);
  EXPECT_EQ(getconf_network_ptr()->m_mode.ip[3], 9);
  EXPECT_EQ(getconf_network_ptr()->m_trans.tcp_port, 9554);
  // Keys the file does not name keep their values; the saved text is whole.
  EXPECT_EQ(getconf_network_ptr()->m_mode.ip[0], 192);
  EXPECT_EQ(test_lines(read(kText)).size(), 1049u);
  expect_unmounted();
}

TEST_F(ConfExport, NamesThatLeaveTheExportFolderAreRefused) {
  plug_stick();
  const stored before = state();
  sb.runner().clear();
  const char* names[] = {"../../etc/evil", "..", "a/b", "x\ny", "tab\there", "esc\x1b[2J", "", "/abs", "a..b"};
  for (const char* n : names) {
    SCOPED_TRACE(n);
    EXPECT_EQ(conf_export_name_ok(n), 0);
    EXPECT_EQ(export_config(n, 0, 1, 1), -1);
    EXPECT_EQ(import_config(n, 0, 1), -1);
  }
  EXPECT_TRUE(sb.runner().log().empty());  // not even mounted
  expect_state(before);
  for (const char* n : {"site-A", "backup.2007", "x.dat", "name with blanks", "caf\xc3\xa9"})
    EXPECT_EQ(conf_export_name_ok(n), 1) << n;
  // Nothing was written anywhere on the stick or beside the sandbox.
  EXPECT_FALSE(plat_exists("/etc/evil.dat"));
  EXPECT_FALSE(plat_exists("/mnt/evil.dat"));
}

TEST(ConfExportNames, ListedOnlyWhenTheShownNameIsTheFile) {
  const struct {
    const char* name;
    int listed;
  } cases[] = {
      {"26121400.dat", 1},    {"a.dat", 1}, {"abcdefgh.dat", 1}, {"abcdefghi.dat", 0},
      {"backup.2007.dat", 0}, {".dat", 0},  {"x.dat.old", 0},    {"notes.txt", 0},
      {"ctl\x01.dat", 0},     {"..dat", 0}, {"A.DAT", 0},        {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(conf_export_name_listed(c.name), c.listed) << c.name;
}

TEST_F(ConfExport, ListingKeeps128NamesThatImportAsShown) {
  plug_stick();
  // 198 export files, and files the listing leaves out: names the screen
  // would show cut (another dot, more than 12 characters), another suffix,
  // a control character.
  for (int i = 0; i < 198; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.dat", i);
    put_on_stick(name, "x");
  }
  put_on_stick("backup.2007.dat", "x");
  put_on_stick("abcdefghijklmnop.dat", "x");  // 16 characters before the dot
  put_on_stick("notes.txt", "x");
  put_on_stick("ctl\x01.dat", "x");
  EXPECT_EQ(list_export_files(), 128);
  expect_unmounted();

  std::vector<char> slots(CONF_EXPORT_MAX_FILES * CONF_EXPORT_NAME_SLOT, 0);
  ASSERT_EQ(get_import_file_name(slots.data()), 0);
  expect_unmounted();
  auto slot = [&](int i) { return std::string(slots.data() + CONF_EXPORT_NAME_SLOT * i); };
  // Name order.
  EXPECT_EQ(slot(0), "f000.dat");
  EXPECT_EQ(slot(127), "f127.dat");
  for (int i = 0; i < CONF_EXPORT_MAX_FILES; ++i) EXPECT_EQ(slots[CONF_EXPORT_NAME_SLOT * i + 12], 0) << i;

  // A stick without the folder lists nothing, and the names are then refused.
  plat_remove_all((sim_storage_twin("/dev/sda1").substr(sb.root().size()) + "/738x").c_str());
  EXPECT_EQ(list_export_files(), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(get_import_file_name(slots.data()), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[import] there is no file to import"), std::string::npos);
  expect_unmounted();
}

TEST_F(ConfExport, WithoutAFirstDiskAnImportIsRefused) {
  plug_stick();
  ASSERT_EQ(export_config("nodisk", 0, 1, 1), 0);
  plat_unlink("/root/first_hdd");
  ASSERT_NE(first_hdd_init(), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(import_config("nodisk.dat", 0, 1), -2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[import_config]no hdd"), std::string::npos);
  expect_unmounted();
}

TEST_F(ConfExport, ScreenAndNetworkNeverMeetOnTheStick) {
  plug_stick();
  ASSERT_EQ(export_config("shared", 0, 1, 1), 0);
  // The screen exports and lists while the network imports from the first
  // disk and exports to it: every operation completes.
  ASSERT_EQ(export_config("/mnt/hda1/net_export.dat", 1, 1, 0), 0);
  std::vector<int> results;
  std::mutex m;
  auto note = [&](int rc) {
    std::lock_guard<std::mutex> g(m);
    results.push_back(rc);
  };
  std::thread screen([&] {
    for (int i = 0; i < 4; ++i) {
      note(export_config("shared", 0, 1, 1));
      note(list_export_files() > 0 ? 0 : -1);
    }
  });
  std::thread network([&] {
    for (int i = 0; i < 4; ++i) {
      note(import_config("shared.dat", 1, 1));
      note(import_config("/mnt/hda1/net_export.dat", 1, 0));
    }
  });
  screen.join();
  network.join();
  EXPECT_EQ(results, std::vector<int>(16, 0));
  expect_unmounted();
  // Every file went to the stick, none into the bare mount point.
  EXPECT_TRUE(plat_exists(("/sim/storage/sda1.files/738x/shared.dat")));
  EXPECT_EQ(run({"find", sb.host("/mnt/sda1"), "-mindepth", "1"}), "");
}

}  // namespace
