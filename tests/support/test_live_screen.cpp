#include "test_live_screen.h"

#include <cstring>

#include "main_sysconf.h"

namespace {

// A title as a JSON string's content (quotes and backslashes escaped).
std::string json_text(const char* text, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '"' || text[i] == '\\') s.push_back('\\');
    s.push_back(text[i]);
  }
  return s;
}

std::string ints(const int32_t* v, int n) {
  std::string s = "[";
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
    j += std::string(i ? "," : "") + "{\"title\":\"" + json_text(c.title, strnlen(c.title, CONF_TITLE_LEN)) +
         "\",\"video\":" + std::to_string(c.video) + ",\"audio\":0,\"ptz\":0,\"rec\":0}";
  }
  j += "],\"orders\":{\"fold9\":[" + ints(o.fold9[0], 9) + "," + ints(o.fold9[1], 9) + "],\"fold4\":[";
  for (int p = 0; p < 4; ++p) j += (p ? "," : "") + ints(o.fold4[p], 4);
  j += "],\"fold6\":" + ints(o.fold6, 6) + ",\"fold7\":" + ints(o.fold7, 7) + ",\"fold8\":" + ints(o.fold8, 8) +
       ",\"fold2\":" + ints(o.fold2, 2) + "}}";
  return j;
}
