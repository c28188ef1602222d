/*
 * Builds the JSON inputs of the Python screen checkers and runs them. The live fixture is
 * assembled as text from a configuration record's monitoring switches, its 16 camera titles and
 * its tile orders. test_monitor_check saves the screen and its OSD plane through the control
 * socket, writes a small monitor fixture and asks the checker. It repeats this until the answer
 * starts with "ok" or the time runs out.
 */
#include "test_live_screen.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "main_sysconf.h"
#include "sim_media.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

// A title as a JSON string's content (quotes and backslashes escaped).
std::string json_text(const char* text, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    // Only quotes and backslashes are escaped; every other character passes as it is.
    if (text[i] == '"' || text[i] == '\\') s.push_back('\\');
    s.push_back(text[i]);
  }
  return s;
}

std::string ints(const int32_t* v, int n) {
  std::string s = "[";
  // For example, {1,2,3} gives "[1,2,3]".
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

}  // namespace

std::string test_live_screen_fixture(const sysconf_record& rec, const std::string& bmp_dir, int layout) {
  const live_order_conf& o = rec.m_live_order;
  const monitoring_conf& m = rec.m_monitoring;
  std::string j = "{\"width\":720,\"height\":480,\"pal\":0,\"monitor_out\":" + std::to_string(m.monitor_out) +
                  ",\"layout\":" + std::to_string(layout) +
                  ",\"page9\":0,\"page4\":0,\"seq_page\":0,\"single_channel\":0,\"audio_single\":0,\"audio_split\":0,"
                  "\"seq_audio\":0,\"alarm\":0,\"motion\":0,\"vloss\":0,\"pip_pos\":0,\"clock\":1,\"titles_only\":1,";
  j += "\"bmp_dir\":\"" + bmp_dir + "\",\"osg\":{\"date\":" + std::to_string(m.osg_date) +
       ",\"time\":" + std::to_string(m.osg_time) + ",\"title\":" + std::to_string(m.osg_title) +
       ",\"status\":" + std::to_string(m.osg_status) + "},\"cams\":[";
  for (int i = 0; i < 16; ++i) {
    const camera_cam& c = rec.m_camera.m_camera_config.cams[i];
    // strnlen keeps the title within CONF_TITLE_LEN, even when the title fills the field with no
    // terminator.
    j += std::string(i ? "," : "") + "{\"title\":\"" + json_text(c.title, strnlen(c.title, CONF_TITLE_LEN)) +
         "\",\"video\":" + std::to_string(c.video) + ",\"audio\":0,\"ptz\":0,\"rec\":0}";
  }
  // fold9 gives two pages of 9 and fold4 four pages of 4, each as an array of arrays. The other
  // folds are single arrays.
  j += "],\"orders\":{\"fold9\":[" + ints(o.fold9[0], 9) + "," + ints(o.fold9[1], 9) + "],\"fold4\":[";
  for (int p = 0; p < 4; ++p) j += (p ? "," : "") + ints(o.fold4[p], 4);
  j += "],\"fold6\":" + ints(o.fold6, 6) + ",\"fold7\":" + ints(o.fold7, 7) + ",\"fold8\":" + ints(o.fold8, 8) +
       ",\"fold2\":" + ints(o.fold2, 2) + "}}";
  return j;
}

std::string test_monitor_verdict(const std::string& png, const std::string& osd_png, const std::string& root,
                                 const std::string& layout, const std::vector<int>& tiles, bool pal) {
  std::string list;
  for (int t : tiles) list += (list.empty() ? "" : ",") + std::to_string(t);
  const std::string fx = root + "/monitor-" + layout + ".json";
  // The fixture is overwritten on each call. The temporary stream closes at the end of this
  // statement, before the checker reads the file.
  std::ofstream(fx) << "{\"pal\":" << (pal ? 1 : 0) << ",\"layout\":\"" << layout << "\",\"tiles\":[" << list << "]}";
  return test_python("tests/dvrcore/osd/monitor_screen_check.py", {sim_media_dir(), png, osd_png, fx});
}

std::string test_monitor_check(const std::string& sock, const std::string& root, const std::string& name,
                               const std::string& layout, const std::vector<int>& tiles, bool pal, int seconds) {
  const std::string png = root + "/sim/screens/" + name + ".png";
  const std::string osd = root + "/sim/screens/" + name + "-osd.png";
  std::string got;
  test_guard limit{std::chrono::seconds(seconds)};
  do {
    int status = 0;
    // Both pictures are saved afresh on every attempt, so each verdict sees the screen as it is
    // now.
    test_dvrctl(sock, "screen " + osd + " --osd", &status);
    test_dvrctl(sock, "screen " + png, &status);
    got = test_monitor_verdict(png, osd, root, layout, tiles, pal);
    if (got.rfind("ok", 0) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  } while (!limit.expired());
  return got;
}

bool test_monitor_swap(const std::string& png, const std::string& out, const std::string& a, const std::string& b) {
  static const char kSwap[] =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('RGB')\n"
      "a, b = ([int(v) for v in r.split(',')] for r in sys.argv[3:5])\n"
      "pa = im.crop((a[0], a[1], a[0] + a[2], a[1] + a[3]))\n"
      "pb = im.crop((b[0], b[1], b[0] + b[2], b[1] + b[3]))\n"
      "im.paste(pb, (a[0], a[1]))\n"
      "im.paste(pa, (b[0], b[1]))\n"
      "im.save(sys.argv[2])\n";
  // The two rectangles reach the script as argv[3] and argv[4], each split on commas into x, y, w
  // and h.
  return test_run({"python3", "-c", kSwap, png, out, a, b}) == 0;
}
