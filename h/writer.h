// SPDX-License-Identifier: Apache-2.0
// Writing a whole class file from a ClassFile.
//
// The model builds every piece's bytes but none of its classes writes a
// file; WriteClassFile assembles one from the pieces' own built forms:
//
//   magic, minor_version, major_version,
//   constant_pool_count  = constant_pool._count,
//   cp_info...           = the stored `data` of every non-empty pool slot,
//   access_flags, this_class, super_class,
//   interfaces, fields, methods, attributes, each a u2 count and the built
//   bytes (InterfaceEntry::Build, MemberInfo::Build, Attribute::Size/Bytes)
//   of the list's non-empty slots.
//
// Empty list slots (left by an allocation that failed) are skipped and not
// counted. An empty pool slot is written as nothing too, which is right only
// for the unusable slot behind a Long or Double: any other empty slot would
// shift every later index, so it fails the write instead.
//
// Fields and methods are built afresh; attributes keep the built bytes they
// hold (the model's on-demand rule), so code that edits an attribute after
// it was built calls its Build again before writing.
#pragma once

#include <cstdint>

namespace zobr {

class ClassFile;

enum WriteStatus : int {
  kWriteOk = 0,
  kWriteNoMemory = 1,     // the block for the whole file could not be had
  kWriteTooMany = 2,      // a count above the 65535 its u2 can hold
  kWriteBuildFailed = 3,  // a field, method or attribute did not build
  kWriteTooLarge = 4,     // the file would pass 2^32 - 1 bytes
  kWriteBadPool = 5,      // an empty pool slot that no 8-byte constant explains
};

// Writes `cf` as one class file. On kWriteOk `*bytes` is a block of `*size`
// bytes allocated through cf's allocator pair: the caller owns it and gives
// it back with cf.Release(*bytes) (the pair in force then must be the one
// that allocated it). On any other status `*bytes` is null, `*size` is 0 and
// nothing is held for the caller. The fields' and methods' built blocks stay
// with them, as after their own Build.
int WriteClassFile(ClassFile& cf, uint8_t** bytes, uint32_t* size);

// A short text for a WriteStatus ("a count does not fit its u2", ...).
const char* WriteStatusText(int status);

}  // namespace zobr
