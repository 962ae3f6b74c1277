// SPDX-License-Identifier: Apache-2.0
#include "jdk_home.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace zobr::cli {

namespace {

// Settles on one candidate directory for the JDK, checks it, and derives the runtime image's path
// from it. FindSystemImage relies on FindJdkHome, which fills in both the directory and its source
// before IsDirectory tests it, so that a later message can name where the choice came from. A
// failure at any stage ends the search with its reason in the error string.
bool IsDirectory(const std::string& path, std::string* why) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *why = "not a directory";
    return false;
  }
  return true;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The first executable regular file `java` in a directory of PATH (an
// empty entry is the working directory, as the shell takes it).
std::string JavaOnPath(const char* path) {
  std::string dirs = path;
  size_t start = 0;
  for (;;) {
    const size_t colon = dirs.find(':', start);
    // With no colon left, the count is npos and substr takes the rest: "/a::/b" yields "/a", ""
    // and "/b".
    std::string dir = dirs.substr(start, colon == std::string::npos ? colon : colon - start);
    if (dir.empty()) dir = ".";
    const std::string java = dir + "/java";
    struct stat info;
    // The execute bit alone would let a directory named java through, since there it means search
    // permission.
    if (stat(java.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(java.c_str(), X_OK) == 0)
      return java;
    if (colon == std::string::npos) return "";
    start = colon + 1;
  }
}

}  // namespace

bool FindJdkHome(const std::string& system, JdkHome* home, std::string* error) {
  std::string why;
  if (!system.empty()) {
    home->dir = system;
    home->source = "--system";
  } else if (const char* javaHome = std::getenv("JAVA_HOME"); javaHome && *javaHome) {
    home->dir = javaHome;
    home->source = "JAVA_HOME";
  } else {
    const char* path = std::getenv("PATH");
    const std::string java = path ? JavaOnPath(path) : "";
    if (java.empty()) {
      *error = "no JDK found: no --system given, JAVA_HOME is not set and no java is on PATH";
      return false;
    }
    char real[PATH_MAX];
    // Links must be resolved before the parents are taken, or /usr/bin/java would give /usr as the
    // home.
    if (!realpath(java.c_str(), real)) {
      *error = java + ": " + std::strerror(errno);
      return false;
    }
    home->dir = Parent(Parent(real));
    home->source = "the java on PATH (" + java + ")";
  }
  if (!IsDirectory(home->dir, &why)) {
    *error = "the JDK of " + home->source + ", " + home->dir + ": " + why;
    return false;
  }
  return true;
}

bool FindSystemImage(const std::string& system, std::string* image, std::string* error) {
  JdkHome home;
  if (!FindJdkHome(system, &home, error)) return false;
  // back() needs a non-empty string, which every successful path through FindJdkHome ensures; a
  // home of "/" gives "/lib/modules", without a doubled slash.
  const std::string modules = home.dir + (home.dir.back() == '/' ? "" : "/") + "lib/modules";
  struct stat info;
  if (stat(modules.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = "the JDK of " + home.source + ", " + home.dir +
             ", has no runtime image lib/modules (JDK 9 and later have one)";
    return false;
  }
  *image = modules;
  return true;
}

}  // namespace zobr::cli
