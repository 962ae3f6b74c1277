// SPDX-License-Identifier: Apache-2.0
// The steps of ExtractClassName behind the path: reading the open file and
// walking it, finding the class name in a parsed pool or a walk, and
// rendering it as escaped ASCII.
#pragma once

#include <cstdint>

#include "zobr.h"

namespace zobr {
class ClassFile;
class ClassWalk;
}  // namespace zobr

namespace zobr::detail {

// Where a class file's bytes are read to: a block of `length` bytes, or
// null when none can be had. The block stays where it is while the walk
// that read it is used.
class ClassBytes {
 public:
  virtual uint8_t* Block(uint32_t length) = 0;

 protected:
  ~ClassBytes() = default;
};

// Reads the class file open on `fd` (a new descriptor, at the file's start)
// of `size` bytes, as its fstat gave them, into a block of `bytes`, and
// walks it into `walk` as ClassFile::Parse would read it. A file larger
// than one read takes has its magic read and checked first, before any
// block of its size is asked for. S_OK, or E_FAIL when the size cannot be
// a class file's, no block could be had, the file ended before its size or
// the walk failed.
HRESULT ReadAndWalk(int fd, uint64_t size, ClassBytes* bytes, ClassWalk* walk);
// Finds the CONSTANT_Utf8 name of the CONSTANT_Class entry in slot
// `classIndex` and renders it into `buffer`. E_FAIL when either entry is
// missing or of another tag; otherwise EscapeName's result.
HRESULT WriteClassName(ClassFile* classFile, uint32_t classIndex, char* buffer, int32_t size);
// The same for a successful walk of a class file's bytes (ClassWalk, h/walk.h),
// this_class's name from the walked bytes: for the same bytes, exactly what
// the overload above writes after a Parse.
HRESULT WriteClassName(const ClassWalk& walk, char* buffer, int32_t size);
// Renders the `dataLength` - 3 bytes of modified UTF-8 at `text` (read up to
// the first zero byte among them, never past them) into `buffer` under the
// room rule (a piece is copied only when the room left is greater than its
// length plus one). E_OUTOFMEMORY when a piece does not fit, E_FAIL when the
// bytes end inside a sequence or a zero byte stands inside them; the buffer
// then holds the pieces copied so far.
HRESULT EscapeName(char* buffer, int32_t size, const uint8_t* text, uint32_t dataLength);
// Decodes one character of modified UTF-8 without validating it: returns the
// bytes used (1, 2 or 3) and stores the 16-bit code.
int DecodeChar(const uint8_t* bytes, uint32_t* code);

}  // namespace zobr::detail
