// SPDX-License-Identifier: Apache-2.0
// Runtime images through the commands, on images built here
// (support/jimage_writer.h) and a JDK home made around one: an image as an
// operand, the places in it (modules!/m/, jrt:/m/p/), classes named by
// their binary names and found as javap finds them (the file first, then
// the class path, then the JDK's image), each way of not finding one, a
// damaged image's lines, and zobr classpath over an image's modules.
#include <gtest/gtest.h>

#ifdef ZOBR_NO_INPUTS
TEST(ImageCli, NeedsTheInputLayer) { GTEST_SKIP() << "built without the tool's input layer"; }
#else

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "command.h"
#include "fixture.h"
#include "jimage_writer.h"
#include "zip_builder.h"

namespace {

using Stored = ImageResource::Stored;

// A class file of that name and nothing else.
std::vector<uint8_t> Class(const std::string& name) { return ClassFixture::Named(name).Bytes(); }

// Three modules, one named as another's start (its classes come first by
// path, '.' before '/'); classes plain, zip-compressed and string-shared,
// a nested one, a module descriptor, and resources that are no classes.
std::vector<ImageResource> Resources() {
  return {
      {"/app.core/com/example/Sample.class", Class("com/example/Sample"), Stored::kPlain},
      {"/app.core/com/example/Sample$Inner.class", Class("com/example/Sample$Inner"),
       Stored::kSharedStrings},
      {"/app.core/com/example/deep/Shared.class", Class("com/example/deep/Shared"),
       Stored::kSharedStrings},
      {"/app.core/module-info.class", Class("module-info"), Stored::kPlain},
      {"/app.core.extra/com/example/extra/Extra.class", Class("com/example/extra/Extra"),
       Stored::kZip},
      {"/app.data/META-INF/a.properties", {'k', '=', 'v', '\n'}, Stored::kZip},
      {"/app.data/com/example/data/README", {'r', 'e', 'a', 'd'}, Stored::kPlain},
      {"/app.data/com/example/data/Zipped.class", Class("com/example/data/Zipped"), Stored::kZip},
  };
}

// Every class of the image, as `name -l` lists them: in the order of
// their paths.
const char kAllClasses[] =
    "jrt:/app.core.extra/com/example/extra/Extra.class\tcom/example/extra/Extra\n"
    "jrt:/app.core/com/example/Sample$Inner.class\tcom/example/Sample$Inner\n"
    "jrt:/app.core/com/example/Sample.class\tcom/example/Sample\n"
    "jrt:/app.core/com/example/deep/Shared.class\tcom/example/deep/Shared\n"
    "jrt:/app.core/module-info.class\tmodule-info\n"
    "jrt:/app.data/com/example/data/Zipped.class\tcom/example/data/Zipped\n";

class ImageCli : public testing::Test {
 protected:
  void SetUp() override {
    tool = ZobrTool();
    if (tool.empty()) GTEST_SKIP() << "*** the zobr tool was not built ***";
    const char* base = std::getenv("TMPDIR");
    dir = std::string(base && *base ? base : "/tmp") + "/zobr-image-cli-" +
          std::to_string(getpid()) + "-" +
          testing::UnitTest::GetInstance()->current_test_info()->name();
    RunCommand("rm -rf " + ShellQuote(dir) + " && mkdir -p " + ShellQuote(dir) + "/jdk/lib " +
               ShellQuote(dir) + "/cp/com/example");
    built = BuildImage(Resources());
    WriteFile(dir + "/jdk/lib/modules", built.bytes);
  }
  void TearDown() override {
    if (!dir.empty()) RunCommand("rm -rf " + ShellQuote(dir));
  }
  CommandResult Zobr(const std::string& args, const std::string& env = "") {
    return RunCommand("cd " + ShellQuote(dir) + " && " + env + ShellQuote(tool) + " " + args);
  }
  // A JDK home at `home` whose image is `image`.
  void MakeJdk(const std::string& home, const std::vector<uint8_t>& image) {
    RunCommand("mkdir -p " + ShellQuote(dir + "/" + home + "/lib"));
    WriteFile(dir + "/" + home + "/lib/modules", image);
  }
  std::string tool, dir;
  BuiltImage built;
};

struct Case {
  const char* args;
  const char* out;
  const char* err = "";  // when set, the exit status is 1
  const char* env = "";
};

TEST_F(ImageCli, AnImageAndThePlacesInItStandForTheirClasses) {
  const Case cases[] = {
      {"name -l jdk/lib/modules", kAllClasses},
      {"name -l --system jdk jrt:/", kAllClasses},
      {"name -l 'jdk/lib/modules!/'", kAllClasses},
      {"name -l 'jdk/lib/modules!/app.core/'",
       "jrt:/app.core/com/example/Sample$Inner.class\tcom/example/Sample$Inner\n"
       "jrt:/app.core/com/example/Sample.class\tcom/example/Sample\n"
       "jrt:/app.core/com/example/deep/Shared.class\tcom/example/deep/Shared\n"
       "jrt:/app.core/module-info.class\tmodule-info\n"},
      {"name --system jdk jrt:/app.core.extra jrt:/app.data/",
       "com/example/extra/Extra\ncom/example/data/Zipped\n"},
      // An entry prefix, with its slash or without.
      {"name --system jdk jrt:/app.core/com/example/deep 'jdk/lib/modules!/app.core/com/'",
       "com/example/deep/Shared\ncom/example/Sample$Inner\ncom/example/Sample\n"
       "com/example/deep/Shared\n"},
      {"name --format json 'jdk/lib/modules!/app.data/com/example/data/Zipped.class'",
       "{\"path\":\"jrt:/app.data/com/example/data/Zipped.class\","
       "\"name\":\"com/example/data/Zipped\",\"major\":45,\"minor\":3,\"release\":\"1.1\"}\n"},
      // An image is known by its magic, whatever its name; a directory's
      // walk does not look into one.
      {"name -j 4 --system jdk renamed.jar jdk", ""},
      {"check --system jdk -v jrt:/app.core/com/example/Sample.class",
       "jrt:/app.core/com/example/Sample.class: identical\n"
       "checked 1 files: 1 identical, 0 differ, 0 failed\n"},
  };
  RunCommand("cp " + ShellQuote(dir + "/jdk/lib/modules") + " " + ShellQuote(dir + "/renamed.jar"));
  for (const Case& c : cases) {
    const CommandResult result = Zobr(c.args, c.env);
    if (std::string(c.args).find("renamed.jar") != std::string::npos) {
      EXPECT_EQ(result.status, 1) << c.args;
      EXPECT_EQ(result.out,
                "com/example/extra/Extra\ncom/example/Sample$Inner\ncom/example/Sample\n"
                "com/example/deep/Shared\nmodule-info\ncom/example/data/Zipped\n")
          << c.args;
      EXPECT_EQ(result.err, "zobr: jdk: no class files found\n") << c.args;
      continue;
    }
    EXPECT_EQ(result.status, *c.err ? 1 : 0) << c.args << "\n" << result.err;
    EXPECT_EQ(result.out, c.out) << c.args;
    EXPECT_EQ(result.err, c.err) << c.args;
  }
}

// A class by its binary name: the file first; then, with -cp, the class
// path; then the image of the JDK that --system names, else JAVA_HOME's,
// else the java on PATH's. One line for each way of finding nothing.
TEST_F(ImageCli, BinaryNamesAreFoundAsJavapFindsThem) {
  WriteFile(dir + "/cp/com/example/Sample.class", Class("com/example/Sample"));
  WriteFile(dir + "/com.example.extra.Extra", Class("p/FromAFile"));
  WriteFile(dir + "/A.class", Class("p/A"));
  MakeJdk("other",
          BuildImage({{"/other/com/example/Sample.class", Class("other/Sample"), Stored::kPlain}})
              .bytes);
  const std::string noJdk = "env -u JAVA_HOME PATH=/nowhere ";
  const Case cases[] = {
      {"name --system jdk com.example.deep.Shared com/example/deep/Shared com.example.Sample.Inner "
       "'com.example.Sample$Inner'",
       "com/example/deep/Shared\ncom/example/deep/Shared\ncom/example/Sample$Inner\n"
       "com/example/Sample$Inner\n"},
      // A name that is a file is the file.
      {"name --system jdk com.example.extra.Extra", "p/FromAFile\n"},
      {"name com.example.data.Zipped", "com/example/data/Zipped\n", "", "JAVA_HOME=jdk "},
      {"name --system jdk com.example.data.Zipped", "com/example/data/Zipped\n", "",
       "JAVA_HOME=other "},
      {"name --system jdk com.example.Nope A.class", "p/A\n",
       "zobr: com.example.Nope: no such file, nor class in jdk/lib/modules\n"},
      // Not a binary name, so a file that is not there.
      {"name --system jdk com.example.Nope.class com-example", "",
       "zobr: com.example.Nope.class: No such file or directory\n"
       "zobr: com-example: No such file or directory\n"},
      {"name --system jdk jrt:/nope/ jrt:/app.core/nope/ jrt:/app.data/META-INF/", "",
       "zobr: jrt:/nope/: no such module in the image\n"
       "zobr: jrt:/app.core/nope/: no such entry in the image\n"
       "zobr: jrt:/app.data/META-INF/: no class files found\n"},
      // No JDK: said once, and each name that needed it.
      {"name com.example.Sample.Inner com.example.Nope A.class", "p/A\n",
       "zobr: no JDK found: no --system given, JAVA_HOME is not set and no java is on PATH\n"
       "zobr: com.example.Sample.Inner: no such file, and no JDK to look the class up in\n"
       "zobr: com.example.Nope: no such file, and no JDK to look the class up in\n",
       noJdk.c_str()},
      {"name --system nowhere com.example.Sample.Inner jrt:/app.core/", "",
       "zobr: the JDK of --system, nowhere: No such file or directory\n"
       "zobr: com.example.Sample.Inner: no such file, and no JDK to look the class up in\n"
       "zobr: jrt:/app.core/: the JDK of --system, nowhere: No such file or directory\n"},
      // The class path first, the image after.
      {"check -v -cp cp --system jdk com/example/Sample com.example.data.Zipped",
       "cp/com/example/Sample.class: identical\n"
       "jrt:/app.data/com/example/data/Zipped.class: identical\n"
       "checked 2 files: 2 identical, 0 differ, 0 failed\n"},
      {"check -v -cp other/lib/modules:cp --system jdk com.example.Sample",
       "jrt:/other/com/example/Sample.class: identical\n"
       "checked 1 files: 1 identical, 0 differ, 0 failed\n"},
      {"check -cp cp --system jdk com.example.Nope",
       "checked 0 files: 0 identical, 0 differ, 0 failed\n",
       "zobr: com.example.Nope: not found on the class path\n"},
      // A class the class path holds needs no JDK.
      {"check -v -cp cp com.example.Sample com.example.data.Zipped",
       "cp/com/example/Sample.class: identical\n"
       "checked 1 files: 1 identical, 0 differ, 0 failed\n",
       "zobr: no JDK found: no --system given, JAVA_HOME is not set and no java is on PATH\n"
       "zobr: com.example.data.Zipped: not found on the class path\n",
       noJdk.c_str()},
  };
  for (const Case& c : cases) {
    const CommandResult result = Zobr(c.args, c.env);
    EXPECT_EQ(result.status, *c.err ? 1 : 0) << c.args << "\n" << result.err;
    EXPECT_EQ(result.out, c.out) << c.args;
    EXPECT_EQ(result.err, c.err) << c.args;
  }
}

// Each class of the image lists as the class it was built from, whatever
// its compression, on any number of threads.
TEST_F(ImageCli, DumpListsAnImagesClassAsItsFile) {
  for (const ImageResource& r : Resources()) {
    if (r.name.size() < 6 || r.name.compare(r.name.size() - 6, 6, ".class") != 0) continue;
    WriteFile(dir + "/Built.class", r.bytes);
    const CommandResult file = Zobr("dump Built.class");
    const CommandResult image = Zobr("dump -j 3 --system jdk " + ShellQuote("jrt:" + r.name));
    ASSERT_EQ(file.status, 0) << r.name << file.err;
    EXPECT_EQ(image.status, 0) << r.name << image.err;
    const std::string lead = "Classfile jrt:" + r.name + "\n";
    ASSERT_EQ(image.out.compare(0, lead.size(), lead), 0) << image.out;
    EXPECT_EQ(image.out.substr(lead.size()), file.out.substr(file.out.find('\n') + 1)) << r.name;
  }
}

// A damaged image: the damage Open finds, a line per cause, said once
// however many operands and look-ups use the image; a resource that lies,
// one line when it is read; the rest read; exit status 1.
TEST_F(ImageCli, ADamagedImageSaysEachCauseOnceAndTheRestIsRead) {
  const std::string victim = "/app.core/com/example/Sample.class";
  const std::string zipped = "/app.data/com/example/data/Zipped.class";
  BuiltImage damaged = BuildImage(Resources());
  // The victim's location outside the attribute area, and the zip
  // resource's header claiming a byte more than it inflates to.
  damaged.PutU4(damaged.offsetsAt + 4 * damaged.slot.at(victim), damaged.locationsSize + 3);
  const size_t claim = damaged.content.at(zipped) + 12;
  damaged.PutU4(claim, damaged.U4(claim) + 1);
  MakeJdk("bad", damaged.bytes);
  std::vector<uint8_t> cut = built.bytes;
  cut.resize(20);
  MakeJdk("cut", cut);
  const std::string slot = std::to_string(damaged.slot.at(victim));
  const std::string lost =
      "zobr: bad/lib/modules: damaged image (a slot's location lies outside the attribute area: "
      "slot " +
      slot + ")\n";
  const std::string lies =
      "zobr: jrt:/app.data/com/example/data/Zipped.class: damaged entry (inflates to " +
      std::to_string(Resources().back().bytes.size()) + " bytes, claims " +
      std::to_string(Resources().back().bytes.size() + 1) + ")\n";
  const std::string cutShort =
      "zobr: cut/lib/modules: damaged image (truncated: 20 bytes, its header takes 28)\n";
  const struct {
    std::string args, out, err;
  } cases[] = {
      {"name bad/lib/modules",
       "com/example/extra/Extra\ncom/example/Sample$Inner\ncom/example/deep/Shared\nmodule-info\n",
       lost + lies},
      {"name --system bad jrt:/app.core/ jrt:/app.data/ 'bad/lib/modules!/app.core.extra/'",
       "com/example/Sample$Inner\ncom/example/deep/Shared\nmodule-info\ncom/example/extra/Extra\n",
       lost + lies},
      {"name --system bad com.example.deep.Shared jrt:/app.core/com/example/deep/",
       "com/example/deep/Shared\ncom/example/deep/Shared\n", lost},
      {"name --system bad com.example.Sample", "",
       lost + "zobr: com.example.Sample: no such file, nor class in bad/lib/modules\n"},
      {"name cut/lib/modules 'cut/lib/modules!/app.core/'", "", cutShort + cutShort},
      {"name --system cut com.example.Sample jrt:/app.core/", "",
       cutShort + "zobr: com.example.Sample: no such file, and no JDK to look the class up in\n" +
           cutShort},
  };
  for (const auto& c : cases) {
    for (const char* jobs : {"-j 1", "-j 4"}) {
      const std::string args = c.args.substr(0, 4) + " " + jobs + c.args.substr(4);
      const CommandResult result = Zobr(args);
      EXPECT_EQ(result.status, 1) << args;
      EXPECT_EQ(result.out, c.out) << args;
      EXPECT_EQ(result.err, c.err) << args;
    }
  }
}

// zobr classpath takes an image as roots, a module each, whose packages a
// jar's split, and whose classes a jar's duplicate.
TEST_F(ImageCli, ClasspathTakesAnImageAsOneRootAModule) {
  ZipBuilder jar;
  jar.Add("com/example/deep/Other.class", Class("com/example/deep/Other"));
  jar.Add("com/example/data/Zipped.class", Class("com/example/data/Zipped"));
  WriteFile(dir + "/app.jar", jar.Finish());
  const CommandResult result = Zobr("classpath -j 2 jdk/lib/modules app.jar");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string out = result.out;
  for (const char* expected :
       {"com/example/data/Zipped: note: class in 2 places, identical\n"
        "  jrt:/app.data/com/example/data/Zipped.class  (wins)\n"
        "  app.jar!/com/example/data/Zipped.class\n",
        "package com/example/deep: warning: split across 2 roots, a module among them\n"
        "  jrt:/app.core  (1 class, a module)\n"
        "  app.jar  (1 class)\n",
        "jrt:/app.core.extra: 1 class, version 45.3 at most "
        "(jrt:/app.core.extra/com/example/extra/Extra.class)",
        "jrt:/app.core: 4 classes, version 45.3 at most",
        "\n4 roots, 8 classes: 0 errors, 2 warnings, 1 note\n"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n---\n" << out;
  }
}

}  // namespace

#endif
