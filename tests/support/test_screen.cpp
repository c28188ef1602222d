/*
 * Answers questions about a screenshot of the simulated display. test_screen_probe has the board's
 * control command "screen" write a PNG and runs png_probe.py over it with the questions. Where no
 * PNG can be written or python3 is not usable, it takes the chip's RGB snapshot of the area and
 * answers the same questions in-process through memory_probe. Colours everywhere are six lowercase
 * hex digits, the form test_rgb makes from 0xRRGGBB.
 */
#include "test_screen.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "sim_control.h"
#include "sim_display.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// The questions of png_probe.py, answered from RGB triplets.
class memory_probe {
 public:
  memory_probe(int w, int h, std::vector<uint8_t> rgb) : w_(w), h_(h), rgb_(std::move(rgb)) {}

  // A question is an operation word followed by integers: "pixel x y", "count x y w h colour",
  // "row y x0 x1" (both ends inclusive) and "colours x y w h"; numbers the stream cannot read stay
  // 0.
  std::string answer(const std::string& q) const {
    std::istringstream in(q);
    std::string op;
    in >> op;
    int n[4] = {0, 0, 0, 0};
    std::string colour;
    if (op == "size") return std::to_string(w_) + "x" + std::to_string(h_) + " RGB 8";
    if (op == "pixel") {
      in >> n[0] >> n[1];
      return at(n[0], n[1]);
    }
    if (op == "count") {
      in >> n[0] >> n[1] >> n[2] >> n[3] >> colour;
      int c = 0;
      each(n, [&](int x, int y) { c += at(x, y) == colour; });
      return std::to_string(c);
    }
    if (op == "row") {
      in >> n[0] >> n[1] >> n[2];
      std::string out, last;
      int run = 0;
      for (int x = n[1]; x <= n[2]; ++x) {
        const std::string c = at(x, n[0]);
        // Run-length output: pixels 000000, 000000, ffffff over x 0..2 give "000000*2 ffffff*1"; a
        // run is flushed when the colour changes, and the last run after the loop.
        if (run && c != last) out += (out.empty() ? "" : " ") + last + "*" + std::to_string(run), run = 0;
        last = c, ++run;
      }
      if (run) out += (out.empty() ? "" : " ") + last + "*" + std::to_string(run);
      return out;
    }
    if (op == "colours") {
      in >> n[0] >> n[1] >> n[2] >> n[3];
      std::map<std::string, int> seen;
      each(n, [&](int x, int y) { ++seen[at(x, y)]; });
      std::string out;
      // std::map keeps colours in string order, so the answer lists them sorted by hex, each with
      // its pixel count.
      for (const auto& s : seen) out += (out.empty() ? "" : " ") + s.first + ":" + std::to_string(s.second);
      return out;
    }
    return "unknown question " + op;
  }

 private:
  // Row-major RGB offset (y * w + x) * 3: on a 4-pixel-wide image, x 2 y 1 starts at byte 18.
  std::string at(int x, int y) const {
    const uint8_t* p = rgb_.data() + (size_t(y) * size_t(w_) + size_t(x)) * 3;
    char b[8];
    std::snprintf(b, sizeof b, "%02x%02x%02x", p[0], p[1], p[2]);
    return b;
  }
  template <typename F>
  void each(const int* r, F f) const {
    // The rectangle r = {x, y, w, h} is clipped to the image: x -5 with w 10 on any image visits
    // only x 0..4.
    for (int y = std::max(r[1], 0); y < std::min(r[1] + r[3], h_); ++y)
      for (int x = std::max(r[0], 0); x < std::min(r[0] + r[2], w_); ++x) f(x, y);
  }
  int w_, h_;
  std::vector<uint8_t> rgb_;
};

}  // namespace

std::string test_rgb(uint32_t colour) {
  char b[8];
  // Only the low 24 bits are printed, so any top byte is dropped and the result is always six
  // digits.
  std::snprintf(b, sizeof b, "%06x", colour & 0xFFFFFF);
  return b;
}

std::vector<std::string> test_screen_probe(const std::string& png, const std::vector<std::string>& questions, int area,
                                           std::string* screen_answer) {
  // The dummy lets the code below always write an answer whether or not the caller asked for it.
  std::string dummy;
  std::string& answer = screen_answer ? *screen_answer : dummy;
  // In-memory path: needs the display chip and a snapshot of the area, else an empty result with
  // "no display area".
  if (!sim_png_available() || !test_host_tool("python3")) {
    auto chip = sim_display_get();
    std::vector<uint8_t> rgb;
    if (!chip || chip->snapshot_rgb(area, &rgb) != 0) {
      answer = "no display area";
      return {};
    }
    memory_probe probe(chip->mode().width, chip->mode().height, std::move(rgb));
    std::vector<std::string> out;
    for (const auto& q : questions) out.push_back(probe.answer(q));
    answer = sim_display_status_line(*chip);
    return out;
  }
  // Area 0 asks for the OSD plane with "--osd"; any other area is named by number.
  const std::string line = "screen " + png + (area ? " area " + std::to_string(area) : " --osd");
  const std::string reply = sim_control_execute(line);
  answer = reply.substr(0, reply.find('\n'));
  // The first line of the reply is kept as the answer either way; the shot counts only when the
  // reply ends in "ok\n".
  if (reply.size() < 3 || reply.compare(reply.size() - 3, 3, "ok\n") != 0) return {};
  plat_argv args = {png};
  args.insert(args.end(), questions.begin(), questions.end());
  // The script's arguments are the PNG path, then each question; its output is split into lines,
  // one answer each.
  return test_lines(test_python("tests/support/png_probe.py", args));
}
