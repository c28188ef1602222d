// The web-server bridge: every group's get against the block layouts (the
// expected answers built by webs_blocks.py from the text configuration), the
// sets with their announcements and special steps, the refused sets, the
// codes left alone, the user file and the socket.
#include "net_web.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hal_skbd_testing.h"
#include "main_controller.h"
#include "main_controller_testing.h"
#include "main_sysconf_default.h"
#include "main_sysconf_factory.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "mid_fman_hdd.h"
#include "mid_util_first_hdd.h"
#include "mid_util_string.h"
#include "net_connect.h"
#include "net_web_testing.h"
#include "plat_endian.h"
#include "plat_fs.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

// Keeps the id and three parameters of each message the keeper receives, so tests can check them
// after dispatch.
struct kept_msg {
  uintptr_t id;
  uintptr_t p1, p2, p3;
};
// Cleared in SetUp and emptied by posted().
std::vector<kept_msg> g_msgs;

// The only control in the table: it records every message it is given.
int keep_message_net_web(dvr_message* m) {
  g_msgs.push_back({m->id, m->p1, m->p2, m->p3});
  return 1;
}
const control_desc s_keeper_net_web = {"keeper", 0, nullptr, keep_message_net_web};
const control_desc* keeper_net_web() { return &s_keeper_net_web; }
// The nullptr ends the control table.
const control_getter kTableNetWeb[] = {keeper_net_web, nullptr};

using buffer = std::vector<uint8_t>;

// A zeroed buffer of WEBS_BUF_SIZE bytes, with the request code as a little-endian word at offset
// 0.
buffer request(int32_t code) {
  buffer b(WEBS_BUF_SIZE, 0);
  put_le32(b.data(), static_cast<uint32_t>(code));
  return b;
}
// Reads or writes a little-endian 32-bit word at a byte offset, the layout every block uses.
int32_t word(const buffer& b, int off) { return static_cast<int32_t>(get_le32(b.data() + off)); }
void put(buffer& b, int off, int32_t v) { put_le32(b.data() + off, static_cast<uint32_t>(v)); }
void put_text(buffer& b, int off, const char* t) { std::memcpy(b.data() + off, t, std::strlen(t) + 1); }

// The twenty get codes. A get's answer carries code + 1 and the matching set is code + 2; for
// example get 2304 is answered as 2305 and its set is 2306.
const int32_t kGets[] = {2304, 2307, 2310, 2312, 2315, 2318, 2321, 2324, 2327, 2330,
                         2333, 2336, 2339, 2342, 2345, 2348, 2353, 2356, 2359, 2362};

// SetUp snapshots the whole configuration and loads a distinct fixture into it. It installs the
// keeper as the only control, starts the controller on this thread, and sets live mode with the
// disk not full. TearDown restores the snapshot under the configuration mutex.
class NetWeb : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = &sb_.fake_clock(1'700'000'000);
    first_hdd_init();
    saved_.reset(new sysconf_record);
    sysconf_snapshot(saved_.get());
    fixture_config();
    g_msgs.clear();
    controller_reset();
    controller_set_control_table(kTableNetWeb);
    controller_init();  // this thread is the controller thread: posts never block
    // Live mode matters: sets are refused while the setup menu is open.
    setstat_op_mode(OP_MODE_LIVE);
    setstat_hdd_full(0);
    skbd_reset();
  }
  void TearDown() override {
    controller_reset();
    controller_set_control_table(nullptr);
    // The lock is held while the whole record is copied back, and released at scope end.
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    *getconf_ptr() = *saved_;
    setstat_op_mode(OP_MODE_LIVE);
  }

  // Factory settings with a distinct value wherever a group reads one.
  static void fixture_config() {
    // The configuration mutex is recursive, so it is held across load_default_sysconf and the
    // field writes.
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    sysconf_record* r = getconf_ptr();
    load_default_sysconf(r);
    system_conf& s = r->m_system;
    s.m_date_time.date_format = 2, s.m_date_time.time_format = 1, s.m_date_time.dst_enable = 1;
    s.m_date_time.dst_start_month = 3, s.m_date_time.dst_end_month = 10, s.m_date_time.dst_start_week = 4;
    s.m_date_time.dst_end_week = 1, s.m_date_time.dst_start_wday = 0, s.m_date_time.dst_end_wday = 6;
    s.m_date_time.dst_start_hour = 2, s.m_date_time.dst_end_hour = 3, s.m_date_time.lang = 2;
    conf_set_text(s.m_passwd.passwd[0], "1234");
    conf_set_text(s.m_passwd.passwd[3], "abcdefgh");
    // Even slots take their index and odd ones 15 minus it, giving 0, 14, 2, 12, 4, 10.
    for (int i = 0; i < 6; ++i) s.m_passwd.passwd_option[i] = i % 2 ? 15 - i : i;
    s.m_passwd.passwd_lock = 1, s.rec_lock = 1;
    std::snprintf(s.version, sizeof s.version, "%s", "ZRK-7384 V2.18 0705022211 a long text");
    const uint8_t mac[6] = {0x00, 0x1B, 0xC4, 0x0A, 0xFE, 0x7D};
    std::memcpy(s.mac, mac, sizeof mac);
    s.video_std = 1;
    s.m_remote_control = {1, 7, 3, 1, 1, 0, 1, 1, 2};
    s.m_disk_mode = {0, 1};
    camera_conf& c = r->m_camera;
    for (int i = 0; i < CONF_CAMS; ++i) {
      camera_cam& k = c.m_camera_config.cams[i];
      std::snprintf(k.title, sizeof k.title, "Door %d east", i);
      // Video is on except for every third camera, and audio only for the first four.
      k.video = i % 3 ? 1 : 0, k.audio = i < 4 ? 1 : 0, k.auto_seq = i % 7;
      ptz_cam& p = c.m_ptz_dev.cams[i];
      p = {i + 1, i % 13, i % 7, i % 3, i % 2, (i + 1) % 2};
      r->m_record.m_record_mode.cams[i] = {i % 2, i % 4, i % 7};
      r->m_event.m_event_record.cams[i] = {(i + 1) % 4, (i + 2) % 7, i % 5, (i + 3) % 5};
      // Each sensor's camera mask holds bit 16, the sensor's own bit and bits 0 and 2. Its alarm
      // output has bits 5 and 6 set above its index, which
      // AlarmFlagsRebuildTheCamerasButKeepTheHighOutputBits expects to survive a set.
      r->m_event.m_event_alarm.sensor[i] = {i % 3, 0x10000u | (1u << i) | 0x5u, i | 0x60, i % 7};
      r->m_event.m_event_motion.cams[i].state = i % 2, r->m_event.m_event_motion.cams[i].sens = i % 3;
      // Bit 7 sits above the five output bits, which the motion set must keep.
      r->m_event.m_event_motion.cams[i].alarm_out = (i * 5) % 32 | 0x80;
      r->m_event.m_event_motion.cams[i].beep_out = (i + 2) % 7;
      // Bit 8 sits above the five output bits, which the videoloss set must keep.
      r->m_event.m_event_videoloss.cams[i] = {(i + 1) % 2, (i * 3) % 32 | 0x100, (i + 4) % 7};
    }
    c.m_ptz_dev.serial_mode = 1;
    monitoring_conf& m = r->m_monitoring;
    m = {3, 1, 0, 1, 0, 5, 2, 0, 1, 4, 0};
    r->m_record.m_record_video = {1, 1, 45};
    net_mode_conf& n = r->m_network.m_mode;
    n.mode = 0, n.bandwidth = 4;
    conf_set_text(n.admin_passwd, "webadm");
    conf_set_text(n.user_passwd, "viewer1");
    for (int i = 0; i < 4; ++i) n.dns[i] = 9 + i;
    conf_set_text(n.adsl_id, "dvr@isp.example");
    conf_set_text(n.adsl_passwd, "pw");
    net_trans_conf& t = r->m_network.m_trans;
    t.protocol_type = 1, t.tcp_port = 7000, t.udp_port = 7100, t.multicast = 1, t.ttl = 16, t.ddns_site = 1;
    for (int i = 0; i < 4; ++i) t.multicast_ip[i] = 224 + i;
    conf_set_text(t.host, "cam.example.org");
    conf_set_text(t.user_name, "ddnsuser");
    conf_set_text(t.user_passwd, "ddns-pass-longer-than-8");
    net_callback_conf& cb = r->m_network.m_callback;
    cb = {1, {192, 0, 2, 7}, 7950, 3};
  }

  // The answer webs_blocks.py builds for a get from the saved text form.
  buffer expected(int32_t code, int restart = 0) {
    EXPECT_EQ(save_sysconf(), 0);
    const sysconf_record* r = getconf_ptr();
    const date_time_conf& d = r->m_system.m_date_time;
    char mac[64];
    std::snprintf(mac, sizeof mac, "[%d,%d,%d,%d,%d,%d]", r->m_system.mac[0], r->m_system.mac[1], r->m_system.mac[2],
                  r->m_system.mac[3], r->m_system.mac[4], r->m_system.mac[5]);
    // Splits an address from its highest byte down; 0xC0A80714, for example, becomes
    // [192,168,7,20].
    auto octets = [](uint32_t a) {
      return "[" + std::to_string(a >> 24) + "," + std::to_string(a >> 16 & 255) + "," + std::to_string(a >> 8 & 255) +
             "," + std::to_string(a & 255) + "]";
    };
    std::string disks = "[";
    std::unique_ptr<stoinfo> info(new stoinfo);
    // Disk rows are filled only for get 2312, only when storage info can be read, and with at most
    // four rows.
    if (code == 2312 && get_stoinfo(info.get()) == 0) {
      for (uint32_t k = 0; k < info->count && k < 4; ++k) {
        const stoinfo_row& row = info->row[k];
        char size[32];
        midstr_normalized_size(static_cast<int64_t>(row.used), static_cast<int64_t>(row.total), size);
        disks += std::string(k ? "," : "") + "{\"words\":[" + std::to_string(row.bus) + "," + std::to_string(row.kind) +
                 "," + std::to_string(row.usage) + "," + std::to_string(row.num_dev) + "],\"size\":\"" + size + "\"}";
      }
    }
    disks += "]";
    const std::string json =
        "{\"dst_rule\":[" + std::to_string(d.dst_start_month) + "," + std::to_string(d.dst_end_month) + "," +
        std::to_string(d.dst_start_week) + "," + std::to_string(d.dst_end_week) + "," +
        std::to_string(d.dst_start_wday) + "," + std::to_string(d.dst_end_wday) + "," +
        std::to_string(d.dst_start_hour) + "," + std::to_string(d.dst_end_hour) + "]," +
        "\"option0\":" + std::to_string(r->m_system.m_passwd.passwd_option[0]) + ",\"version\":\"" +
        std::string(r->m_system.version, strnlen(r->m_system.version, CONF_VERSION_LEN)) + "\",\"mac\":" + mac +
        ",\"video_std\":" + std::to_string(r->m_system.video_std) + ",\"clock\":" + std::to_string(plat_time()) +
        ",\"ip\":" + octets(get_current_ip()) + ",\"gateway\":" + octets(get_current_gateway()) +
        ",\"netmask\":" + octets(get_current_netmask()) + ",\"disks\":" + disks +
        ",\"restart\":" + std::to_string(restart) + "}";
    const std::string extras = sb_.root() + "/extras.json";
    test_sandbox::write_file(extras, json);
    const std::string hex = test_python("tests/dvrcore/net/webs_blocks.py",
                                        {sb_.host("/mnt/hda1/etc/dvr_conf.txt"), extras, std::to_string(code)});
    buffer out;
    // Two hex digits make one byte, up to WEBS_BUF_SIZE bytes; shorter output fails the size
    // check, which prints the hex.
    for (size_t i = 0; i + 1 < hex.size() && out.size() < WEBS_BUF_SIZE; i += 2)
      out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(out.size(), WEBS_BUF_SIZE) << hex;
    return out;
  }

  // Serves a request and returns the answer.
  static buffer serve(buffer b) {
    dispatch_webs_request(b.data());
    return b;
  }
  // A get's answer, turned into the set of the same group.
  static buffer set_from_get(int32_t get) {
    buffer b = serve(request(get));
    // With the code rewritten to get + 2, the answer becomes a set that stores back exactly the
    // values in force.
    put(b, 0, get + 2);
    return b;
  }
  // Messages posted since the last call.
  static std::vector<kept_msg> posted() {
    // Dispatches until controller_dispatch_one reports nothing left, then hands over and empties
    // g_msgs.
    while (controller_dispatch_one(0) == 0) {
    }
    std::vector<kept_msg> out;
    out.swap(g_msgs);
    return out;
  }
  static int count(const std::vector<kept_msg>& m, uint32_t id) {
    int n = 0;
    for (const kept_msg& k : m) n += k.id == id;
    return n;
  }

  test_sandbox sb_;
  plat_fake_clock* clock_ = nullptr;
  std::unique_ptr<sysconf_record> saved_;
};

TEST_F(NetWeb, EveryGetFillsItsBlockFromTheConfiguration) {
  DVR_REQUIRE_HOST_TOOL("python3");
  for (int32_t code : kGets) {
    const buffer want = expected(code);
    buffer b = request(code);
    // Bytes the handler does not write would still hold 0xA5 and fail the comparison with the
    // script's block.
    std::memset(b.data() + 4, 0xA5, WEBS_BUF_SIZE - 4);  // an earlier request's leftovers
    ASSERT_EQ(dispatch_webs_request(b.data()), 0) << code;
    ASSERT_EQ(word(b, 0), code + 1);
    // Compared byte by byte, so a failure names the first offset that differs.
    for (size_t i = 0; i < WEBS_BUF_SIZE; ++i) ASSERT_EQ(b[i], want[i]) << "get " << code << " byte " << i;
  }
}

TEST_F(NetWeb, CodesWithoutAHandlerComeBackUnchanged) {
  // Answer codes, codes outside the range and codes between groups: for each, dispatch returns -1
  // and leaves every byte as it was, and nothing is posted.
  const int32_t codes[] = {0,
                           -1,
                           2303,
                           2365,
                           4096,
                           2305,
                           2308,
                           2311,
                           2313,
                           2349,
                           2351,
                           2352,
                           2354,
                           2357,
                           2363,
                           2312 + 1,
                           2310 + 2 - 2 + 1 /* answer */,
                           2364 - 1};
  for (int32_t code : codes) {
    buffer b(WEBS_BUF_SIZE);
    // The pattern i * 7 + 3 makes any byte the dispatcher wrote show up in the comparison.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    put(b, 0, code);
    const buffer before = b;
    EXPECT_EQ(dispatch_webs_request(b.data()), -1) << code;
    EXPECT_EQ(b, before) << code;
  }
  EXPECT_TRUE(posted().empty());
}

// Every set code, its announcement (main menu, page), or -1 for the network
// groups (applied, not announced).
struct set_case {
  int32_t set;
  int main, sub;
};
// Codes 2347, 2350, 2355 and 2358 are the network groups, marked -1.
const set_case kSets[] = {
    {2306, 0, 0},  {2309, 0, 1},  {2314, 0, 6},  {2317, 0, 0}, {2320, 0, 8}, {2323, 1, 0}, {2326, 1, 1},
    {2329, 2, 0},  {2332, 3, 0},  {2335, 4, 0},  {2338, 4, 1}, {2341, 4, 2}, {2344, 4, 3}, {2347, -1, 0},
    {2350, -1, 0}, {2355, -1, 0}, {2358, -1, 0}, {2361, 3, 0}, {2364, 3, 1},
};

TEST_F(NetWeb, ASetWhileASetupMenuIsOpenIsRefusedWithTheValuesInForce) {
  setstat_op_mode(OP_MODE_SETUP);
  for (const set_case& c : kSets) {
    // Each set's get is its code minus 2.
    const int32_t get = c.set - 2;
    buffer want = serve(request(get));
    buffer b = want;
    put(b, 0, c.set);
    for (size_t i = 4; i < 400; i += 4) put(b, static_cast<int>(i), 1);  // something to store
    // The whole record is snapshotted so a memcmp afterwards proves nothing was stored.
    std::unique_ptr<sysconf_record> before(new sysconf_record);
    sysconf_snapshot(before.get());
    b = serve(b);
    EXPECT_EQ(word(b, 0), WEBS_REFUSED) << c.set;
    put(want, 0, WEBS_REFUSED);
    // From offset 8 on, the refused answer equals the get's answer: the values in force come back,
    // not the ones sent.
    EXPECT_TRUE(std::memcmp(b.data() + 8, want.data() + 8, WEBS_BUF_SIZE - 8) == 0) << c.set;
    EXPECT_EQ(std::memcmp(before.get(), getconf_ptr(), sizeof(sysconf_record)), 0) << c.set;
  }
  EXPECT_TRUE(posted().empty());
  // Once the menu is closed the same set is carried out.
  setstat_op_mode(OP_MODE_LIVE);
  buffer b = set_from_get(2315);
  // Offset 4 of this group is the language, 2 in the fixture.
  put(b, 4, 3);
  EXPECT_EQ(word(serve(b), 0), 2316);
  EXPECT_EQ(getconf_system_ptr()->m_date_time.lang, 3);
}

TEST_F(NetWeb, EverySetAnswersTheValuesInForceAndIsAnnounced) {
  DVR_REQUIRE_HOST_TOOL("python3");
  for (const set_case& c : kSets) {
    const int32_t get = c.set - 2;
    const buffer b = serve(set_from_get(get));
    // A set is answered with its get's answer code, get + 1.
    ASSERT_EQ(word(b, 0), get + 1) << c.set;
    const std::vector<kept_msg> m = posted();
    if (c.main >= 0) {
      // Exactly one menu update, with p1 the main menu, p2 the page and p3 equal to 1.
      ASSERT_EQ(count(m, msg_menu_update), 1) << c.set;
      for (const kept_msg& k : m)
        if (k.id == msg_menu_update) {
          EXPECT_EQ(k.p1, static_cast<uintptr_t>(c.main)) << c.set;
          EXPECT_EQ(k.p2, static_cast<uintptr_t>(c.sub)) << c.set;
          EXPECT_EQ(k.p3, 1u) << c.set;
        }
    } else {
      EXPECT_EQ(count(m, msg_menu_update), 0) << c.set;  // unchanged network groups do nothing
    }
    // What was set back is what a get now reports (the clock aside).  The
    // link group stores the link's addresses it was given as the static ones
    // (here none yet): the link is set up again.
    const buffer want = expected(get, c.set == 2350 ? 1 : 0);
    for (size_t i = 8; i < WEBS_BUF_SIZE; ++i) ASSERT_EQ(b[i], want[i]) << "set " << c.set << " byte " << i;
  }
}

TEST_F(NetWeb, SetValuesAreStoredInPlace) {
  struct field_case {
    int32_t set;
    int off;
    int32_t value;
    int32_t (*read)();
  };
  // Each case gives a set code, a byte offset, a value and a reader for the field it lands in. For
  // example, password options start at offset 68, four bytes each, so option 2 of set 2309 is at
  // 76.
  const field_case cases[] = {
      {2306, 12, 1, [] { return getconf_system_ptr()->m_date_time.date_format; }},
      {2306, 20, 0, [] { return getconf_system_ptr()->m_date_time.dst_enable; }},
      {2306, 28, 5, [] { return getconf_system_ptr()->m_date_time.dst_start_month; }},
      {2306, 56, 4, [] { return getconf_system_ptr()->m_date_time.dst_end_hour; }},
      {2309, 68 + 4 * 2, 3, [] { return getconf_system_ptr()->m_passwd.passwd_option[2]; }},
      {2309, 96, 0, [] { return getconf_system_ptr()->rec_lock; }},
      {2314, 8, 0, [] { return getconf_system_ptr()->m_disk_mode.disk_end_beep; }},
      {2323, 68 + 4 * 9, 1, [] { return getconf_camera_ptr()->m_camera_config.cams[9].audio; }},
      {2323, 388 + 4 * 15, 6, [] { return getconf_camera_ptr()->m_camera_config.cams[15].auto_seq; }},
      {2326, 324 + 4 * 3, 1, [] { return getconf_camera_ptr()->m_ptz_dev.cams[3].stop; }},
      {2326, 388, 0, [] { return getconf_camera_ptr()->m_ptz_dev.serial_mode; }},
      {2329, 40, 2, [] { return getconf_monitoring_ptr()->multi_channel; }},
      {2332, 8 + 4 * 5, 0, [] { return getconf_record_ptr()->m_record_mode.cams[5].mode; }},
      {2332, 208, 2, [] { return getconf_record_ptr()->m_record_video.rec_size; }},
      {2335, 200 + 4 * 12, 1, [] { return getconf_event_ptr()->m_event_record.cams[12].post; }},
      {2338, 1476 + 4 * 8, 5, [] { return getconf_event_ptr()->m_event_alarm.sensor[8].beep_out; }},
      {2341, 68 + 4 * 2, 0, [] { return getconf_event_ptr()->m_event_motion.cams[2].sens; }},
      {2344, 388 + 4 * 4, 1, [] { return getconf_event_ptr()->m_event_videoloss.cams[4].beep_out; }},
      {2361, 68 + 4 * 7, 2, [] { return getconf_event_ptr()->m_event_record.cams[7].quality; }},
      {2364, 140 + 4 * 1, 6, [] { return getconf_event_ptr()->m_event_record.cams[1].rate; }},
      {2355, 24, 7999, [] { return getconf_network_ptr()->m_callback.ipport; }},
      {2358, 40, 33, [] { return getconf_network_ptr()->m_trans.ttl; }},
  };
  for (const field_case& c : cases) {
    buffer b = set_from_get(c.set - 2);
    put(b, c.off, c.value);
    b = serve(b);
    EXPECT_EQ(word(b, 0), c.set - 1) << c.set << " @" << c.off;
    EXPECT_EQ(c.read(), c.value) << c.set << " @" << c.off;
    // The answer shows the stored value back at the same offset.
    EXPECT_EQ(word(b, c.off), c.value) << c.set << " @" << c.off;
  }
}

TEST_F(NetWeb, ReadOnlyWordsOfASetAreIgnored) {
  buffer b = set_from_get(2362);
  // Offset 4 is the video standard, and camera video flags run from offset 12, four bytes each.
  put(b, 4, 0);           // video standard
  put(b, 12 + 4 * 2, 0);  // VIDEO_02
  b = serve(b);
  EXPECT_EQ(getconf_system_ptr()->video_std, 1);
  EXPECT_EQ(getconf_camera_ptr()->m_camera_config.cams[2].video, 1);
  EXPECT_EQ(word(b, 4), 1);
  b = set_from_get(2356);
  put(b, 4, 1);  // NET_MODE of the transfer group
  serve(b);
  // Mode stays 0 from the fixture even though the transfer set sent 1.
  EXPECT_EQ(getconf_network_ptr()->m_mode.mode, 0);
}

TEST_F(NetWeb, PasswordSlotsEndAtTheirFirstBlank) {
  buffer b = set_from_get(2307);
  // The password slots are nine bytes each from offset 4, so user k sits at 4 + 9k.
  std::memcpy(b.data() + 4 + 9 * 1, "ab cdefg", 9);   // user 1: a blank as third character
  std::memcpy(b.data() + 4 + 9 * 2, "Zy9#xW8!", 9);   // user 2: eight characters
  std::memcpy(b.data() + 4 + 9 * 4, "q\0rst   ", 9);  // user 4: ends at its NUL
  b = serve(b);
  const passwd_conf& p = getconf_system_ptr()->m_passwd;
  // Stored up to the first blank, or the first NUL for user 4, and NUL-filled after.
  EXPECT_EQ(std::memcmp(p.passwd[1], "ab\0\0\0\0\0\0\0", 9), 0);
  EXPECT_EQ(std::memcmp(p.passwd[2], "Zy9#xW8!\0", 9), 0);
  EXPECT_EQ(std::memcmp(p.passwd[4], "q\0\0\0\0\0\0\0\0", 9), 0);
  // The answer shows them padded with blanks to eight.
  EXPECT_EQ(std::memcmp(b.data() + 4 + 9 * 1, "ab      \0", 9), 0);
  EXPECT_EQ(std::memcmp(b.data() + 4 + 9 * 2, "Zy9#xW8!\0", 9), 0);
}

TEST_F(NetWeb, CameraTitlesAreTerminatedTexts) {
  buffer b = set_from_get(2321);
  // Titles are 16-byte slots from offset 132, so camera 3 starts at 180.
  put_text(b, 132 + 16 * 3, "Back yard");
  std::memset(b.data() + 132 + 16 * 4, 'X', 16);  // no NUL: cut to 15
  b = serve(b);
  EXPECT_STREQ(getconf_camera_ptr()->m_camera_config.cams[3].title, "Back yard");
  EXPECT_STREQ(getconf_camera_ptr()->m_camera_config.cams[4].title, "XXXXXXXXXXXXXXX");
  // The sixteenth byte of the answer slot is forced to NUL.
  EXPECT_EQ(b[132 + 16 * 4 + 15], 0);
}

TEST_F(NetWeb, AlarmFlagsRebuildTheCamerasButKeepTheHighOutputBits) {
  buffer b = set_from_get(2336);
  // Sensor flags are 17 words per sensor, 68 bytes, starting at offset 68.
  for (int f = 0; f < 17; ++f) put(b, 68 + 68 * 5 + 4 * f, 0);       // sensor 5: no camera
  put(b, 68 + 68 * 6 + 4 * 16, 1);                                   // sensor 6: the 17th flag
  // Outputs are five words per sensor from offset 1156; o % 2 sets outputs 1 and 3, that is bits 1
  // and 3, 0x0A.
  for (int o = 0; o < 5; ++o) put(b, 1156 + 20 * 2 + 4 * o, o % 2);  // outputs 2 and 4 of sensor 2
  serve(b);
  const event_alarm_conf& a = getconf_event_ptr()->m_event_alarm;
  EXPECT_EQ(a.sensor[5].cams, 0u);
  // The only word written is the 17th flag, and its value 1 matches the fixture, so the mask
  // rebuilt from the flags is unchanged.
  EXPECT_EQ(a.sensor[6].cams, 0x10000u | (1u << 6) | 0x5u);
  // The fixture's 0x62 keeps its bits 5 and 6 while its low five bits are replaced: 0x60 | 0x0A =
  // 0x6A.
  EXPECT_EQ(a.sensor[2].alarm_out, 0x60 | 0x0A);  // bits 5 and 6 survive

  b = set_from_get(2339);
  for (int o = 0; o < 5; ++o) put(b, 132 + 20 * 1 + 4 * o, 1);
  serve(b);
  // The fixture gave camera 1 the output 5 | 0x80; setting all five outputs gives 0x80 | 0x1F.
  EXPECT_EQ(getconf_event_ptr()->m_event_motion.cams[1].alarm_out, 0x80 | 0x1F);

  b = set_from_get(2342);
  for (int o = 0; o < 5; ++o) put(b, 68 + 20 * 7 + 4 * o, 0);
  serve(b);
  // The fixture gave camera 7 the output 21 | 0x100; clearing all five leaves 0x100.
  EXPECT_EQ(getconf_event_ptr()->m_event_videoloss.cams[7].alarm_out, 0x100);
}

TEST_F(NetWeb, AutoDeleteDateOnlyWithAutoDeleteOn) {
  buffer b = set_from_get(2359);
  // Auto delete off at offset 132: the date sent at 136 is ignored, and both the configuration and
  // the answer keep 45.
  put(b, 132, 0);
  put(b, 136, 12);
  b = serve(b);
  EXPECT_EQ(getconf_record_ptr()->m_record_video.auto_del_onoff, 0);
  EXPECT_EQ(getconf_record_ptr()->m_record_video.auto_del_date, 45);
  EXPECT_EQ(word(b, 136), 45);
  b = set_from_get(2359);
  put(b, 132, 1);
  put(b, 136, 12);
  serve(b);
  EXPECT_EQ(getconf_record_ptr()->m_record_video.auto_del_date, 12);
}

TEST_F(NetWeb, ValuesOutOfRangeTakeTheirDefault) {
  sysconf_record def;
  load_default_sysconf(&def);
  buffer b = set_from_get(2327);
  // 99 is outside the range of the word at offset 24, so the default is stored and returned
  // instead, with an ERROR line on stderr.
  put(b, 24, 99);  // SPOT_OUT
  ::testing::internal::CaptureStderr();
  b = serve(b);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR"), std::string::npos) << err;
  EXPECT_EQ(getconf_monitoring_ptr()->spot_out, def.m_monitoring.spot_out);
  EXPECT_EQ(word(b, 24), def.m_monitoring.spot_out);
}

TEST_F(NetWeb, DiskEndModeOneClearsTheFullMark) {
  setstat_hdd_full(1);
  buffer b = set_from_get(2312);
  // Disk end mode 0 leaves the full mark alone; mode 1 clears it.
  put(b, 4, 0);
  serve(b);
  EXPECT_EQ(getstat_hdd_full(), 1);
  b = set_from_get(2312);
  put(b, 4, 1);
  serve(b);
  EXPECT_EQ(getstat_hdd_full(), 0);
  EXPECT_EQ(getconf_system_ptr()->m_disk_mode.disk_end_mode, 1);
}

TEST_F(NetWeb, TheClockIsSetOnlyWithTheClockWord) {
  buffer b = set_from_get(2304);
  // Offset 4 holds the new time and offset 8 the clock word. With the clock word 0, no time change
  // is posted, yet the time format written at 16 is still stored.
  put(b, 4, 1'800'000'000);
  put(b, 8, 0);
  put(b, 16, 0);
  serve(b);
  std::vector<kept_msg> m = posted();
  EXPECT_EQ(count(m, msg_system_time_change), 0);
  EXPECT_EQ(getconf_system_ptr()->m_date_time.time_format, 0);
  EXPECT_EQ(webs_time_change_marked(), 0);

  b = set_from_get(2304);
  put(b, 4, 1'800'000'000);
  put(b, 8, 1);
  b = serve(b);
  // The clock word goes back to 0 in the answer even though 1 was sent.
  EXPECT_EQ(word(b, 8), 0);  // reserved in the answer
  m = posted();
  ASSERT_EQ(count(m, msg_system_time_change), 1);
  // Announced first, then the time change.
  EXPECT_EQ(m.front().id, static_cast<uint32_t>(msg_menu_update));
  EXPECT_EQ(m.back().id, static_cast<uint32_t>(msg_system_time_change));
  // The time change carries the new seconds in p1.
  EXPECT_EQ(m.back().p1, 1'800'000'000u);
  // The mark stays set until wait_web_time_change clears it.
  EXPECT_EQ(webs_time_change_marked(), 1);
  wait_web_time_change();  // the fake clock's sleep returns at once
  EXPECT_EQ(webs_time_change_marked(), 0);
}

TEST_F(NetWeb, AMonitorOutputChangeIsPosted) {
  buffer b = set_from_get(2327);
  // Changing only offset 36 posts no video out change, while offset 32 does.
  put(b, 36, 0);  // PB_CHANNEL_POS only
  serve(b);
  EXPECT_EQ(count(posted(), msg_video_out_change), 0);
  b = set_from_get(2327);
  put(b, 32, 1);
  serve(b);
  const std::vector<kept_msg> m = posted();
  ASSERT_EQ(count(m, msg_video_out_change), 1);
  EXPECT_EQ(m.back().id, static_cast<uint32_t>(msg_video_out_change));
}

TEST_F(NetWeb, AKeyboardLineChangeIsToldToTheKeyboard) {
  serve(set_from_get(2318));
  EXPECT_EQ(skbd_last_state(254), -1);  // nothing changed
  buffer b = set_from_get(2318);
  put(b, 12, 5);
  serve(b);
  EXPECT_EQ(getconf_system_ptr()->m_remote_control.baudrate, 5);
  EXPECT_EQ(skbd_last_state(254), 1);
}

TEST_F(NetWeb, NetworkGroupsGoThroughTheirApplyOperations) {
  // Passwords.
  buffer b = set_from_get(2345);
  // The admin password sits at offset 4 and the user's at 13, nine bytes each. The admin's is cut
  // at its blank, and the answer pads it with blanks to eight.
  std::memcpy(b.data() + 4, "new1 xyz", 9);
  std::memcpy(b.data() + 13, "guest123", 9);
  b = serve(b);
  EXPECT_EQ(word(b, 0), 2346);
  EXPECT_STREQ(getconf_network_ptr()->m_mode.admin_passwd, "new1");
  EXPECT_STREQ(getconf_network_ptr()->m_mode.user_passwd, "guest123");
  EXPECT_EQ(std::memcmp(b.data() + 4, "new1    \0guest123\0", 18), 0);

  // Addresses: gateway before netmask.
  b = set_from_get(2348);
  const int32_t ip[4] = {192, 168, 7, 20}, gw[4] = {192, 168, 7, 1}, mask[4] = {255, 255, 255, 0};
  // The address starts at offset 12, the gateway at 28 and the netmask at 44, four words each.
  for (int i = 0; i < 4; ++i) put(b, 12 + 4 * i, ip[i]), put(b, 28 + 4 * i, gw[i]), put(b, 44 + 4 * i, mask[i]);
  b = serve(b);
  const net_mode_conf& n = getconf_network_ptr()->m_mode;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(n.ip[i], ip[i]);
    EXPECT_EQ(n.gateway[i], gw[i]);
    EXPECT_EQ(n.subnet[i], mask[i]);
  }
  // Word 168 of the answer is the restart flag.
  EXPECT_EQ(word(b, 168), 1);  // the link is set up again

  // PPPoE forces TCP at once.
  b = set_from_get(2348);
  // Mode 2 with the PPPoE id at 76 and password at 126. The protocol type becomes 0, and the
  // password is cut at its first blank.
  put(b, 8, 2);
  put_text(b, 76, "dvr@isp.example");
  std::memcpy(b.data() + 126, "pppoe-pw and more", 18);
  serve(b);
  EXPECT_EQ(getconf_network_ptr()->m_trans.protocol_type, 0);
  EXPECT_STREQ(getconf_network_ptr()->m_mode.adsl_passwd, "pppoe-pw");

  // Transfer: the DDNS password ends at its first blank.
  b = set_from_get(2356);
  put(b, 8, 1);
  // The DDNS password sits at offset 138.
  std::memcpy(b.data() + 138, "abc def", 8);
  b = serve(b);
  EXPECT_STREQ(getconf_network_ptr()->m_trans.user_passwd, "abc");
  EXPECT_EQ(word(b, 0), 2357);

  // Call-back.
  b = set_from_get(2353);
  // The call-back address is four words from offset 8.
  put(b, 8, 10), put(b, 12, 1), put(b, 16, 2), put(b, 20, 3);
  serve(b);
  EXPECT_EQ(getconf_network_ptr()->m_callback.ip[0], 10);
  EXPECT_EQ(getconf_network_ptr()->m_callback.ip[3], 3);
}

// ---- the user file ------------------------------------------------------------------

TEST_F(NetWeb, ScramblingIsItsOwnInverse) {
  // The key read from the factory settings must be 44 characters long.
  factory_settings fs;
  get_factory_settings(&fs);
  const std::string key(fs.web_passwd_key);
  ASSERT_EQ(key.size(), 44u);
  // Characters 3 and 4 are given the key's own characters there, and they come out unchanged. The
  // scrambled text is checked to differ, to hold no NUL, LF or CR, and to return to the original
  // after a second pass.
  std::string pw = "Xa9" + key.substr(3, 2) + "~!" + std::string(50, 'q');  // 3 and 4 equal their key
  const std::string orig = pw;
  EXPECT_EQ(scramble_web_password(&pw[0], static_cast<int>(pw.size())), static_cast<int>(pw.size()));
  EXPECT_EQ(pw[3], orig[3]);
  EXPECT_EQ(pw[4], orig[4]);
  EXPECT_NE(pw, orig);
  for (char ch : pw) {
    EXPECT_NE(ch, 0);
    EXPECT_NE(ch, '\n');
    EXPECT_NE(ch, '\r');
  }
  scramble_web_password(&pw[0], static_cast<int>(pw.size()));
  EXPECT_EQ(pw, orig);
}

TEST_F(NetWeb, TheUserFileIsWrittenWholeAndReadBack) {
  DVR_REQUIRE_HOST_TOOL("python3");
  char out[WEBS_PASSWORD_BUF];
  std::memset(out, 'z', sizeof out);
  ::testing::internal::CaptureStderr();
  // With no user file yet, the read returns 0, prints a message naming it to stderr and sets out
  // to an empty text.
  EXPECT_EQ(get_web_password_from_file(out), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("get_web_password_from_file(NULL)"), std::string::npos);
  EXPECT_EQ(out[0], 0);

  ASSERT_EQ(save_web_password_to_file("webadm"), 0);
  const std::string path = sb_.host(WEBS_USER_FILE);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The file is written with mode 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  factory_settings fs;
  get_factory_settings(&fs);
  // umconfig_check.py checks the written file with the factory key and must print ok.
  EXPECT_EQ(test_python("tests/dvrcore/net/umconfig_check.py", {path, fs.web_passwd_key, "webadm"}), "ok\n");
  std::memset(out, 'z', sizeof out);
  // The read returns the length of the password it found: six for webadm.
  EXPECT_EQ(get_web_password_from_file(out), 6);
  EXPECT_STREQ(out, "webadm");

  // No password line: nothing read, out untouched.
  test_sandbox::write_file(path, "TABLE=users\nROW=0\n");
  std::memset(out, 'z', sizeof out);
  EXPECT_EQ(get_web_password_from_file(out), 0);
  EXPECT_EQ(out[0], 'z');
}

TEST_F(NetWeb, AnUnwritableUserFileIsTold) {
  // A folder where the user file should be makes the save fail with -1 and a message on stderr.
  ASSERT_EQ(plat_mkdirs("/root/umconfig.txt/sub", 0755), 0);  // a folder in its place
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(save_web_password_to_file("x"), -1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("save_web_password_to_file["), std::string::npos);
}

// ---- the socket -------------------------------------------------------------------------

int connect_bridge(const std::string& path) {
  // Returns -1 while nothing is bound at the path, so test_eventually can retry until the thread
  // is listening.
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// A stream recv may return less than asked, so it loops; end of stream or an error gives false.
bool read_all(int s, uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(s, p + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

TEST_F(NetWeb, TheSocketServesRequestsInPiecesAndOneConnectionAfterTheOther) {
  const std::string path = sb_.host(WEBS_SOCKET_PATH);
  // The handler runs on its own thread; the socket may appear only after this returns.
  ASSERT_EQ(start_webserver_handler(), 0);
  int s = -1;
  ASSERT_TRUE(test_eventually([&] { return (s = connect_bridge(path)) >= 0; }));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A request in three pieces is answered once.
  buffer b = request(2315);
  // The three sends total 4096 bytes, and exactly one answer is expected once the request is
  // whole.
  ASSERT_EQ(::send(s, b.data(), 1000, 0), 1000);
  ASSERT_EQ(::send(s, b.data() + 1000, 3000, 0), 3000);
  ASSERT_EQ(::send(s, b.data() + 4000, 96, 0), 96);
  buffer a(WEBS_BUF_SIZE);
  ASSERT_TRUE(read_all(s, a.data(), a.size()));
  EXPECT_EQ(word(a, 0), 2316);
  EXPECT_EQ(word(a, 4), getconf_system_ptr()->m_date_time.lang);
  // 2351 ends the connection unanswered.
  b = request(WEBS_CLOSE);
  ASSERT_EQ(::send(s, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
  uint8_t c;
  // recv returning 0 means an orderly close with no answer bytes.
  EXPECT_EQ(::recv(s, &c, 1, 0), 0);
  ::close(s);

  // A client that just goes away is followed by the next.
  s = connect_bridge(path);
  ASSERT_GE(s, 0);
  // Ten bytes and a close leave a partial request behind; the next connection must still be
  // served.
  ASSERT_EQ(::send(s, b.data(), 10, 0), 10);
  ::close(s);
  s = connect_bridge(path);
  ASSERT_GE(s, 0);
  b = request(2310);
  ASSERT_EQ(::send(s, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
  ASSERT_TRUE(read_all(s, a.data(), a.size()));
  EXPECT_EQ(word(a, 0), 2311);
  // At offset 40 the answer holds the fixture's MAC as hex text joined by colons.
  EXPECT_STREQ(reinterpret_cast<const char*>(a.data() + 40), "00:1B:C4:0A:FE:7D");
  ::close(s);
}

TEST_F(NetWeb, APeerOfAnotherUserIsClosedUnanswered) {
  // Running as root is needed to switch the child to another user.
  if (::getuid() != 0) GTEST_SKIP() << "needs to change its user";
  const std::string path = sb_.host(WEBS_SOCKET_PATH);
  ASSERT_EQ(start_webserver_handler(), 0);
  ASSERT_TRUE(test_eventually([&] {
    const int s = connect_bridge(path);
    if (s >= 0) ::close(s);
    return s >= 0;
  }));
  // So that the other user reaches the check.
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(sb_.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(sb_.host("/root").c_str(), 0755), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Exit codes: 2 if setuid failed, 3 if connect failed, 1 if an answer arrived, and 0 if the
    // socket was closed unanswered.
    if (::setuid(65534) != 0) ::_exit(2);
    const int s = connect_bridge(path);
    if (s < 0) ::_exit(3);
    buffer b = request(2345);
    if (::send(s, b.data(), b.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(b.size())) ::_exit(0);  // closed already
    uint8_t c;
    ::_exit(::recv(s, &c, 1, 0) <= 0 ? 0 : 1);  // closed, nothing answered
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The recorder's own user is still served.
  const int s = connect_bridge(path);
  ASSERT_GE(s, 0);
  buffer b = request(2315);
  ASSERT_EQ(::send(s, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
  buffer a(WEBS_BUF_SIZE);
  ASSERT_TRUE(read_all(s, a.data(), a.size()));
  EXPECT_EQ(word(a, 0), 2316);
  ::close(s);
}

TEST_F(NetWeb, ASocketPathThatCannotBeBoundEndsTheThread) {
  // A folder inside the socket path cannot be removed by unlink, so bind fails and
  // webserver_handler returns with a bind error on stderr.
  ASSERT_EQ(plat_mkdirs("/root/webs_sun/taken", 0755), 0);  // a folder that unlink leaves
  ::testing::internal::CaptureStderr();
  webserver_handler();  // returns
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("bind error"), std::string::npos);
}

}  // namespace
