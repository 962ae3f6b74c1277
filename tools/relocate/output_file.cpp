// SPDX-License-Identifier: Apache-2.0
#include "output_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zobr::cli {

namespace {

// The temporary file's name, for the signal handler: removed unless it was
// renamed into place.
char g_temporary[4096];

// The default action is restored and the signal raised again, so the process still ends by that
// signal and its parent can tell. An empty name means there is nothing to remove.
void RemoveTemporaryAndExit(int signal) {
  if (g_temporary[0]) unlink(g_temporary);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

bool TemporaryOutput::Create(const std::string& output, std::string* error) {
  const size_t slash = output.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : output.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
  // Output out/a.jar gives out/.a.jar.zobr-XXXXXX, and a bare a.jar gives .a.jar.zobr-XXXXXX in
  // the working directory; mkstemp fills in the six X.
  _path = (slash == std::string::npos ? "" : dir) + "." + base + ".zobr-XXXXXX";
  if (_path.size() >= sizeof g_temporary) {
    *error = output + ": name too long";
    _path.clear();
    return false;
  }
  std::vector<char> name(_path.begin(), _path.end());
  name.push_back('\0');
  _fd = mkstemp(name.data());
  if (_fd < 0) {
    *error = dir + ": " + std::strerror(errno);
    _path.clear();
    return false;
  }
  _path = name.data();
  // The name is copied before the handlers are installed, since they read only this buffer; the
  // length check above left room for the final NUL.
  std::memcpy(g_temporary, _path.c_str(), _path.size() + 1);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, RemoveTemporaryAndExit);
  // mkstemp makes the file for its owner alone; the output gets the mode
  // any new file gets.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
  // 0644.
  umask(mask);
  fchmod(_fd, 0666 & ~mask);
  return true;
}

bool TemporaryOutput::Commit(const std::string& output, std::string* error) {
  const int closed = close(_fd);
  // The descriptor is given up even when close failed, so Abandon will not close it twice; _path
  // stays set until the rename succeeds, so Abandon can still remove the file.
  _fd = -1;
  if (closed != 0) {
    *error = output + ": " + std::strerror(errno);
    return false;
  }
  if (rename(_path.c_str(), output.c_str()) != 0) {
    *error = output + ": " + std::strerror(errno);
    return false;
  }
  g_temporary[0] = '\0';
  _path.clear();
  return true;
}

void TemporaryOutput::Abandon() {
  if (_fd >= 0) close(_fd);
  _fd = -1;
  if (!_path.empty()) unlink(_path.c_str());
  _path.clear();
  g_temporary[0] = '\0';
}

}  // namespace zobr::cli
