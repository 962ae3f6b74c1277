// SPDX-License-Identifier: Apache-2.0
// What the operands stand for, as the commands say it: one wording for each
// way an operand gives no class, whichever command reads it; entry names
// that no path into the archive could name, refused alike by the walk and
// by the notation; a run out of memory, and an archive cut short under a
// run, ending with one line after what was already done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "command.h"
#include "fixture.h"
#include "zip_builder.h"

namespace {

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ClassNamed(const std::string& name) {
  return ClassFixture::Named(name).Bytes();
}

class Inputs : public testing::Test {
 protected:
  void SetUp() override {
    tool = ZobrTool();
    if (tool.empty()) GTEST_SKIP() << "*** the zobr tool was not built ***";
    const char* base = std::getenv("TMPDIR");
    dir = std::string(base && *base ? base : "/tmp") + "/zobr-inputs-" + std::to_string(getpid()) +
          "-" + testing::UnitTest::GetInstance()->current_test_info()->name();
    RunCommand("rm -rf " + ShellQuote(dir) + " && mkdir -p " + ShellQuote(dir));
  }
  void TearDown() override {
    if (!dir.empty()) RunCommand("rm -rf " + ShellQuote(dir));
  }
  CommandResult Zobr(const std::string& args) {
    return RunCommand("cd " + ShellQuote(dir) + " && " + ShellQuote(tool) + " " + args);
  }
  std::string tool, dir;
};

// An operand that gives no class, and what every command says of it. An
// operand that stands for no class at all is said on standard error by
// every command; a file that could not be read is too, but for check, whose
// report on standard output names it.
struct NothingCase {
  const char* name;
  const char* operand;
  const char* path;  // as the message names it
  const char* reason;
  bool file;  // a file that failed, not an operand of no class
};

void PrintTo(const NothingCase& c, std::ostream* out) { *out << c.name; }

const NothingCase kNothing[] = {
    {"EmptyDirectory", "empty", "empty", "no class files found", false},
    {"DirectoryOfNoClassFiles", "texts/", "texts/", "no class files found", false},
    {"ArchiveOfNoClasses", "resources.jar", "resources.jar", "no class files found", false},
    {"EntryPrefixOfNoClasses", "'resources.jar!/META-INF/'", "resources.jar!/META-INF/",
     "no class files found", false},
    {"MissingFile", "missing.class", "missing.class", "No such file or directory", true},
    {"MissingArchive", "'missing.jar!/p/A.class'", "missing.jar", "No such file or directory",
     true},
    {"EmptyFile", "empty.class", "empty.class", "empty file", true},
    {"EmptyArchive", "empty.jar", "empty.jar", "empty file", true},
    {"ClassFileTakenForAnArchive", "'A.class!/p/B.class'", "A.class", "not an archive", true},
    {"NoSuchEntry", "'resources.jar!/p/A.class'", "resources.jar!/p/A.class",
     "no such entry in the archive", true},
};

class NothingDone : public Inputs, public testing::WithParamInterface<NothingCase> {};

TEST_P(NothingDone, SaysSoInOneWordingAndExitsOne) {
  const NothingCase& c = GetParam();
  RunCommand("cd " + ShellQuote(dir) + " && mkdir empty texts && echo text > texts/a.txt && " +
             ": > empty.class && : > empty.jar");
  WriteBytes(dir + "/A.class", ClassNamed("p/A"));
  ZipBuilder resources;
  resources.Add("META-INF/MANIFEST.MF", {'M', 'a', 'n', 'i', 'f', 'e', 's', 't', '\n'});
  resources.Add("p/notes.txt", {'x'});
  WriteBytes(dir + "/resources.jar", resources.Finish());
  const std::string message = std::string("zobr: ") + c.path + ": " + c.reason + "\n";
  for (const char* command : {"name", "dump", "check --no-progress"}) {
    const CommandResult result = Zobr(std::string(command) + " " + c.operand);
    EXPECT_EQ(result.status, 1) << command;
    if (c.file && std::string(command) != "name" && std::string(command) != "dump") {
      EXPECT_EQ(result.out, std::string(c.path) + ": cannot read: " + c.reason +
                                "\nchecked 1 files: 0 identical, 0 differ, 1 failed\n")
          << command;
      EXPECT_EQ(result.err, "") << command;
    } else {
      EXPECT_EQ(result.err, message) << command;
    }
    if (!c.file && std::string(command) == "name") {
      EXPECT_EQ(result.out, "") << command;
    }
  }
  // A class beside it is read all the same, and the run still fails.
  const CommandResult both = Zobr(std::string("name A.class ") + c.operand);
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.out, "p/A\n");
  EXPECT_EQ(both.err, message);
}

INSTANTIATE_TEST_SUITE_P(Operands, NothingDone, testing::ValuesIn(kNothing),
                         [](const testing::TestParamInfo<NothingCase>& info) {
                           return info.param.name;
                         });

// A class file a directory's walk finds is read by the tool itself, one
// named outright through the exported function: the two give each file the
// same record and the same reason, in every format. The files: a class, one
// whose name outgrows the first room for it, a link to a class, and what is
// refused or fails: an empty file, a file over --max-size (refused before it
// is read), bytes that are no class (beyond what one read takes too), a
// class cut short, and (when the
// test is not run as root) a file that cannot be opened.
TEST_F(Inputs, AFileInADirectoryGetsWhatItGetsNamedOutright) {
  const std::vector<uint8_t> klass = ClassNamed("p/A");
  std::string longName;
  for (int i = 0; i < 40; ++i) longName += "segment" + std::to_string(i) + "/";
  longName += "L\u00e9";
  RunCommand("cd " + ShellQuote(dir) + " && mkdir d && : > d/empty.class && echo text > " +
             "d/text.class && ln -s A.class d/link.class");
  WriteBytes(dir + "/d/zeros.class", std::vector<uint8_t>(100000));
  WriteBytes(dir + "/d/A.class", klass);
  WriteBytes(dir + "/d/long.class", ClassNamed(longName));
  WriteBytes(dir + "/d/cut.class", std::vector<uint8_t>(klass.begin(), klass.end() - 3));
  WriteBytes(dir + "/d/locked.class", klass);
  ASSERT_EQ(chmod((dir + "/d/locked.class").c_str(), 0), 0);
  WriteBytes(dir + "/d/big.class", std::vector<uint8_t>(300000));
  const std::string limit = "200000";
  const std::string named =
      "d/A.class d/big.class d/cut.class d/empty.class d/link.class d/locked.class d/long.class "
      "d/text.class d/zeros.class";
  const bool root = geteuid() == 0;
  for (const std::string& flags : std::vector<std::string>{
           "-l --max-size " + limit, "--format json --max-size " + limit, "-j 1 -l -0"}) {
    const CommandResult walked = Zobr("name " + flags + " d");
    const CommandResult given = Zobr("name " + flags + " " + named);
    EXPECT_EQ(walked.status, 1) << flags;
    EXPECT_EQ(walked.status, given.status) << flags;
    EXPECT_EQ(walked.out, given.out) << flags;
    EXPECT_EQ(walked.err, given.err) << flags;
    for (const std::string& line :
         {std::string("zobr: d/cut.class: not a class file or damaged\n"),
          std::string("zobr: d/empty.class: empty file\n"),
          std::string("zobr: d/text.class: not a class file or damaged\n"),
          std::string("zobr: d/zeros.class: not a class file or damaged\n")})
      EXPECT_NE(walked.err.find(line), std::string::npos) << flags << ": " << line;
    EXPECT_EQ(walked.err.find("zobr: d/locked.class: cannot open\n") == std::string::npos, root)
        << flags;
    EXPECT_NE(walked.out.find("segment39/L"), std::string::npos) << flags;
  }
  const CommandResult limited = Zobr("name --max-size " + limit + " d");
  EXPECT_NE(limited.err.find("zobr: d/big.class: larger than the limit of " + limit + " bytes"),
            std::string::npos);
  const CommandResult json = Zobr("name --format json d/");
  EXPECT_NE(json.out.find("{\"path\":\"d/A.class\",\"name\":\"p/A\",\"major\":"),
            std::string::npos);
}

// A class-path root that is not there, or is no archive, is said once
// however many names are looked up, and the others are still searched.
TEST_F(Inputs, ClassPathRootsThatGiveNothingAreSaidOnce) {
  WriteBytes(dir + "/A.class", ClassNamed("p/A"));
  ZipBuilder jar;
  jar.Add("p/B.class", ClassNamed("p/B"));
  WriteBytes(dir + "/b.jar", jar.Finish());
  for (const char* command : {"dump", "check --no-progress -v"}) {
    const CommandResult result =
        Zobr(std::string(command) + " -cp nowhere:A.class:b.jar p.B p/B p.C");
    EXPECT_EQ(result.status, 1) << command;
    EXPECT_EQ(result.err,
              "zobr: nowhere: No such file or directory\n"
              "zobr: A.class: not an archive\n"
              "zobr: p.C: not found on the class path\n")
        << command;
    EXPECT_NE(result.out.find("b.jar!/p/B.class"), std::string::npos) << command;
  }
}

// Names that no path into the archive could name, or that would step out
// of it: refused by the walk, and by the notation with the same words.
struct NameCase {
  const char* entry;
  const char* reason;
  bool notation;  // the notation can ask for it
};

const NameCase kNames[] = {
    {"x.jar!/Evil.class", "entry name with '!/'", false},
    {"../Up.class", "entry name with '..'", true},
    {"a/../../Up.class", "entry name with '..'", true},
    {"/abs/Root.class", "absolute entry name", true},
    {"C:/win/Drive.class", "absolute entry name", true},
    {"a\\Back.class", "entry name with a backslash", true},
};

TEST_F(Inputs, NamesThatLieAreRefusedByTheWalkAndTheNotationAlike) {
  ZipBuilder zip;
  zip.Add("ok/A.class", ClassNamed("ok/A"));
  for (const NameCase& c : kNames) zip.Add(c.entry, ClassNamed("p/Evil"));
  WriteBytes(dir + "/evil.zip", zip.Finish());
  const CommandResult walk = Zobr("name -l evil.zip");
  EXPECT_EQ(walk.status, 1);
  EXPECT_NE(walk.out.find("evil.zip!/ok/A.class\tok/A\n"), std::string::npos) << walk.out;
  for (const NameCase& c : kNames) {
    const std::string path = std::string("evil.zip!/") + c.entry;
    // As -l lines and messages show a path: its backslash doubled.
    std::string shown;
    for (char ch : path) shown += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    const std::string message = "zobr: " + shown + ": " + c.reason + "\n";
    EXPECT_NE(walk.err.find(message), std::string::npos) << c.entry << "\n" << walk.err;
    EXPECT_NE(walk.out.find(shown + "\t\n"), std::string::npos) << c.entry;
    if (!c.notation) continue;
    const CommandResult asked = Zobr("name -l " + ShellQuote(path));
    EXPECT_EQ(asked.status, 1) << c.entry;
    EXPECT_EQ(asked.out, shown + "\t\n") << c.entry;
    EXPECT_EQ(asked.err, message) << c.entry;
  }
  // A step of the notation that lies is refused where it stands.
  const CommandResult step = Zobr("name 'evil.zip!/../x.jar!/A.class'");
  EXPECT_EQ(step.err, "zobr: evil.zip!/../x.jar: entry name with '..'\n");
  // Nothing of the refused entries was read as a class.
  EXPECT_EQ(walk.out.find("p/Evil"), std::string::npos) << walk.out;
}

bool UnderASanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

// A run that cannot have the memory an input needs ends with one line
// naming that input and exit status 1, on one thread or several, after
// writing all it did before; never an abort. The address space is limited
// to 1 GB and the input asks for 1.5 GB: a class file (sparse) or a stored
// nested archive claiming so much.
TEST_F(Inputs, OutOfMemoryEndsWithOneLineNamingTheInput) {
  if (UnderASanitizer()) GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
  WriteBytes(dir + "/A.class", ClassNamed("p/A"));
  const uint64_t huge = uint64_t{1536} << 20;
  {
    const int fd = open((dir + "/huge.class").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(huge)), 0);
    close(fd);
  }
  // A zip whose one entry, big.jar, is stored and claims 1.5 GB: the local
  // header, a hole where its data would be, the central directory.
  {
    const std::string name = "big.jar";
    std::vector<uint8_t> local = {'P', 'K', 3, 4, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto u4 = [](std::vector<uint8_t>* out, uint64_t v) {
      for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u2 = [](std::vector<uint8_t>* out, uint32_t v) {
      out->push_back(static_cast<uint8_t>(v));
      out->push_back(static_cast<uint8_t>(v >> 8));
    };
    u4(&local, 0);  // CRC
    u4(&local, huge);
    u4(&local, huge);
    u2(&local, static_cast<uint32_t>(name.size()));
    u2(&local, 0);
    local.insert(local.end(), name.begin(), name.end());
    const uint64_t central = local.size() + huge;
    std::vector<uint8_t> tail = {'P', 'K', 1, 2, 20, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    u4(&tail, 0);
    u4(&tail, huge);
    u4(&tail, huge);
    u2(&tail, static_cast<uint32_t>(name.size()));
    for (int i = 0; i < 4; ++i) u2(&tail, 0);  // extra, comment, disk, attributes
    u4(&tail, 0);                              // external attributes
    u4(&tail, 0);                              // offset of the local header
    tail.insert(tail.end(), name.begin(), name.end());
    const uint64_t size = tail.size();
    const std::vector<uint8_t> end = {'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0};
    tail.insert(tail.end(), end.begin(), end.end());
    u4(&tail, size);
    u4(&tail, central);
    u2(&tail, 0);
    const int fd = open((dir + "/huge.jar").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, local.data(), local.size(), 0), static_cast<ssize_t>(local.size()));
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(central)),
              static_cast<ssize_t>(tail.size()));
    close(fd);
  }
  const struct {
    const char* args;
    const char* out;
    const char* err;
  } cases[] = {
      {"name A.class huge.jar", "p/A\n", "zobr: huge.jar!/big.jar: out of memory\n"},
      {"dump --max-size 2G A.class huge.class", "Classfile A.class\n",
       "zobr: huge.class: out of memory\n"},
      {"check -v --max-size 2G A.class huge.class", "A.class: identical\n",
       "zobr: huge.class: out of memory\n"},
  };
  for (const auto& c : cases) {
    for (const char* jobs : {"-j 1", "-j 4"}) {
      const std::string command =
          std::string(c.args).insert(std::string(c.args).find(' '), std::string(" ") + jobs);
      const CommandResult result = RunCommand(
          "cd " + ShellQuote(dir) + " && ulimit -v 1000000 && " + ShellQuote(tool) + " " + command);
      EXPECT_EQ(result.status, 1) << command;
      EXPECT_EQ(result.err, c.err) << command;
      EXPECT_EQ(result.out.compare(0, std::strlen(c.out), c.out), 0) << command << "\n"
                                                                     << result.out;
    }
  }
}

// An archive cut short while a run has it mapped: the names already made
// are written, then one line says which archive, and the run ends with 1.
// The run reads the archive, then a class from standard input, which the
// test holds back until it has cut the archive; then the archive's last
// entry, whose bytes are gone.
TEST_F(Inputs, AnArchiveCutShortEndsTheRunAfterWhatWasDone) {
  // The entries before the last fill pages enough that the cut, half way,
  // takes whole pages with it: a cut inside the last page would leave it
  // reading as zeros, which the entry's CRC tells.
  ZipBuilder zip;
  for (int i = 0; i < 40; ++i) zip.Add("p/C" + std::to_string(i) + ".class", ClassNamed("p/C"));
  zip.Add("p/data.bin", std::vector<uint8_t>(64 << 10, 'x'));
  const size_t lateAt = zip.Finish().size();
  zip.Add("q/Late.class", ClassNamed("q/Late"));
  const std::vector<uint8_t> bytes = zip.Finish();
  std::string names;
  for (int i = 0; i < 40; ++i) names += "p/C\n";
  names += "q/Late\n";
  // One thread: the order of the reads is the order of the operands.
  for (const char* jobs : {"1"}) {
    WriteBytes(dir + "/cut.jar", bytes);
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const std::string out = dir + "/out.txt", err = dir + "/err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      const int o = open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
      const int e = open(err.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
      if (o < 0 || e < 0 || dup2(input[0], 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 ||
          chdir(dir.c_str()) != 0)
        _exit(127);
      close(input[1]);
      execl(tool.c_str(), tool.c_str(), "name", "-j", jobs, "cut.jar", "-", "cut.jar!/q/Late.class",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    // The run has read the archive well before this; it waits for its
    // second operand.
    usleep(500000);
    ASSERT_EQ(truncate((dir + "/cut.jar").c_str(), static_cast<off_t>(lateAt / 2)), 0);
    const std::vector<uint8_t> late = ClassNamed("r/Input");
    ASSERT_EQ(write(input[1], late.data(), late.size()), static_cast<ssize_t>(late.size()));
    close(input[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream o(out), e(err);
    const std::string written((std::istreambuf_iterator<char>(o)),
                              std::istreambuf_iterator<char>());
    const std::string said((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, names + "r/Input\n") << jobs;
    EXPECT_EQ(said, "zobr: cut.jar: cut short while it was read\n") << jobs;
  }
}

}  // namespace
