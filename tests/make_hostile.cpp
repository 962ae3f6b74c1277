// SPDX-License-Identifier: Apache-2.0
// Writes the hostile files and archives of tests/support/hostile.h, for
// measuring the library and the tools on them by hand:
//   zobr_make_hostile DIR
#include <cstdio>
#include <string>
#include <vector>

#include "hostile.h"

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zobr_make_hostile DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } files[] = {
      {"lines.class", AmplifiedTables(false, 0xFFFF, 16000)},
      {"lines1k.class", AmplifiedTables(false, 0xFFFF, 1000)},
      {"locals.class", AmplifiedTables(true, 0xFFFF, 45000)},
      {"nested10k.class", NestedCode(10000)},
      {"nested50k.class", NestedCode(50000)},
      {"dense1m.class", DenseClass(1 << 20)},
      {"densepool.class", DenseClass(3 * 0xFFFF)},
      // Listings thousands of times the file: 216 MB from 43 KB, 2.2 GB
      // from 70 KB (text; JSON about as much).
      {"listing600.class", RepeatedReferences(600, 20000)},
      {"listing6k.class", RepeatedReferences(6000, 20000)},
      // Archive trees whose shape costs a reader of nested archives: 1.1
      // million nested jars from 3.6 KB (shared) or 3 KB (deflated); 15
      // jars nested in a chain, each named with 65,000 bytes; a fat jar of
      // 40 jars of 5 MiB.
      {"fanout-shared.jar", FanOutJar(6, 10, true)},
      {"fanout-deflated.jar", FanOutJar(6, 10, false)},
      {"long-names.jar", LongNamedNesting(15, 65000, 4000)},
      {"fat.jar", FatJar(40, 5 << 20)},
  };
  for (const auto& f : files) {
    if (!Write(dir + "/" + f.name, f.bytes)) {
      std::perror((dir + "/" + f.name).c_str());
      return 1;
    }
  }
  return 0;
}
