// SPDX-License-Identifier: Apache-2.0
// The runtime-image reader of the tool's input layer over images built here
// (tests/support/jimage_writer.h): what the JDK's own jimage extracts from
// them, both byte orders, the look-ups by name and by binary name, both
// compressions; images damaged in each way an image can lie; and the
// finding of the JDK as javap finds it.
#include <gtest/gtest.h>

#ifdef ZOBR_NO_INPUTS
// The tests build one small image in memory from Resources(), write it below the build tree, open
// it with the reader and hold the entries it lists and reads to that same resource list. For
// damaged images the built bytes are patched at places the builder recorded, before they are
// written out. The JDK finder is tested apart from this, with made-up homes and the process's own
// JAVA_HOME and PATH, which the fixture saves and puts back. Scratch directories have fixed names,
// so two runs in one build tree at the same time would delete each other's files. Without the
// input layer a single skipped test stands in for all of this.
TEST(Image, NeedsTheInputLayer) { GTEST_SKIP() << "built without the tool's input layer"; }
#else

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "jdk_home.h"
#include "jimage.h"
#include "jimage_writer.h"

namespace {

namespace fs = std::filesystem;
using zobr::cli::Image;
using zobr::cli::ImageEntry;
using Stored = ImageResource::Stored;

// A directory of this test's own in the build tree, made empty.
std::string Scratch(const std::string& name) {
  const fs::path dir = fs::path(ZOBR_BINARY_DIR) / "jimage-test" / name;
  // What an earlier run, or an earlier call with the same name, left there is deleted first, so
  // stale files cannot make a test pass.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

// The directory must exist already, as opening the stream does not make one. An empty vector
// leaves an empty file, which the "empty" damage case and the fake lib/modules rely on.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Golden(const std::string& name) {
  return ReadFile(std::string(ZOBR_SOURCE_DIR) + "/tests/golden/" + name);
}

// Two modules, resources at a module's top, in a package and below it, a
// base with dots in it, one without an extension; plain, zip and shared
// strings.
std::vector<ImageResource> Resources() {
  // The order is deliberately not the one the reader lists: Sample.class stands before
  // Sample$Inner.class and Zipped.class before README, so a reader that did not sort would fail.
  // The tests below hard-code what follows from this list, such as seven entries with app.data at
  // 4 to 6, and must change with it. The reader does not look into the class bytes for a name, so
  // Sample.class can serve as module-info.class too.
  return {
      {"/app.core/com/example/Sample.class", Golden("Sample.class"), Stored::kPlain},
      {"/app.core/com/example/Sample$Inner.class", Golden("Sample$Inner.class"),
       Stored::kSharedStrings},
      {"/app.core/com/example/deep/Shared.class", Golden("Sample.class"), Stored::kSharedStrings},
      {"/app.core/module-info.class", Golden("Sample.class"), Stored::kPlain},
      {"/app.data/META-INF/a.b.properties", {'k', '=', 'v', '\n'}, Stored::kZip},
      {"/app.data/com/example/data/Zipped.class", Golden("Sample$Inner.class"), Stored::kZip},
      {"/app.data/com/example/data/README", {'r', 'e', 'a', 'd'}, Stored::kPlain},
  };
}

std::unique_ptr<Image> OpenBytes(const std::string& name, const std::vector<uint8_t>& bytes,
                                 std::string* error) {
  // Each call deletes the file of the one before with the same name. The loops below declare the
  // image inside their body, so one is gone before the next is written.
  const std::string file = Scratch(name) + "/modules";
  WriteBytes(file, bytes);
  return Image::Open(file, error);
}

// Folds the result and the reason into one string, empty for success, so that a single comparison
// checks for success and prints the reason when there is none.
std::string ReadAll(const Image& image, const ImageEntry& entry, std::vector<uint8_t>* bytes) {
  std::string error;
  return image.Read(entry, bytes, &error) ? "" : error;
}

// Checks the builder rather than the reader: if the JDK's own tool extracts the resources
// unchanged, the images the other tests use have the real format and not just one that builder and
// reader agree on.
TEST(Image, TheJdksJimageExtractsWhatTheTestsBuild) {
  std::string error;
  zobr::cli::JdkHome home;
  // The empty first argument means no --system, so JAVA_HOME and then PATH decide. A home without
  // bin/jimage is a reason to skip, not to fail.
  if (!zobr::cli::FindJdkHome("", &home, &error) || !fs::exists(home.dir + "/bin/jimage"))
    GTEST_SKIP() << "no JDK with jimage: " << error;
  const std::string dir = Scratch("extracted");
  const std::string file = dir + "/modules";
  WriteBytes(file, BuildImage(Resources()).bytes);
  const std::string command =
      home.dir + "/bin/jimage extract --dir " + dir + "/out " + file + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  size_t files = 0;
  // The count catches a file too many, which the comparison by name below would not see.
  // Directories add nothing to it.
  for (const auto& f : fs::recursive_directory_iterator(dir + "/out")) files += f.is_regular_file();
  EXPECT_EQ(files, Resources().size());
  for (const ImageResource& r : Resources())
    EXPECT_EQ(ReadFile(dir + "/out" + r.name), r.bytes) << r.name;
}

TEST(Image, ReadsItsEntriesAndFindsThemInEitherByteOrder) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    std::string error;
    const auto image = OpenBytes("orders", BuildImage(Resources(), big).bytes, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->BigEndian(), big);
    EXPECT_TRUE(image->Problems().empty());
    EXPECT_EQ(image->Modules(), (std::vector<std::string>{"app.core", "app.data"}));
    std::vector<std::string> names;
    std::vector<uint8_t> bytes;
    for (const ImageEntry& entry : image->Entries()) {
      names.push_back(entry.name);
      EXPECT_EQ(ReadAll(*image, entry, &bytes), "") << entry.name;
      // An entry that matches no resource is passed over here without a comparison; the check of
      // the whole name list further down catches it.
      for (const ImageResource& r : Resources()) {
        if (r.name == entry.name) {
          EXPECT_EQ(bytes, r.bytes) << entry.name;
        }
      }
      // The addresses are compared, not the names: a look-up must return the very element of
      // Entries(), by full name as well as by module and path.
      EXPECT_EQ(image->FindName(entry.name), &entry);
      EXPECT_EQ(image->Find(entry.Module(), entry.Path()), &entry);
    }
    // By module, then by path, bytes compared ('$' before '.', 'M' before 'c').
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "/app.core/com/example/Sample$Inner.class", "/app.core/com/example/Sample.class",
                  "/app.core/com/example/deep/Shared.class", "/app.core/module-info.class",
                  "/app.data/META-INF/a.b.properties", "/app.data/com/example/data/README",
                  "/app.data/com/example/data/Zipped.class"}));
    // The range is half open: app.core has entries 0 to 3 and app.data 4, 5 and 6, hence {4, 7}.
    EXPECT_EQ(image->ModuleRange("app.data"), (std::pair<size_t, size_t>{4, 7}));
    // "app" begins both module names but is no module, so a search that compared prefixes would
    // fail here. No match gives the empty range {0, 0}.
    EXPECT_EQ(image->ModuleRange("app"), (std::pair<size_t, size_t>{0, 0}));
    EXPECT_TRUE(image->Entries()[6].IsClass());
    EXPECT_FALSE(image->Entries()[5].IsClass());
    EXPECT_EQ(zobr::cli::ImageDisplayPath(image->Entries()[0]),
              "jrt:/app.core/com/example/Sample$Inner.class");

    // An empty module searches them all. A dot in the binary name may stand for a package
    // separator or for the '$' of a nested class, so Sample.Inner must lead to Sample$Inner.class.
    // README exists as an entry but is no class, and so must not be found.
    struct Lookup {
      const char* binaryName;
      const char* module;
      const char* found;  // null: none
    } lookups[] = {
        {"com.example.Sample", "", "/app.core/com/example/Sample.class"},
        {"com/example/Sample", "", "/app.core/com/example/Sample.class"},
        {"com.example.Sample.Inner", "", "/app.core/com/example/Sample$Inner.class"},
        {"com.example.Sample$Inner", "", "/app.core/com/example/Sample$Inner.class"},
        {"com.example.deep.Shared", "", "/app.core/com/example/deep/Shared.class"},
        {"com.example.data.Zipped", "", "/app.data/com/example/data/Zipped.class"},
        {"com.example.data.Zipped", "app.data", "/app.data/com/example/data/Zipped.class"},
        {"com.example.data.Zipped", "app.core", nullptr},
        {"com.example.Missing", "", nullptr},
        {"module-info", "", nullptr},  // the unnamed package is in no module
        {"com.example.data.README", "", nullptr},
        {"", "", nullptr},
    };
    for (const Lookup& l : lookups) {
      const ImageEntry* entry = image->FindClass(l.binaryName, l.module);
      // A missing entry is turned into "(none)" on both sides, so a null is never read as a string
      // and a failure prints legibly.
      EXPECT_EQ(entry ? entry->name.c_str() : "(none)", std::string(l.found ? l.found : "(none)"))
          << l.binaryName << " in '" << l.module << "'";
    }
    // Directories are no entries; absent names land on slots too.
    for (const char* name : {"/modules/app.core", "/packages/com.example", "/modules",
                             "/app.core/com/example/Nope.class", "/app.core", ""})
      EXPECT_EQ(image->FindName(name), nullptr) << name;
  }
}

// One way an image lies, and what must come of it: Open refuses it with
// `refused`, or opens it, reports `problem`, and leaves out `lost` (or
// fails to read it with `readError`), every other entry read as built.
struct Damage {
  const char* what;
  // Patches the built image in place, before it is written to disk.
  std::function<void(BuiltImage*)> damage;
  // This and the texts below are compared as beginnings, because the rest of a message may hold a
  // slot number or a size that depends on the build. When this is set, the fields after it are not
  // looked at; null means that the image must open.
  const char* refused;
  // Null means that opening must report no problem at all.
  const char* problem;
  // Null together with a problem means that the damage is reported but each resource is still
  // listed and read.
  const char* lost;
  // The damage must stay unnoticed until the entry is read, so these cases leave the problem null.
  const char* readError;
};

// Overwrites a resource's location in the space it already has, since a longer one would run into
// its neighbour. The rest is filled with zeros, and as a zero byte ends a location, nothing of the
// old attributes is left to be read. A stream that does not fit fails the test and leaves the
// image as it was.
void Rewrite(BuiltImage* image, const std::string& name, std::vector<uint8_t> stream) {
  ASSERT_LE(stream.size(), image->locationSize.at(name)) << name;
  stream.resize(image->locationSize.at(name), 0);
  std::copy(stream.begin(), stream.end(), image->bytes.begin() + image->location.at(name));
}

const char* const kVictim = "/app.core/com/example/Sample.class";
// Its content has to be the last in the built file: one case cuts the file five bytes into it and
// expects no other resource to be lost.
const char* const kZipped = "/app.data/com/example/data/Zipped.class";
const char* const kShared = "/app.core/com/example/deep/Shared.class";

std::vector<Damage> Damages() {
  // Overwrites a four-byte field of the image header. The version at 4 has its major number in the
  // upper half, so 0x00020000 is 2.0. At 16 stands the table length: 0x10000000 slots, at four
  // bytes each in both the redirect and the offset table, claim 2 GiB.
  auto header = [](size_t at, uint32_t v) { return [=](BuiltImage* i) { i->PutU4(at, v); }; };
  // A field of a compressed resource's header (at 4: the body's size, at
  // 12: the size it decompresses to), 8 bytes in the image's order.
  auto compressedField = [](const std::string& name, size_t field, int64_t delta) {
    return [=](BuiltImage* i) {
      const size_t at = i->content.at(name) + field;
      // The eight bytes are handled as two halves of four, and the byte order decides which comes
      // first: the low half is at field + 4 in a big-endian image and at field in a little-endian
      // one.
      const size_t low = i->bigEndian ? at + 4 : at, high = i->bigEndian ? at : at + 4;
      // The halves are joined before adding so that a carry passes between them. A negative delta
      // works because unsigned sums wrap: -1 becomes 2^64 - 1, and 1000 plus that is 999.
      const uint64_t v = (uint64_t{i->U4(high)} << 32 | i->U4(low)) + static_cast<uint64_t>(delta);
      i->PutU4(low, static_cast<uint32_t>(v));
      i->PutU4(high, static_cast<uint32_t>(v >> 32));
    };
  };
  // The cases come in three groups: images that Open refuses, images that open with a problem
  // reported, and images whose damage shows when an entry is read. For the last group the offsets
  // count from the start of a resource's 29-byte compressed header. At 20 it holds the string
  // offset of the decompressor's name, so pointing it at "app.data" makes an unknown one without
  // adding a string.
  return {
      {"empty", [](BuiltImage* i) { i->bytes.clear(); }, "empty file", nullptr, nullptr, nullptr},
      {"a class file", [](BuiltImage* i) { i->bytes = Golden("Sample.class"); },
       "not an image file", nullptr, nullptr, nullptr},
      {"a header cut short", [](BuiltImage* i) { i->bytes.resize(20); },
       "damaged image (truncated: 20 bytes, its header takes 28)", nullptr, nullptr, nullptr},
      {"version 2.0", header(4, 0x00020000), "unsupported image version 2.0", nullptr, nullptr,
       nullptr},
      {"a header claiming a longer table", header(16, 0x10000000),
       "damaged image (its header claims an index of", nullptr, nullptr, nullptr},
      {"a header claiming a longer string table", header(24, 0x7FFFFFFF),
       "damaged image (its header claims an index of", nullptr, nullptr, nullptr},
      {"an index cut short", [](BuiltImage* i) { i->bytes.resize(i->stringsAt + 3); },
       "damaged image (its header claims an index of", nullptr, nullptr, nullptr},
      {"the resources cut short",
       [](BuiltImage* i) { i->bytes.resize(i->content.at(kZipped) + 5); }, nullptr,
       "damaged image (stored bytes lie past the end of the file: ", kZipped, nullptr},
      {"a slot pointing past the attribute area",
       [](BuiltImage* i) {
         // Valid offsets are below the size of the attribute area; this one points three bytes
         // past its end.
         i->PutU4(i->offsetsAt + 4 * i->slot.at(kVictim), i->locationsSize + 3);
       },
       nullptr, "damaged image (a slot's location lies outside the attribute area: slot ", kVictim,
       nullptr},
      {"a location of an unknown kind",
       [](BuiltImage* i) {
         // An attribute starts with a byte holding its kind times 8 plus the number of value bytes
         // less one. 9 << 3 is therefore kind 9 with one value byte, here 1, and the 0 ends the
         // location.
         Rewrite(i, kVictim, {9 << 3, 1, 0});
       },
       nullptr, "damaged image (a location holds an attribute of unknown kind: slot ", kVictim,
       nullptr},
      {"a location holding a kind twice",
       [](BuiltImage* i) {
         Rewrite(i, kVictim, {3 << 3, 1, 3 << 3, 1, 0});
       },
       nullptr, "damaged image (a location holds an attribute twice: slot ", kVictim, nullptr},
      {"a name's string past the string table",
       [](BuiltImage* i) {
         // 3 << 3 | 3 is kind 3, the base name, with four value bytes, giving the string offset
         // 0xFFFFFFFF.
         Rewrite(i, kVictim, {3 << 3 | 3, 0xFF, 0xFF, 0xFF, 0xFF, 0});
       },
       nullptr, "damaged image (a string offset lies past the string table: slot ", kVictim,
       nullptr},
      {"a last location without its end",
       [](BuiltImage* i) { i->bytes[i->stringsAt - 1] = 1 << 3; }, nullptr,
       "damaged image (a location runs past the attribute area: slot ", nullptr, nullptr},
      {"a name whose string has no end",
       [](BuiltImage* i) {
         // The victim's base becomes the table's last string, unterminated.
         const uint32_t at = i->stringsSize - 1;
         // The table's last byte is the zero that ends its last string. With 'x' there, an offset
         // to it still lies inside the table, so the check of the offset passes and the search for
         // the end has to fail.
         i->bytes[i->stringsAt + at] = 'x';
         // Attribute values go most significant byte first in images of both byte orders, so this
         // needs no case for the big-endian one.
         Rewrite(i, kVictim,
                 {3 << 3 | 3, static_cast<uint8_t>(at >> 24), static_cast<uint8_t>(at >> 16),
                  static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at), 0});
       },
       nullptr,
       "damaged image (a string runs past the string table without its terminating zero: slot ",
       kVictim, nullptr},
      {"stored bytes past the end of the file",
       [](BuiltImage* i) {
         const uint32_t module = i->string.at("app.core"), base = i->string.at("Sample");
         // Each value here gets the width its first byte states: two bytes for the module and base
         // offsets, which must therefore stay below 65536, four for the content offset and one for
         // the size. Parent and extension are left out, so the name in the report shrinks to
         // /app.core/Sample. The content offset 0xFFFFFFF0 plus the size 9 is still below 2^32, so
         // the claim lies past the file without wrapping in 32 bits.
         Rewrite(i, kVictim,
                 {1 << 3 | 1, static_cast<uint8_t>(module >> 8), static_cast<uint8_t>(module),
                  3 << 3 | 1, static_cast<uint8_t>(base >> 8), static_cast<uint8_t>(base),
                  5 << 3 | 3, 0xFF, 0xFF, 0xFF, 0xF0, 7 << 3, 9, 0});
       },
       nullptr, "damaged image (stored bytes lie past the end of the file: /app.core/Sample",
       kVictim, nullptr},
      {"a redirect entry outside the table",
       [](BuiltImage* i) {
         // A negative redirect entry v names the slot -1 - v directly: -100001 stands for slot
         // 100000, far outside this small table. The entry is still listed, so nothing counts as
         // lost.
         i->PutU4(i->redirectAt + 4 * i->Bucket(kVictim), static_cast<uint32_t>(-1 - 100000));
       },
       nullptr, "damaged image (a redirect entry points outside the table: entry ", nullptr,
       nullptr},
      {"a redirect entry to another slot",
       [](BuiltImage* i) {
         // The next slot, going back to 0 after the last, is inside the table, so a range check
         // alone cannot tell. If the victim is in slot 5, the entry becomes -7, which leads to
         // slot 6.
         const uint32_t other = (i->slot.at(kVictim) + 1) % i->tableLength;
         i->PutU4(i->redirectAt + 4 * i->Bucket(kVictim), static_cast<uint32_t>(-1 - other));
       },
       nullptr, "damaged image (the redirect table does not lead to an entry: ", nullptr, nullptr},
      {"zip bytes claiming to inflate to more", compressedField(kZipped, 12, 1), nullptr, nullptr,
       nullptr, "damaged entry (inflates to "},
      {"zip bytes claiming to inflate to less", compressedField(kZipped, 12, -1), nullptr, nullptr,
       nullptr, "damaged entry (inflates to more than the "},
      {"a compressed header claiming a longer body", compressedField(kZipped, 4, 1), nullptr,
       nullptr, nullptr, "damaged entry (its compressed header claims "},
      {"shared strings claiming to expand to more", compressedField(kShared, 12, 5), nullptr,
       nullptr, nullptr, "damaged entry (string sharing: expands to "},
      {"shared strings claiming to expand to less", compressedField(kShared, 12, -5), nullptr,
       nullptr, nullptr, "damaged entry (string sharing: expands to more than its stated "},
      {"a zip bomb's claim", compressedField(kZipped, 12, int64_t{1} << 30), nullptr, nullptr,
       nullptr, "refused: decompresses "},
      {"an unknown decompressor",
       [](BuiltImage* i) { i->PutU4(i->content.at(kZipped) + 20, i->string.at("app.data")); },
       nullptr, nullptr, nullptr, "refused: compressed by an unknown plug-in (app.data)"},
      {"zip bytes damaged",
       [](BuiltImage* i) { i->bytes[i->content.at(kZipped) + 29 + 5] ^= 0x55; }, nullptr, nullptr,
       nullptr, "damaged entry ("},
  };
}

TEST(Image, DamagedImagesGiveOneReasonAndTheRestIsRead) {
  for (bool big : {false, true}) {
    for (const Damage& d : Damages()) {
      SCOPED_TRACE(std::string(d.what) + (big ? ", big-endian" : ", little-endian"));
      // Built afresh for each case, as the damage changes the image in place.
      BuiltImage built = BuildImage(Resources(), big);
      d.damage(&built);
      std::string error;
      const auto image = OpenBytes("damaged", built.bytes, &error);
      if (d.refused) {
        EXPECT_FALSE(image);
        EXPECT_EQ(error.compare(0, std::strlen(d.refused), d.refused), 0) << error;
        continue;
      }
      ASSERT_TRUE(image) << error;
      if (d.problem) {
        // Has to stop the test on failure, because the message below takes the first problem.
        ASSERT_EQ(image->Problems().size() >= 1, true);
        // One damage may lead to several reports, so the expected line can stand anywhere among
        // them.
        bool reported = false;
        for (const std::string& line : image->Problems())
          reported |= line.compare(0, std::strlen(d.problem), d.problem) == 0;
        EXPECT_TRUE(reported) << image->Problems()[0];
      } else {
        EXPECT_EQ(image->Problems(), std::vector<std::string>{});
      }
      size_t read = 0;
      std::vector<uint8_t> bytes;
      for (const ImageResource& r : Resources()) {
        // Searched for in the list and not with FindName, since some cases break the redirect
        // table that look-ups by name go through.
        const ImageEntry* entry = nullptr;
        for (const ImageEntry& e : image->Entries())
          if (e.name == r.name) entry = &e;
        if (d.lost && r.name == d.lost) {
          EXPECT_EQ(entry, nullptr) << r.name << " listed";
          continue;
        }
        ASSERT_TRUE(entry) << r.name << " not listed";
        const std::string reason = ReadAll(*image, *entry, &bytes);
        // The expected error excuses a failed read of these two resources alone; the same error
        // from another one fails below. The entry is left out of the count, which is checked after
        // the loop.
        if (d.readError && (r.name == kZipped || r.name == kShared) &&
            reason.compare(0, std::strlen(d.readError), d.readError) == 0)
          continue;
        EXPECT_EQ(reason, "") << r.name;
        EXPECT_EQ(bytes, r.bytes) << r.name;
        ++read;
      }
      // One resource lost or unreadable at most.
      EXPECT_GE(read, Resources().size() - 1);
      if (d.readError) {
        // Exactly six of the seven must be read. Seven would mean that the damaged entry passed as
        // sound, five that the damage reached a second one.
        EXPECT_EQ(read, Resources().size() - 1) << "no read failed";
      }
    }
  }
}

// Fake JDK homes: a bin/java (a script) and a lib/modules (empty) each,
// and a directory of links to one's java, as Debian's alternatives make.
class JdkHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _root = Scratch("jdk-home");
    for (const char* jdk : {"/jdk-a", "/jdk-b"}) {
      fs::create_directories(_root + jdk + "/bin");
      fs::create_directories(_root + jdk + "/lib");
      WriteBytes(_root + jdk + "/bin/java", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
      chmod((_root + jdk + "/bin/java").c_str(), 0755);
      // An empty file will do, because the finder is asked for the path and the image is never
      // opened here.
      WriteBytes(_root + jdk + "/lib/modules", {});
    }
    // Serves two cases: a directory on PATH that has no java, and a JDK home that has no
    // lib/modules.
    fs::create_directories(_root + "/old/bin");
    fs::create_directories(_root + "/alternatives");
    fs::create_directories(_root + "/usr-bin");
    fs::create_symlink(_root + "/jdk-b/bin/java", _root + "/alternatives/java");
    // A relative target counts from the link's own directory, so this leads to alternatives/java
    // and from there to jdk-b/bin/java. Both links must be followed to arrive at jdk-b as the
    // home.
    fs::create_symlink("../alternatives/java", _root + "/usr-bin/java");
    WriteBytes(_root + "/plain-file", {});
    for (const char* name : {"JAVA_HOME", "PATH"}) {
      // The value is copied into a string at once, as the pointer may not outlive the next setenv.
      // The flag keeps a variable that was unset apart from one that was empty, so TearDown can
      // restore either.
      const char* value = std::getenv(name);
      _saved.push_back({name, value ? value : "", value != nullptr});
    }
  }
  void TearDown() override {
    for (const auto& s : _saved) {
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
  }
  // Null removes the variable, which is not the same as setting it to an empty string.
  static void Set(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::string _root;
  std::vector<Saved> _saved;
};

TEST_F(JdkHomeTest, FindsTheJdkAsJavapDoes) {
  // The marker stands for a JAVA_HOME that is not set, as an empty string in the table means one
  // that is set but empty. Both must fall through to PATH.
  const std::string r = _root, unset = "(unset)";
  // Where several sources are given, the expected one leads to jdk-a and the later ones to jdk-b,
  // so the result shows which was taken. A source that is given but wrong must end the search: the
  // JAVA_HOME that is a file fails although PATH has a usable java.
  struct Case {
    const char* what;
    std::string system, javaHome, path;
    std::string image;  // empty: an error that starts with `error`
    std::string error;
  } cases[] = {
      {"--system first", r + "/jdk-a", r + "/jdk-b", r + "/usr-bin", r + "/jdk-a/lib/modules", ""},
      {"then JAVA_HOME", "", r + "/jdk-a", r + "/usr-bin", r + "/jdk-a/lib/modules", ""},
      {"then the java on PATH, links followed", "", "", "/nonexistent:" + r + "/usr-bin",
       r + "/jdk-b/lib/modules", ""},
      {"JAVA_HOME unset", "", unset, r + "/usr-bin", r + "/jdk-b/lib/modules", ""},
      {"no java anywhere", "", unset, r + "/old/bin:/nonexistent", "",
       "no JDK found: no --system given, JAVA_HOME is not set and no java is on PATH"},
      {"a --system that does not exist", r + "/nope", unset, "", "",
       "the JDK of --system, " + r + "/nope: No such file or directory"},
      {"a JAVA_HOME that is a file", "", r + "/plain-file", r + "/usr-bin", "",
       "the JDK of JAVA_HOME, " + r + "/plain-file: not a directory"},
      {"a JDK without lib/modules", r + "/old", unset, "", "",
       "the JDK of --system, " + r + "/old, has no runtime image lib/modules"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set("JAVA_HOME", c.javaHome == unset ? nullptr : c.javaHome.c_str());
    Set("PATH", c.path.c_str());
    std::string image, error;
    const bool found = zobr::cli::FindSystemImage(c.system, &image, &error);
    if (!c.image.empty()) {
      EXPECT_TRUE(found) << error;
      EXPECT_EQ(image, c.image);
    } else {
      EXPECT_FALSE(found) << image;
      EXPECT_EQ(error.compare(0, c.error.size(), c.error), 0) << error;
    }
  }
  // Where it came from, for messages.
  Set("JAVA_HOME", nullptr);
  // The loop leaves its last case's values behind, so both variables are set again. The source
  // must name the link as found on PATH, while the directory is the home behind the links.
  Set("PATH", (r + "/usr-bin").c_str());
  zobr::cli::JdkHome home;
  std::string error;
  ASSERT_TRUE(zobr::cli::FindJdkHome("", &home, &error)) << error;
  EXPECT_EQ(home.dir, r + "/jdk-b");
  EXPECT_EQ(home.source, "the java on PATH (" + r + "/usr-bin/java)");
}

}  // namespace

#endif
