// SPDX-License-Identifier: Apache-2.0
// The image target's seeds, built by the tests' image writer.
#include "jimage_target.h"
#include "jimage_writer.h"
#include "malformed_cases.h"

std::vector<std::vector<uint8_t>> JimageSeeds() {
  const std::vector<uint8_t> rich = MakeRichClass().bytes;
  using Stored = ImageResource::Stored;
  const std::vector<ImageResource> resources = {
      {"/a.b/a/b/Rich.class", rich, Stored::kPlain},
      {"/a.b/a/b/c/Shared.class", rich, Stored::kSharedStrings},
      {"/a.b/module-info.class", {0xCA, 0xFE, 0xBA, 0xBE}, Stored::kPlain},
      {"/c/META-INF/x.y.properties", {'k', '=', 'v', '\n'}, Stored::kZip},
      {"/c/d/Zipped.class", rich, Stored::kZip},
  };
  std::vector<std::vector<uint8_t>> seeds;
  for (bool big : {false, true}) seeds.push_back(BuildImage(resources, big).bytes);
  // Names short enough for a string to hold them in place, whose views
  // move with it.
  seeds.push_back(BuildImage({{"/a/B.class", rich, Stored::kPlain},
                              {"/a/c/D", {'d'}, Stored::kPlain},
                              {"/b/E.class", rich, Stored::kZip}})
                      .bytes);
  return seeds;
}
