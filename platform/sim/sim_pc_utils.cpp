/*
 * Fills a sandbox's /root/xml and /root/utils from host folders fixed at build time: the
 * stylesheet first, then each name in kFiles. Every copy goes through copy_host_file, which
 * streams the file in 64 KiB blocks and unlinks the destination when any step fails. A file
 * already in the sandbox is never overwritten, and an empty build folder turns its part into a
 * no-op that reports success.
 */
#include "sim_pc_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "plat_fs.h"

// Where the build put them ("" in a build that makes no Windows programs).
#ifndef DVR_SIM_PC_UTILS_DIR
#define DVR_SIM_PC_UTILS_DIR ""
#endif
// The index page's stylesheet (a file of this project's sources).
#ifndef DVR_SIM_XML_DIR
#define DVR_SIM_XML_DIR ""
#endif

namespace {

// The names looked up in DVR_SIM_PC_UTILS_DIR and written under /root/utils.
const char* const kFiles[] = {"codecinst.exe", "vdecflt.ax"};

int copy_host_file(const std::string& from, const std::string& to) {
  plat_file in(std::fopen(from.c_str(), "rbe"));
  if (!in) return -1;
  plat_file out(std::fopen(to.c_str(), "wbe"));
  if (!out) return -1;
  // The guard's lambda unlinks the destination; it is dismissed only after a good close, so a
  // failed copy leaves no partial file.
  plat_scope_exit remove_part([&to] { ::unlink(to.c_str()); });
  char buf[65536];
  size_t n;
  bool ok = true;
  while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0) ok = ok && std::fwrite(buf, 1, n, out.get()) == n;
  // fread returns 0 both at end of file and on a read error, so ferror tells the two apart.
  ok = ok && !std::ferror(in.get());
  // Buffered writes can fail only when flushed, so the close result counts as much as each fwrite.
  if (out.close() != 0 || !ok) return -1;
  remove_part.dismiss();
  return 0;
}

// /root/xml/TORVALE.xsl when missing.
int install_stylesheet(const std::string& root) {
  const std::string from = DVR_SIM_XML_DIR;
  // An empty folder means this build has no stylesheet to give: success, nothing made.
  if (from.empty()) return 0;
  const std::string dir = root + "/root/xml";
  // mkdir makes one level only, so root + "/root" must already exist; EEXIST is accepted so a
  // second run passes.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  const std::string to = dir + "/TORVALE.xsl";
  // An existing stylesheet is kept as it is, even if it differs from the sources.
  if (::access(to.c_str(), F_OK) == 0) return 0;
  if (copy_host_file(from + "/TORVALE.xsl", to) == 0) return 0;
  ::unlink(to.c_str());
  return -1;
}

}  // namespace

int sim_pc_utils_install(const std::string& root, bool report) {
  // A stylesheet failure stops here, before /root/utils is touched.
  if (install_stylesheet(root) != 0) return -1;
  const std::string from = DVR_SIM_PC_UTILS_DIR;
  if (from.empty()) return 0;
  const std::string dir = root + "/root/utils";
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  int rc = 0;
  for (const char* name : kFiles) {
    const std::string to = dir + "/" + name;
    if (::access(to.c_str(), F_OK) == 0) continue;
    const std::string src = from + "/" + name;
    // A program the build has not made yet is no error: rc stays 0 and the file is simply absent.
    if (::access(src.c_str(), R_OK) != 0) {
      if (report) std::fprintf(stderr, "simulated board: no %s for /root/utils (build the codecinst target)\n", name);
      continue;
    }
    // One failed copy sets -1 but the loop still tries the remaining files.
    if (copy_host_file(src, to) != 0) rc = -1;
  }
  return rc;
}
