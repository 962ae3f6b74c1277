// SPDX-License-Identifier: Apache-2.0
// zobr_name_floor: what `zobr name -j N DIR` cannot do without, and nothing
// else: the same walk of the directory (readdir, class files sorted by
// path), then on N threads the system calls that reading each file takes,
// each file's bytes read into a buffer the thread reuses. Nothing is parsed
// or printed. scripts/bench-name.sh times it beside `zobr name`.
//
//   zobr_name_floor [-j N] [--calls floor|extract|tool] DIR
//
// --calls floor (the default): open, fstat, read, close. extract: a stat
// before them, as ExtractClassName makes. tool: two stats before them, as
// `zobr name` makes for a class file (its own check of the path, then
// ExtractClassName's).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

bool IsClassName(const char* name) {
  const size_t n = std::strlen(name);
  return n > 6 && std::strcmp(name + n - 6, ".class") == 0;
}

void Walk(const std::string& dir, std::vector<std::string>* files) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> subdirs;
  while (const dirent* entry = readdir(d)) {
    if (entry->d_name[0] == '.' &&
        (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0)))
      continue;
    if (entry->d_type == DT_DIR)
      subdirs.push_back(dir + "/" + entry->d_name);
    else if (entry->d_type == DT_REG && IsClassName(entry->d_name))
      files->push_back(dir + "/" + entry->d_name);
  }
  closedir(d);
  for (const std::string& sub : subdirs) Walk(sub, files);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  int stats = 0;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-j" && i + 1 < argc) {
      jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else if (arg == "--calls" && i + 1 < argc) {
      const std::string calls = argv[++i];
      stats = calls == "tool" ? 2 : calls == "extract" ? 1 : 0;
    } else {
      dir = arg;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: zobr_name_floor [-j N] [--calls floor|extract|tool] DIR\n");
    return 2;
  }
  std::vector<std::string> files;
  Walk(dir, &files);
  std::sort(files.begin(), files.end());
  std::atomic<size_t> next{0};
  std::atomic<size_t> read{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < jobs; ++t) {
    threads.emplace_back([&] {
      std::vector<char> buffer(1 << 16);
      size_t mine = 0;
      for (;;) {
        const size_t begin = next.fetch_add(16);
        if (begin >= files.size()) break;
        for (size_t i = begin; i < std::min(files.size(), begin + 16); ++i) {
          struct stat info;
          bool ok = true;
          for (int s = 0; s < stats; ++s) ok = ok && stat(files[i].c_str(), &info) == 0;
          const int fd = ok ? open(files[i].c_str(), O_RDONLY | O_NONBLOCK) : -1;
          if (fd < 0) continue;
          if (fstat(fd, &info) == 0) {
            const size_t size = static_cast<size_t>(info.st_size);
            if (size > buffer.size()) buffer.resize(size);
            mine += ::read(fd, buffer.data(), size) == static_cast<ssize_t>(size);
          }
          close(fd);
        }
      }
      read += mine;
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::printf("%zu of %zu files read\n", read.load(), files.size());
  return read == files.size() ? 0 : 1;
}
