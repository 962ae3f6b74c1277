// SPDX-License-Identifier: Apache-2.0
// A host with its own HashTable, DArray and ClassFile (hashtable.h) that
// also uses zobr's object model: both sets of names compile in one program
// and link into one binary.
#include <fcntl.h>
#include <unistd.h>
#include <zobr/classfile.h>
#include <zobr/darray.h>
#include <zobr/hashtable.h>
#include <zobr/members.h>

#include <cstdio>

#include "hashtable.h"

HashTable::HashTable() : count(0) {}
HashTable::~HashTable() {}
DArray::DArray() : _count(0) {}
DArray::~DArray() {}
ClassFile::ClassFile(const char* p) : path(p) {}
ClassFile::~ClassFile() {}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: host CLASS-FILE\n");
    return 2;
  }
  ClassFile mine(argv[1]);
  mine.parts._count = 1;

  zobr::ClassFile theirs(45, 3);
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0 || theirs.Load(fd, 0, 0) != 0) {
    std::fprintf(stderr, "%s: cannot parse\n", argv[1]);
    return 1;
  }
  close(fd);
  const zobr::CPEntry* cls = theirs.EntryAt(theirs.this_class, zobr::kConstantClass);
  const zobr::CPEntry* name = cls ? theirs.EntryAt(cls->U2At(0), zobr::kConstantUtf8) : nullptr;
  if (!name) return 1;
  mine.names.Put(name->Text());
  std::printf("host ClassFile %s holds %s (%d methods in zobr's, %d parts in ours)\n", mine.path,
              mine.names.last.c_str(), theirs.methods._count, mine.parts._count);
  return 0;
}
