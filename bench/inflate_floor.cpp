// The floor under `zobr name` over archives: every *.class entry of the
// archives given, inflated whole through libzip and thrown away, nothing
// parsed. Work is split as the tool splits it (batches of 32 entries of one
// archive, each thread keeping its own handle on the archive it read last),
// so that the two differ only in what is done with the bytes.
//
//   zobr_inflate_floor [-j N] ARCHIVE...
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Batch {
  size_t archive;
  std::vector<zip_uint64_t> entries;
};

zip_t* Open(const std::string& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive)
    std::fprintf(stderr, "zobr_inflate_floor: %s: cannot open (%d)\n", path.c_str(), error);
  return archive;
}

bool IsClass(const char* name) {
  const size_t n = std::strlen(name);
  return n > 6 && std::strcmp(name + n - 6, ".class") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> archives;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-j") && i + 1 < argc)
      jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    else
      archives.push_back(argv[i]);
  }
  if (archives.empty()) {
    std::fprintf(stderr, "usage: zobr_inflate_floor [-j N] ARCHIVE...\n");
    return 2;
  }
  // The listing, on one thread, as the tool's walk lists an archive once.
  setenv("TZ", "UTC", 0);  // as the tool does: libzip converts every entry's time
  std::vector<Batch> batches;
  for (size_t a = 0; a < archives.size(); ++a) {
    zip_t* archive = Open(archives[a]);
    if (!archive) return 1;
    Batch batch{a, {}};
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      if (!name || !IsClass(name)) continue;
      batch.entries.push_back(static_cast<zip_uint64_t>(i));
      if (batch.entries.size() == 32) {
        batches.push_back(batch);
        batch.entries.clear();
      }
    }
    if (!batch.entries.empty()) batches.push_back(batch);
    zip_discard(archive);
  }

  std::atomic<size_t> next{0}, entries{0}, bytes{0}, failed{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < jobs; ++t) {
    threads.emplace_back([&] {
      size_t openIndex = SIZE_MAX;
      zip_t* archive = nullptr;
      std::vector<uint8_t> buffer;
      for (size_t b; (b = next.fetch_add(1)) < batches.size();) {
        const Batch& batch = batches[b];
        if (batch.archive != openIndex) {
          if (archive) zip_discard(archive);
          archive = Open(archives[batch.archive]);
          openIndex = batch.archive;
        }
        if (!archive) continue;
        for (zip_uint64_t index : batch.entries) {
          zip_stat_t st;
          zip_file_t* file = zip_stat_index(archive, index, 0, &st) == 0
                                 ? zip_fopen_index(archive, index, 0)
                                 : nullptr;
          if (!file) {
            ++failed;
            continue;
          }
          buffer.resize(static_cast<size_t>(st.size) + 1);
          zip_int64_t got = 0, n;
          while ((n = zip_fread(file, buffer.data() + got, buffer.size() - got)) > 0) got += n;
          zip_fclose(file);
          if (n < 0 || static_cast<zip_uint64_t>(got) != st.size) ++failed;
          ++entries;
          bytes += static_cast<size_t>(got);
        }
      }
      if (archive) zip_discard(archive);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::printf("inflated %zu entries, %zu bytes, %zu failed\n", entries.load(), bytes.load(),
              failed.load());
  return failed ? 1 : 0;
}
