// SPDX-License-Identifier: Apache-2.0
// Runs a shell command for tests that drive the zobr tool or the JDK's.
#pragma once

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

struct CommandResult {
  int status = -1;  // the exit status; -1 when the command did not exit
  std::string out;
  std::string err;
};

// Runs `command` with /bin/sh and collects both of its outputs.
inline CommandResult RunCommand(const std::string& command) {
  static int serial = 0;
  const char* base = std::getenv("TMPDIR");
  const std::string errPath = std::string(base && *base ? base : "/tmp") + "/zobr-test-err-" +
                              std::to_string(getpid()) + "-" + std::to_string(serial++);
  CommandResult result;
  FILE* pipe = popen((command + " 2>'" + errPath + "'").c_str(), "r");
  if (!pipe) return result;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errPath, std::ios::binary);
  result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  std::remove(errPath.c_str());
  return result;
}

// Quotes `text` for the shell.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The source and build trees: from the environment when it names them,
// otherwise as the build compiled them in.
inline std::string SourceDir() {
  const char* dir = std::getenv("ZOBR_SOURCE");
  if (dir && *dir) return dir;
#ifdef ZOBR_SOURCE_DIR
  return ZOBR_SOURCE_DIR;
#else
  return "";
#endif
}

inline std::string BinaryDir() {
  const char* dir = std::getenv("ZOBR_BINARY");
  if (dir && *dir) return dir;
#ifdef ZOBR_BINARY_DIR
  return ZOBR_BINARY_DIR;
#else
  return "";
#endif
}

// The zobr tool of this build, or empty when it was not built.
inline std::string ZobrTool() {
  const std::string binary = BinaryDir();
  if (binary.empty()) return "";
  const std::string tool = binary + "/tools/zobr";
  return access(tool.c_str(), X_OK) == 0 ? tool : "";
}
