// SPDX-License-Identifier: Apache-2.0
// zobr name: each class's own class name. A class file goes through the
// library's exported function, as a host program gets it; a class in an
// archive or on standard input through the same two steps on its bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "classname.h"
#include "command.h"
#include "display.h"
#include "files.h"
#include "inputs.h"
#include "json_writer.h"
#include "status.h"
#include "text_sink.h"
#include "walk.h"
#include "zobr.h"

namespace zobr::cli {

namespace {

const char kHelp[] =
    "usage: zobr name [-j N] [-l] [-0] [--format text|json] [--system DIR]\n"
    "                 [--max-size N] PATH|CLASS...\n"
    "\n"
    "Prints the name of each class's own class, one per line, in the internal\n"
    "form (java/lang/Object). Characters that are not printable ASCII are\n"
    "written as escapes (\\t, \\u00e9).\n"
    "\n"
    "A PATH is a class file; '-' for a class file on standard input; a\n"
    "directory, standing for every class file and archive below it, sorted by\n"
    "path; an archive (.jar, .war, .ear, .zip, .jmod), standing for every\n"
    "*.class entry in it, sorted by name, and in every archive inside it, to\n"
    "any depth; or a class or entry prefix inside an archive, written as\n"
    "every message writes it: 'app.jar!/com/x/Y.class',\n"
    "'app.jar!/BOOT-INF/lib/dep.jar!/org/y/Z.class', 'app.jar!/com/x/'.\n"
    "A JDK's runtime image (lib/modules) stands for every class in it, sorted\n"
    "by path; a place in one is a module, an entry prefix or an entry:\n"
    "'modules!/java.base/', 'modules!/java.base/java/lang/',\n"
    "'modules!/java.base/java/lang/String.class'; and 'jrt:/java.base/...'\n"
    "is the same place in the image of the JDK below. Every class of an image\n"
    "is shown by its jrt:/ path. The output keeps the order of the arguments,\n"
    "however many threads read the classes.\n"
    "\n"
    "A CLASS is an operand that names no file, holds no '!/', is no jrt:/\n"
    "path and does not end in .class, made of Java identifiers joined by '.'\n"
    "or '/': a binary class name (java.lang.String, java/lang/String, and\n"
    "java.util.Map.Entry for java/util/Map$Entry, as javap takes it), looked\n"
    "up in the runtime image of the JDK that --system names, else of\n"
    "$JAVA_HOME, else of the java on PATH.\n"
    "\n"
    "Options:\n"
    "  -j, --jobs N        read N classes at a time (default: one per processor)\n"
    "  -l, --with-path     print PATH<TAB>NAME; a class that fails gives\n"
    "                      PATH<TAB> and its reason on standard error; an\n"
    "                      entry that a later one of the same name hides (the\n"
    "                      JVM loads the last) gets <TAB>shadowed behind. A\n"
    "                      tab, newline, backslash or other control character\n"
    "                      of the path is escaped as \\t, \\n, \\\\, \\u00XX (not\n"
    "                      with -0)\n"
    "  -0, --null          end each record with a NUL byte, not a newline\n"
    "      --format text|json\n"
    "                      text (the default), or json: one JSON object per\n"
    "                      class (JSON Lines) with path, name, major, minor and\n"
    "                      release (the Java release the version needs), or\n"
    "                      path and error when it failed\n"
    "      --system DIR    the JDK (its home) whose image CLASS and jrt:/ paths\n"
    "                      are in (default: $JAVA_HOME, else the java on PATH)\n"
    "      --max-size N    refuse files larger than N bytes (K, M, G: times\n"
    "                      1024; default 64M)\n"
    "  -h, --help          show this help\n"
    "\n"
    "Archives are read in memory, never unpacked to disk. An entry is refused\n"
    "when it claims more than 2 GiB, inflates more than 200 times its\n"
    "compressed size (beyond 1 MiB), is encrypted, or has an absolute name or\n"
    "one with '..' or '!/'; archives nest at most 16 deep, and one archive\n"
    "may hold 50,000 archives and inflate to 4 GiB in all, the archives\n"
    "inside it included. Of entries of one name, the last is the one the JVM\n"
    "loads, and the one a path names. An image is mapped and read without a\n"
    "JVM; the damage it holds is said once, a line per cause, and the rest\n"
    "of it is read.\n"
    "\n"
    "A class that cannot be read is reported on standard error as\n"
    "'zobr: PATH: REASON' (zobr: app.jar!/x/Y.class: damaged entry (CRC\n"
    "mismatch)) and the others are still processed; so is a PATH that holds\n"
    "no class ('zobr: PATH: no class files found') and a CLASS not found\n"
    "('zobr: CLASS: no such file, nor class in IMAGE'). Exit status: 0 when\n"
    "every name was printed, 1 when any class failed or was not found or a\n"
    "PATH held none, 2 for a usage error.\n";

enum : int { kOptionJobs = 1, kOptionWithPath, kOptionNull, kOptionFormat };

const char* Reason(HRESULT result) {
  switch (result) {
    case E_ACCESSDENIED: return "cannot open";
    case E_FAIL: return "not a class file or damaged";
    case E_INVALIDARG: return "invalid argument";
    case E_OUTOFMEMORY: return "name too long";
    default: return "unexpected failure";
  }
}

// A thread's blocks, kept from class to class: the name's room, and the
// bytes of a file the tool reads itself, on a 64-byte boundary as the
// export reads them, kept up to kKeptBytes.
class Scratch final : public detail::ClassBytes {
 public:
  static constexpr uint32_t kKeptBytes = 1u << 20;
  Scratch() = default;
  ~Scratch() { std::free(_bytes); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  uint8_t* Block(uint32_t length) override {
    if (length > _size || !_bytes) {
      std::free(_bytes);
      _bytes = nullptr;
      _size = 0;
      void* block = nullptr;
      if (posix_memalign(&block, 64, length ? length : 1) != 0) return nullptr;
      _bytes = static_cast<uint8_t*>(block);
      _size = length;
    }
    return _bytes;
  }
  // Lets a block kept for one large class go.
  void Trim() {
    if (_size <= kKeptBytes) return;
    std::free(_bytes);
    _bytes = nullptr;
    _size = 0;
  }

  std::string name;

 private:
  uint8_t* _bytes = nullptr;
  uint32_t _size = 0;
};

thread_local Scratch t_scratch;

// Writes a name by `write` into `name`, growing the room while the name does
// not fit. A name has at most 65535 bytes of modified UTF-8, each escaped to
// at most six characters, so growth ends well before the limit below.
template <class Write>
HRESULT GrowName(std::string* name, const Write& write) {
  for (size_t size = 256;; size *= 4) {
    name->resize(size);
    const HRESULT result = write(&(*name)[0], static_cast<int32_t>(size));
    if (result != E_OUTOFMEMORY || size >= (1u << 24)) {
      name->resize(result == S_OK ? std::strlen(name->c_str()) : 0);
      return result;
    }
  }
}

// Calls the exported function, with the room the name needs.
HRESULT NameOf(const char* path, std::string* name) {
  return GrowName(
      name, [path](char* buffer, int32_t size) { return ExtractClassName(path, buffer, size); });
}

// The versions and name of a walked class.
HRESULT NameOfWalk(const ClassWalk& walk, std::string* name, uint16_t* major, uint16_t* minor) {
  *major = walk.major_version;
  *minor = walk.minor_version;
  return GrowName(name, [&walk](char* buffer, int32_t size) {
    return detail::WriteClassName(walk, buffer, size);
  });
}

// The same two steps as ExtractClassName, on bytes already in memory: the
// walk that checks them as Parse would and the name writer.
HRESULT NameOfBytes(const std::vector<uint8_t>& bytes, std::string* name, uint16_t* major,
                    uint16_t* minor) {
  ClassWalk walk;
  if (walk.Walk(bytes.data(), static_cast<uint32_t>(bytes.size())) != kParseOk) return E_FAIL;
  return NameOfWalk(walk, name, major, minor);
}

// A class file a directory's walk found: readdir already said it is a
// regular file, which is all the export's stat and the tool's own check of
// the path would look at before it is opened, so it is read here with the
// calls reading takes alone (open, fstat, read, close) and through the
// export's own reader, walk and name writer. The fstat checks the kind and
// size of what was opened as the tool's check would; a file that cannot be
// opened gets the reason that check gives, or "cannot open". `refused` is
// set when the file is refused for its kind or size.
HRESULT NameOfListedFile(const std::string& file, std::string* name, uint16_t* major,
                         uint16_t* minor, std::string* refused) {
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    CheckInputFile(file, MaxInputSize(), refused);
    return E_ACCESSDENIED;
  }
  HRESULT result = E_ACCESSDENIED;
  struct stat info;
  if (fstat(fd, &info) == 0 && CheckInputInfo(info, MaxInputSize(), refused)) {
    ClassWalk walk;
    result = detail::ReadAndWalk(fd, static_cast<uint64_t>(info.st_size), &t_scratch, &walk);
    if (result == S_OK) result = NameOfWalk(walk, name, major, minor);
  }
  close(fd);
  t_scratch.Trim();
  return result;
}

// The versions in a class file's header, for the JSON record of a file
// whose name comes from the exported function; false when it has none.
bool ReadVersions(const std::string& file, uint16_t* major, uint16_t* minor) {
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  uint8_t header[8];
  struct stat info;
  const bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                  pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
                  header[0] == 0xCA && header[1] == 0xFE && header[2] == 0xBA && header[3] == 0xBE;
  close(fd);
  if (!ok) return false;
  *minor = static_cast<uint16_t>(header[4] << 8 | header[5]);
  *major = static_cast<uint16_t>(header[6] << 8 | header[7]);
  return true;
}

// The Java release a class-file version first appeared in ("1.1", "17"),
// or empty for a version below every release.
std::string ReleaseOf(uint16_t major, uint16_t minor) {
  if (major < 45) return "";
  if (major == 45) return minor < 3 ? "1.0" : "1.1";
  if (major < 49) return "1." + std::to_string(major - 44);
  return std::to_string(major - 44);
}

enum class Format { kNames, kWithPath, kJson };

int RunName(int argc, char** argv) {
  ParsedArgs args;
  const std::vector<OptionDef> known = {{'j', "jobs", true, kOptionJobs},
                                        {'l', "with-path", false, kOptionWithPath},
                                        {'0', "null", false, kOptionNull},
                                        {0, "format", true, kOptionFormat},
                                        kSystemOptionDef,
                                        kMaxSizeOptionDef};
  if (!ParseArgs(kNameCommand, argc, argv, known, &args)) return kExitUsage;
  if (args.Has(kOptionHelp)) return PrintHelp(kNameCommand);
  int exit;
  if (!MaxSizeOption(args, kNameCommand, &exit)) return exit;
  unsigned jobs = DefaultJobs();
  bool json = false;
  for (const auto& option : args.options) {
    if (option.first == kOptionJobs && !ParseJobs(option.second, &jobs))
      return UsageError(kNameCommand, "invalid number of jobs '" + option.second + "'");
    if (option.first == kOptionFormat) {
      if (option.second != "text" && option.second != "json")
        return UsageError(kNameCommand, "unknown format '" + option.second + "'");
      json = option.second == "json";
    }
  }
  if (args.operands.empty()) return UsageError(kNameCommand, "no PATH given");
  const Format format = json                        ? Format::kJson
                        : args.Has(kOptionWithPath) ? Format::kWithPath
                                                    : Format::kNames;
  const char end = args.Has(kOptionNull) ? '\0' : '\n';
  std::vector<std::string> operands;
  std::unique_ptr<ClassPath> classPath;
  bool ok;
  ClassPathOperands(kNameCommand, args, kNoOption, kNoOption, &operands, &classPath, &ok);

  RunInputs(
      operands, jobs,
      [&](Unit& unit, Report& report) {
        std::string& name = t_scratch.name;
        name.clear();
        std::string reason = unit.error;
        uint16_t major = 0, minor = 0;
        bool versions = false;
        if (reason.empty()) {
          HRESULT status;
          std::string refused;
          if (unit.IsFile() && unit.listed) {
            status = NameOfListedFile(unit.file, &name, &major, &minor, &refused);
            versions = status == S_OK;
            if (!refused.empty()) unit.error = refused;
          } else if (unit.IsFile() && !CheckInputFile(unit.file, MaxInputSize(), &refused)) {
            // Not there, no regular file, too big or empty: refused here
            // without being opened, with the reason the other commands
            // give; the exported function would say only "cannot open".
            status = E_ACCESSDENIED;
            unit.error = refused;
          } else if (unit.IsFile()) {
            // A file goes through the library's export, as a host program's.
            status = NameOf(unit.file.c_str(), &name);
            if (status == S_OK && format == Format::kJson)
              versions = ReadVersions(unit.file, &major, &minor);
          } else if (unit.Load()) {
            status = NameOfBytes(unit.bytes, &name, &major, &minor);
            versions = status == S_OK;
          } else {
            status = E_ACCESSDENIED;
          }
          if (status != S_OK) reason = unit.error.empty() ? Reason(status) : unit.error;
        }
        report.outcome = reason.empty() ? 0 : 1;
        if (!reason.empty()) report.err = Message(unit.path, reason);
        // An operand of no class at all has no record: only its message.
        if (unit.standsForNothing) return;
        switch (format) {
          case Format::kNames:
            if (reason.empty()) {
              report.out.reserve(name.size() + 1);
              report.out.assign(name).push_back(end);
            }
            break;
          case Format::kWithPath:
            // A record for a program (-0) holds the path as it is; a line
            // for people shows it escaped, so that no tab, newline or
            // control byte in it can pass for the separator or reach the
            // terminal.
            report.out = end == '\0' ? unit.path : DisplayPath(unit.path);
            report.out += '\t';
            if (reason.empty()) report.out += name;
            if (unit.shadowed) report.out += "\tshadowed";
            report.out += end;
            break;
          case Format::kJson: {
            TextSink line;
            JsonWriter json(line);
            json.Object().Key("path").Text(unit.path.data(), unit.path.size(), TextForm::kUtf8);
            if (reason.empty()) {
              json.Key("name").Text(name.data(), name.size(), TextForm::kUtf8);
              if (versions) {
                const std::string release = ReleaseOf(major, minor);
                json.Key("major").Number(major).Key("minor").Number(minor).Key("release");
                if (release.empty())
                  json.Null();
                else
                  json.Word(release.c_str());
              }
            } else {
              json.Key("error").Text(reason.data(), reason.size(), TextForm::kUtf8);
            }
            if (unit.shadowed) json.Key("shadowed").Bool(true);
            json.EndObject();
            report.out = std::move(line.Text());
            report.out += end;
            break;
          }
        }
      },
      [&](Report& report) {
        if (report.outcome != 0) ok = false;
        WriteReport(report);
      },
      classPath.get());
  return ok ? kExitOk : kExitFailed;
}

}  // namespace

const Command kNameCommand = {"name", "print the name of each class's own class", kHelp, RunName};

}  // namespace zobr::cli
