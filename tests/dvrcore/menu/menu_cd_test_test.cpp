// The optical drive test on the simulated board's storage programs: a blank
// DVD burnt with the start script (checked with isoinfo and xorriso) and
// ejected, a written DVD+RW and a CD-RW erased first, no drive, and a disc
// whose copy differs from the staging copy (no eject).
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "menu_cd_test.h"
#include "mid_fman_storage_api.h"
#include "mid_storage_fixture.h"
#include "mid_storage_main.h"
#include "mid_util_first_hdd.h"
#include "plat_fs.h"
#include "sim_storage.h"
#include "sim_storage_cmds.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

const char* burn_folder() { return "/mnt/hda1/cdbackup"; }

class cd_test : public storage_ops_fixture {
 protected:
  cd_test() {
    storage_set_burn_folder_hook(burn_folder);
    test_sandbox::write_file(sb.host("/root/first_hdd"), "/mnt/hda\n");
    EXPECT_EQ(plat_mkdirs("/mnt/hda1", 0755), 0);
    EXPECT_EQ(first_hdd_init(), 0);
  }
  ~cd_test() override { storage_set_burn_folder_hook(nullptr); }

  // hdc: a DVD writer through SCSI emulation as sr0 (SCSI 0,0,2).
  void drive(const std::string& medium) {
    describe("hdc", "type=cdrom\nbus=ide\nscsi=sr0\nhost=0 channel=0 id=2\nproduct=DVD+-RW SIMDRIVE\n");
    ASSERT_EQ(sim_storage_set_medium("hdc", medium), 0);
    refresh();
  }
  void refresh() {
    set_stoage_man_change(10);
    scan();
    (void)refresh_storage_devices();
  }
  std::map<std::string, std::string> medium() {
    std::map<std::string, std::string> kv;
    sim_storage_read_medium("/dev/sr0", &kv);
    return kv;
  }
  // The commands of one program, in order.
  std::vector<std::string> commands_of(const std::string& program) {
    std::vector<std::string> out;
    for (const std::string& c : commands())
      if (c.compare(0, program.size() + 1, program + " ") == 0) out.push_back(c);
    return out;
  }
  static std::string run(const plat_argv& argv) {
    std::string out;
    test_run(argv, &out);
    return out;
  }
};

TEST_F(cd_test, BlankDvdIsBurntWithTheStartScriptAndEjected) {
  DVR_REQUIRE_HOST_TOOL("genisoimage");
  DVR_REQUIRE_HOST_TOOL("xorriso");
  DVR_REQUIRE_HOST_TOOL("isoinfo");
  drive("state=blank\nprofile=0x001A\nlast_track=1\nfree_blocks=2295104\n");
  // The tray was left open: the test closes it first.
  ASSERT_EQ(
      sim_storage_set_medium("hdc", "state=blank\nprofile=0x001A\nlast_track=1\nfree_blocks=2295104\ntray=open\n"), 0);
  clear_commands();
  EXPECT_EQ(checkcd(), 1);
  const std::vector<std::string> cdrecord = commands_of("cdrecord");
  ASSERT_EQ(cdrecord.size(), 2u);
  EXPECT_EQ(cdrecord[0], "cdrecord -load dev=0,0,2");
  EXPECT_EQ(cdrecord[1], "cdrecord -eject dev=0,0,2");
  EXPECT_EQ(commands_of("growisofs"),
            std::vector<std::string>{"growisofs -Z /dev/sr0 -V TORVALEDVR -J -joliet-long -R /mnt/hda1/cdbackup"});
  const std::string iso = sim_storage_disc_image("/dev/sr0");
  EXPECT_NE(run({"isoinfo", "-d", "-i", iso}).find("Volume id: TORVALEDVR\n"), std::string::npos);
  EXPECT_NE(run({"isoinfo", "-f", "-i", iso}).find("/STARTUP.SH;1"), std::string::npos)
      << run({"isoinfo", "-f", "-i", iso});
  const std::string first_line = "#!/bin/sh\n";
  EXPECT_EQ(run({"isoinfo", "-i", iso, "-x", "/STARTUP.SH;1"}).substr(0, first_line.size()), first_line);
  EXPECT_EQ(medium()["tray"], "open");
}

// Rewritable discs with data are erased before the burn: {medium, the
// erasing command, the burning command (a CD's: mkisofs piped to cdrecord)}.
struct erase_case {
  const char* medium;
  const char* erase;
  const char* burner;
};

TEST_F(cd_test, RewritableDiscsAreErasedFirst) {
  DVR_REQUIRE_HOST_TOOL("genisoimage");
  const erase_case cases[] = {
      {"state=written\nprofile=0x001A\nlast_lba=999\n", "dvd+rw-format", "growisofs"},
      {"state=written\nprofile=0x000A\nlast_lba=999\n", "cdrecord -blank", "mkisofs"},
  };
  for (const erase_case& c : cases) {
    SCOPED_TRACE(c.medium);
    drive(c.medium);
    clear_commands();
    (void)checkcd();
    const std::vector<std::string> all = commands();
    size_t erase_at = all.size(), burn_at = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
      if (erase_at == all.size() && all[i].find(c.erase) != std::string::npos) erase_at = i;
      if (all[i].compare(0, std::strlen(c.burner), c.burner) == 0 && all[i].find("-load") == std::string::npos &&
          all[i].find("-blank") == std::string::npos)
        burn_at = std::min(burn_at, i);
    }
    ASSERT_LT(erase_at, all.size()) << testing::PrintToString(all);
    ASSERT_LT(burn_at, all.size()) << testing::PrintToString(all);
    EXPECT_LT(erase_at, burn_at);
  }
}

TEST_F(cd_test, NoDriveFailsAfterTheLoad) {
  refresh();
  clear_commands();
  EXPECT_EQ(checkcd(), 0);
  EXPECT_EQ(commands_of("cdrecord"), std::vector<std::string>{"cdrecord -load dev=0,0,0"});
  EXPECT_TRUE(commands_of("growisofs").empty());
}

// The staging copy rewritten once the burn is done: the copies differ in
// their first 6 bytes, so the disc stays in the closed drive.
TEST_F(cd_test, DifferingCopyFailsWithoutEject) {
  DVR_REQUIRE_HOST_TOOL("genisoimage");
  drive("state=blank\nprofile=0x001A\nlast_track=1\nfree_blocks=2295104\n");
  const std::string staged = sb.host("/mnt/hda1/cdbackup/startup.sh");
  sb.runner().on("growisofs", [staged](const plat_argv& argv, std::string* out) {
    const int rc = sim_cmd_growisofs(argv, out);
    test_sandbox::write_file(staged, "#?/bin/sh changed\n");
    return rc;
  });
  clear_commands();
  EXPECT_EQ(checkcd(), 0);
  EXPECT_EQ(commands_of("cdrecord"), std::vector<std::string>{"cdrecord -load dev=0,0,2"});
  EXPECT_NE(medium()["tray"], "open") << "the tray stays closed";
}

}  // namespace
