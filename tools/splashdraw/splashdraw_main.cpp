// splashdraw: shows one BMP picture on the monitor through the display
// chip's framebuffer, centred and 50 pixels above the bottom edge.  The boot
// runs it as "/root/splashdraw /root/bmp/<picture>" to show how the disk
// preparation is getting on.
//
//   splashdraw [argument] picture   the last of one or two arguments is drawn
//   splashdraw                      prints the usage box, clears the screen
//
// Exit status: 1 when the picture was drawn, 0 otherwise.
#include <cstdio>
#include <cstring>
#include <string>

#include "plat_board.h"
#include "plat_display.h"
#include "splash_bmp.h"

namespace {

constexpr uint32_t kClearColour = 0xEEEEEE;  // the light grey of a screen without a picture
constexpr size_t kUsageWidth = 38;

// The visible OSD through the display kit's put-pixel.
class kit_screen : public splash_screen {
 public:
  kit_screen(int w, int h) : w_(w), h_(h) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  void put_pixel(int x, int y, uint32_t rgb) override { plat_display()->put_pixel(x, y, rgb); }

 private:
  int w_, h_;
};

void print_usage(const char* argv0) {
  const char* slash = argv0 ? std::strrchr(argv0, '/') : nullptr;
  const std::string name = slash ? slash + 1 : argv0 ? argv0 : "splashdraw";
  const std::string rule(kUsageWidth, '#');
  std::string line = "### " + name + "  Bmpfiename";
  if (line.size() < kUsageWidth - 2) line.resize(kUsageWidth - 2, ' ');
  line += "##";
  std::printf("%s\n%s\n%s\n%s\n%s\n", rule.c_str(), line.c_str(), "###                                 ##",
              "### Bmpfilename -> proper filename  ##", rule.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (plat_install_default() != 0) {
    std::fprintf(stderr, "splashdraw: platform set-up failed\n");
    return 0;
  }
  std::printf(" DVR COMMON UTIL : splashdraw (2007.01.05)\n");
  kit_screen_info info;
  plat_display_open(&info);  // ends the program when the framebuffer cannot be opened
  info.bits_per_pixel = plat_display()->GetBpp();
  std::printf("##### wScreenWidth(%d), wScreenHeight(%d)\n", info.width, info.height);
  std::fflush(stdout);
  kit_screen screen(info.width, info.height);
  if (argc == 2 || argc == 3) {
    if (!show_disk_bmp(screen, argv[argc - 1])) {
      std::printf(" ## splashdarw : bmp file failure! ##\n");
      return 0;
    }
    return 1;
  }
  print_usage(argv[0]);
  // The whole screen, its last row and column included.
  plat_display()->fill_rect(0, 0, info.width - 1, info.height - 1, kClearColour);
  return 0;
}
