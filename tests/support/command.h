// SPDX-License-Identifier: Apache-2.0
// Runs a shell command for tests that drive the zobr tool or the JDK's.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// The peak resident memory of one run of a program (itself and anything it
// started) in `dir`, its output thrown away; status -1 when it did not exit.
// Measured by the kernel for that process alone, so that runs beside it do
// not count.
struct MeasuredRun {
  int status = -1;
  uint64_t peak = 0;
};

inline MeasuredRun RunMeasured(const std::string& tool, const std::string& dir,
                               const std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  MeasuredRun run;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(dir.c_str()) != 0) _exit(127);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  return run;
}
