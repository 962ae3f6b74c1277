// SPDX-License-Identifier: Apache-2.0
// The host program's own containers and class-file type, under the names
// the object model also uses: they must live side by side with zobr's.
#pragma once

#include <string>

class HashTable {
 public:
  HashTable();
  ~HashTable();
  void Put(const std::string& key) {
    last = key;
    ++count;
  }
  std::string last;
  int count;
};

class DArray {
 public:
  DArray();
  ~DArray();  // defined out of line: a second definition would clash at link time
  int _count;
};

class ClassFile {
 public:
  explicit ClassFile(const char* path);
  ~ClassFile();
  const char* path;
  DArray parts;
  HashTable names;
};
