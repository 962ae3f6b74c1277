// SPDX-License-Identifier: Apache-2.0
// Writes the fuzzers' seed corpora: the malformed cases and the rich class
// of tests/support/malformed_cases.h, and every class file whose path is
// read from standard input (one a line), into DIR/fuzz_parse,
// DIR/fuzz_name (with a buffer-size byte in front) and DIR/fuzz_roundtrip;
// and from those class files the code arrays, descriptors and Signature
// texts of a few members each into DIR/fuzz_decode; and small runtime
// images into DIR/fuzz_jimage.
//
//   find corpus -name '*.class' | zobr_fuzz_seeds DIR
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "fixture.h"
#include "jimage_target.h"
#include "malformed_cases.h"
#include "targets.h"

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: find ... -name '*.class' | %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  mkdir(dir.c_str(), 0777);
  for (const FuzzTarget& target : kFuzzTargets) mkdir((dir + "/" + target.name).c_str(), 0777);

  int written = 0;
  bool ok = true;
  // The name target reads the buffer size from its first byte: 11 + byte % 64.
  auto seed = [&](const std::vector<uint8_t>& bytes, int32_t bufferSize) {
    const std::string file = "/seed-" + std::to_string(written++);
    ok &= Write(dir + "/fuzz_parse" + file, bytes);
    ok &= Write(dir + "/fuzz_roundtrip" + file, bytes);
    ok &= Write(dir + "/fuzz_name" + file,
                NameInput(static_cast<uint8_t>((bufferSize - 11) % 64), bytes));
  };
  for (const MalformedCase& c : MalformedCases()) seed(c.bytes, c.bufferSize);
  seed(MakeRichClass().bytes, 74);
  int classes = 0;
  for (std::string path; std::getline(std::cin, path);) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    if (bytes.empty()) continue;
    seed(bytes, 74);
    for (const std::vector<uint8_t>& input : DecodeCodeSeeds(bytes))
      ok &= Write(dir + "/fuzz_decode/seed-" + std::to_string(written++), input);
    ++classes;
  }
  mkdir((dir + "/fuzz_jimage").c_str(), 0777);
  int images = 0;
  for (const std::vector<uint8_t>& image : JimageSeeds())
    ok &= Write(dir + "/fuzz_jimage/seed-" + std::to_string(images++), image);
  std::printf("zobr_fuzz_seeds: %d seeds (%d class files), %d images in %s\n", written, classes,
              images, dir.c_str());
  return ok ? 0 : 1;
}
