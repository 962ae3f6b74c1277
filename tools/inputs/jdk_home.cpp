// SPDX-License-Identifier: Apache-2.0
#include "jdk_home.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace zobr::cli {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool FindJdkHome(std::string* home, std::string* error) {
  const char* javaHome = std::getenv("JAVA_HOME");
  if (javaHome && *javaHome) {
    *home = javaHome;
    while (home->size() > 1 && home->back() == '/') home->pop_back();
    return true;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  for (;;) {
    const size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? colon : colon - start);
    if (dir.empty()) dir = ".";
    const std::string java = dir + "/java";
    if (IsExecutableFile(java)) {
      // /usr/bin/java is a chain of links (through /etc/alternatives on
      // Debian) to <home>/bin/java.
      char real[PATH_MAX];
      if (realpath(java.c_str(), real)) {
        *home = Parent(Parent(real));
        return true;
      }
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  *error = "no JDK found: JAVA_HOME is not set and no java is on PATH (give --jdk DIR)";
  return false;
}

}  // namespace zobr::cli
