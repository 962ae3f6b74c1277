// SPDX-License-Identifier: Apache-2.0
// The runtime-image reader against the JDK's own `jimage extract`: every
// resource of the installed JDK 17's and JDK 25's images (extracted by the
// corpus), and of images of java.base that jlink makes here, compressed by
// either of its plug-ins and in the other byte order, equals byte for byte
// the file jimage writes for it, read on several threads at once; and every
// class is found again by its binary name.
#include <gtest/gtest.h>

#ifdef ZOBR_NO_INPUTS
TEST(ImageCorpus, NeedsTheInputLayer) { GTEST_SKIP() << "built without the tool's input layer"; }
#else

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "corpus.h"
#include "fixture.h"
#include "jimage.h"

namespace {

namespace fs = std::filesystem;
using zobr::cli::Image;
using zobr::cli::ImageEntry;

void ExpectImageEqualsExtraction(const std::string& file, const std::string& dir) {
  std::string error;
  const auto image = Image::Open(file, &error);
  ASSERT_TRUE(image) << file << ": " << error;
  EXPECT_EQ(image->Problems(), std::vector<std::string>{});

  // Every file jimage wrote is an entry of that name, and the other way
  // round (the corpus's own dot-files aside).
  std::set<std::string> files, modules;
  for (const auto& f : fs::recursive_directory_iterator(dir)) {
    const std::string relative = f.path().lexically_relative(dir).string();
    if (relative[0] == '.') continue;
    if (f.is_regular_file()) files.insert("/" + relative);
    if (f.is_directory() && relative.find('/') == std::string::npos) modules.insert(relative);
  }
  std::set<std::string> names;
  size_t classes = 0;
  for (const ImageEntry& entry : image->Entries()) {
    names.insert(entry.name);
    classes += entry.IsClass();
  }
  std::vector<std::string> onlyFiles, onlyNames;
  std::set_difference(files.begin(), files.end(), names.begin(), names.end(),
                      std::back_inserter(onlyFiles));
  std::set_difference(names.begin(), names.end(), files.begin(), files.end(),
                      std::back_inserter(onlyNames));
  EXPECT_EQ(onlyFiles, std::vector<std::string>{}) << "extracted, but no entry";
  EXPECT_EQ(onlyNames, std::vector<std::string>{}) << "entries, but not extracted";
  EXPECT_EQ(std::set<std::string>(image->Modules().begin(), image->Modules().end()), modules);
  EXPECT_GT(classes, 6000u);

  // Their bytes, and every class by its binary name, on four threads.
  const std::vector<ImageEntry>& entries = image->Entries();
  const size_t step = CorpusStep();
  constexpr size_t kThreads = 4;
  std::vector<std::vector<std::string> > wrong(kThreads);
  std::vector<size_t> compared(kThreads, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<uint8_t> bytes;
      std::string reason;
      for (size_t i = t * step; i < entries.size(); i += kThreads * step) {
        const ImageEntry& entry = entries[i];
        if (!image->Read(entry, &bytes, &reason)) {
          wrong[t].push_back(entry.name + ": " + reason);
          continue;
        }
        if (bytes != ReadFile(dir + entry.name)) wrong[t].push_back(entry.name + ": other bytes");
        ++compared[t];
        if (!entry.IsClass() || entry.Path() == "module-info.class") continue;
        const std::string_view path = entry.Path();
        const ImageEntry* found = image->FindClass(path.substr(0, path.size() - 6));
        if (found != &entry)
          wrong[t].push_back(entry.name + ": by binary name " +
                             (found ? found->name : std::string("nothing")));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  size_t total = 0;
  for (size_t t = 0; t < kThreads; ++t) {
    total += compared[t];
    for (const std::string& w : wrong[t]) ADD_FAILURE() << w;
  }
  EXPECT_EQ(total, (entries.size() + step - 1) / step);
}

void ExpectShippedImageEqualsExtraction(const std::string& part) {
  const std::string home = CorpusJdkHome(part);
  if (home.empty()) GTEST_SKIP() << "no " << part << " in the corpus";
  ExpectImageEqualsExtraction(home + "/lib/modules", CorpusDir(part));
}

TEST(ImageCorpus, Jdk17ImageEqualsJimageExtract) { ExpectShippedImageEqualsExtraction("jdk17"); }
TEST(ImageCorpus, Jdk25ImageEqualsJimageExtract) { ExpectShippedImageEqualsExtraction("jdk25"); }

bool Run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  EXPECT_EQ(status, 0) << command;
  return status == 0;
}

// An image of java.base that the JDK of `part` links with `options`, and,
// when `extract`, what its jimage extracts of it: made in the build tree
// once, kept for later runs. Empty when the JDK is not there.
std::string MadeImage(const std::string& part, const std::string& name, const std::string& options,
                      bool extract) {
  const std::string home = CorpusJdkHome(part);
  if (home.empty()) return "";
  const std::string dir = std::string(ZOBR_BINARY_DIR) + "/jimage-made/" + name;
  if (!fs::exists(dir + "/.done")) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (!Run(home + "/bin/jlink --add-modules java.base " + options + " --output " + dir + "/jdk"))
      return "";
    if (extract &&
        !Run(home + "/bin/jimage extract --dir " + dir + "/out " + dir + "/jdk/lib/modules"))
      return "";
    std::ofstream(dir + "/.done");
  }
  return dir;
}

TEST(ImageCorpus, Jdk17ZipImageEqualsJimageExtract) {
  const std::string dir = MadeImage("jdk17", "jdk17-zip", "--compress=2", true);
  if (dir.empty()) GTEST_SKIP() << "no jdk17 in the corpus, or jlink failed";
  ExpectImageEqualsExtraction(dir + "/jdk/lib/modules", dir + "/out");
}

// JDK 17's jimage reads only its platform's order: the big-endian image
// is held to what it extracts of the same image in the other order.
TEST(ImageCorpus, Jdk17SharedStringsImagesOfBothOrdersEqualJimageExtract) {
  const std::string little = MadeImage("jdk17", "jdk17-compact-cp", "--compress=1", true);
  if (little.empty()) GTEST_SKIP() << "no jdk17 in the corpus, or jlink failed";
  ExpectImageEqualsExtraction(little + "/jdk/lib/modules", little + "/out");
  const std::string big =
      MadeImage("jdk17", "jdk17-compact-cp-big", "--compress=1 --endian big", false);
  ASSERT_FALSE(big.empty());
  std::string error;
  const auto image = Image::Open(big + "/jdk/lib/modules", &error);
  ASSERT_TRUE(image) << error;
  EXPECT_TRUE(image->BigEndian());
  ExpectImageEqualsExtraction(big + "/jdk/lib/modules", little + "/out");
}

TEST(ImageCorpus, Jdk25ZipImageEqualsJimageExtract) {
  const std::string dir = MadeImage("jdk25", "jdk25-zip", "--compress=zip-6", true);
  if (dir.empty()) GTEST_SKIP() << "no jdk25 in the corpus, or jlink failed";
  ExpectImageEqualsExtraction(dir + "/jdk/lib/modules", dir + "/out");
}

TEST(ImageCorpus, Jdk25SharedStringsImageEqualsJimageExtract) {
  const std::string dir = MadeImage("jdk25", "jdk25-compact-cp", "--compress=1", true);
  if (dir.empty()) GTEST_SKIP() << "no jdk25 in the corpus, or jlink failed";
  ExpectImageEqualsExtraction(dir + "/jdk/lib/modules", dir + "/out");
}

}  // namespace

#endif
