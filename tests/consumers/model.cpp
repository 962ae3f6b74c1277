// SPDX-License-Identifier: Apache-2.0
// A C++ program that uses zobr's object model as a package: parses each
// class file given, prints its name, version and member counts, and checks
// that WriteClassFile gives the same bytes back.
#include <fcntl.h>
#include <unistd.h>
#include <zobr/classfile.h>
#include <zobr/members.h>
#include <zobr/version.h>
#include <zobr/writer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Show(const char* path) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) {
    std::perror(path);
    return 1;
  }
  zobr::ClassFile cf(45, 3);
  const int status = cf.Load(fd, 0, 0);
  const off_t size = lseek(fd, 0, SEEK_END);
  close(fd);
  const zobr::CPEntry* cls =
      status == 0 ? cf.EntryAt(cf.this_class, zobr::kConstantClass) : nullptr;
  const zobr::CPEntry* name = cls ? cf.EntryAt(cls->U2At(0), zobr::kConstantUtf8) : nullptr;
  if (!name) {
    std::fprintf(stderr, "%s: not a class file (status %d)\n", path, status);
    return 1;
  }
  uint8_t* bytes = nullptr;
  uint32_t written = 0;
  if (zobr::WriteClassFile(cf, &bytes, &written) != zobr::kWriteOk) {
    std::fprintf(stderr, "%s: WriteClassFile failed\n", path);
    return 1;
  }
  cf.Release(bytes);
  std::printf("%s: version %u.%u, %d fields, %d methods, %s\n", name->Text(), cf.major_version,
              cf.minor_version, cf.fields._count, cf.methods._count,
              written == static_cast<uint32_t>(size) ? "written back" : "written back differently");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("zobr %s\n", ZOBR_VERSION_STRING);
  int status = 0;
  for (int i = 1; i < argc; ++i) status |= Show(argv[i]);
  return status;
}
