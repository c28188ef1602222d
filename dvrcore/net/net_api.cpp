#include "net_api.h"

#include <cstdio>
#include <string>

namespace {
std::string s_web_password;
}

int get_web_password_from_file(char* out) {
  std::snprintf(out, 100, "%s", s_web_password.c_str());
  return static_cast<int>(s_web_password.size());
}
int save_web_password_to_file(const char* password) {
  s_web_password = password;
  return 0;
}
