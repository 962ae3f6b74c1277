// zobr: the command line for people.
//
//   zobr name FILE...    print each class file's own class name
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zobr.h"

namespace {

const char kVersion[] = "zobr 0.1.0";

const char kUsage[] =
    "usage: zobr name FILE...\n"
    "       zobr --help | --version\n";

const char kHelp[] =
    "zobr reads Java class files.\n"
    "\n"
    "Commands:\n"
    "  name FILE...   print the name of each file's own class, one per line,\n"
    "                 in the internal form (java/lang/Object); characters that\n"
    "                 are not printable ASCII are written as escapes (\\t, \\u00e9)\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n"
    "\n"
    "A file that cannot be read is reported on standard error as\n"
    "'zobr: PATH: REASON' and the others are still processed; the exit status\n"
    "is 1 when any file failed, 2 for a usage error.\n";

const char* Reason(HRESULT result) {
  switch (result) {
    case E_ACCESSDENIED: return "cannot open";
    case E_FAIL: return "not a class file or damaged";
    case E_INVALIDARG: return "invalid argument";
    case E_OUTOFMEMORY: return "name too long";
    default: return "unexpected failure";
  }
}

// Calls the exported function, growing the buffer while the name does not
// fit. The name can be up to 65535 modified-UTF-8 bytes, each escaped to at
// most six characters, so growth ends well before the limit below.
HRESULT NameOf(const char* path, std::string* name) {
  std::vector<char> buffer(256);
  for (;;) {
    const HRESULT result =
        ExtractClassName(path, buffer.data(), static_cast<int32_t>(buffer.size()));
    if (result != E_OUTOFMEMORY || buffer.size() >= (1u << 24)) {
      if (result == S_OK) *name = buffer.data();
      return result;
    }
    buffer.resize(buffer.size() * 4);
  }
}

int RunName(int argc, char** argv) {
  if (argc == 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  int status = 0;
  for (int i = 0; i < argc; ++i) {
    std::string name;
    const HRESULT result = NameOf(argv[i], &name);
    if (result == S_OK) {
      std::printf("%s\n", name.c_str());
    } else {
      std::fprintf(stderr, "zobr: %s: %s\n", argv[i], Reason(result));
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* command = argv[1];
  if (!std::strcmp(command, "-h") || !std::strcmp(command, "--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (!std::strcmp(command, "--version")) {
    std::printf("%s\n", kVersion);
    return 0;
  }
  if (!std::strcmp(command, "name")) return RunName(argc - 2, argv + 2);
  std::fprintf(stderr, "zobr: unknown command '%s'\n%s", command, kUsage);
  return 2;
}
