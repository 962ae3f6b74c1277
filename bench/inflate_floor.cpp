// SPDX-License-Identifier: Apache-2.0
// The floors under `zobr name` over archives: every *.class entry of the
// archives given, inflated whole and thrown away, nothing parsed. Work is
// split as the tool splits it: each archive listed once, on one thread;
// then batches of 32 entries of one archive, taken by the threads in turn.
//
//   zobr_inflate_floor [-j N] [--libzip] ARCHIVE...
//
// By default the entries are read through the tool's own archive reader
// (tools/inputs/archive.h: one handle per archive shared by the threads, each
// entry's stored bytes copied out under its lock and inflated with zlib
// outside it), so that the tool and this floor differ only in what is done
// with the bytes. With --libzip they are read through libzip alone, as a
// program that links only libzip reads them: libzip inflates, and since its
// handle is not for two threads, each thread opens every archive it reads
// from once and keeps it open.
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive.h"

namespace {

struct Batch {
  size_t archive;
  std::vector<zobr::cli::ArchiveEntry> entries;
};

zip_t* OpenWithLibzip(const std::string& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive)
    std::fprintf(stderr, "zobr_inflate_floor: %s: cannot open (%d)\n", path.c_str(), error);
  return archive;
}

// One entry through libzip's own inflating; false when it fails.
bool ReadWithLibzip(zip_t* archive, zip_uint64_t index, std::vector<uint8_t>* buffer,
                    size_t* bytes) {
  zip_stat_t st;
  zip_file_t* file =
      zip_stat_index(archive, index, 0, &st) == 0 ? zip_fopen_index(archive, index, 0) : nullptr;
  if (!file) return false;
  buffer->resize(static_cast<size_t>(st.size) + 1);
  zip_int64_t got = 0, n;
  while ((n = zip_fread(file, buffer->data() + got, buffer->size() - got)) > 0) got += n;
  zip_fclose(file);
  *bytes += static_cast<size_t>(got);
  return n >= 0 && static_cast<zip_uint64_t>(got) == st.size;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  bool libzip = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-j") && i + 1 < argc)
      jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    else if (!std::strcmp(argv[i], "--libzip"))
      libzip = true;
    else
      paths.push_back(argv[i]);
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: zobr_inflate_floor [-j N] [--libzip] ARCHIVE...\n");
    return 2;
  }
  setenv("TZ", "UTC", 0);  // as the tool does: libzip converts every entry's time

  // The listing, on one thread, as the tool's walk lists an archive once.
  std::vector<std::shared_ptr<zobr::cli::Archive>> archives;
  std::vector<Batch> batches;
  for (size_t a = 0; a < paths.size(); ++a) {
    zobr::cli::ArchiveSource source;
    source.file = paths[a];
    source.budget = std::make_shared<zobr::cli::InflateBudget>();
    std::string error;
    std::shared_ptr<zobr::cli::Archive> archive = zobr::cli::Archive::Open(source, &error);
    if (!archive) {
      std::fprintf(stderr, "zobr_inflate_floor: %s: %s\n", paths[a].c_str(), error.c_str());
      return 1;
    }
    Batch batch{a, {}};
    for (const zobr::cli::ArchiveEntry& entry : archive->Entries()) {
      if (entry.isDirectory || !zobr::cli::IsClassName(entry.name)) continue;
      batch.entries.push_back(entry);
      if (batch.entries.size() == 32) {
        batches.push_back(batch);
        batch.entries.clear();
      }
    }
    if (!batch.entries.empty()) batches.push_back(batch);
    // Through libzip alone, each thread opens the archives itself.
    archives.push_back(libzip ? nullptr : archive);
  }

  std::atomic<size_t> next{0}, entries{0}, bytes{0}, failed{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < jobs; ++t) {
    threads.emplace_back([&] {
      std::map<size_t, zip_t*> open;  // --libzip: this thread's handles
      std::vector<uint8_t> buffer;
      size_t got = 0;
      for (size_t b; (b = next.fetch_add(1)) < batches.size();) {
        const Batch& batch = batches[b];
        zip_t* handle = nullptr;
        if (libzip) {
          auto it = open.find(batch.archive);
          if (it == open.end())
            it = open.emplace(batch.archive, OpenWithLibzip(paths[batch.archive])).first;
          handle = it->second;
          if (!handle) continue;
        }
        for (const zobr::cli::ArchiveEntry& entry : batch.entries) {
          std::string error;
          const bool ok = libzip ? ReadWithLibzip(handle, entry.index, &buffer, &got)
                                 : archives[batch.archive]->Read(entry, &buffer, &error);
          if (!libzip) got += buffer.size();
          if (!ok) ++failed;
          ++entries;
        }
      }
      for (auto& handle : open)
        if (handle.second) zip_discard(handle.second);
      bytes += got;
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::printf("inflated %zu entries, %zu bytes, %zu failed\n", entries.load(), bytes.load(),
              failed.load());
  return failed ? 1 : 0;
}
