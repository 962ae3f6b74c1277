// SPDX-License-Identifier: Apache-2.0
// Statuses of ClassFile::Load and ClassFile::Parse, and of the decode
// layer's readers, apart from the cursor that records them, so that code
// which only looks at a result needs no reader's internals.
#pragma once

namespace zobr {

enum ParseStatus : int {
  kParseOk = 0,
  kParseNoMemory = 1,  // an allocation failed
  kParseShort = 4,     // the bytes end before the structure does
  kParseBadMagic = 6,  // the first four bytes are not 0xCAFEBABE
  // The decode layer's own; Load and Parse never give them. A reader that
  // records one leaves the cursor on the first byte it could not take.
  kParseBadTag = 7,    // a tag or type byte names no structure of the format
  kParseTooDeep = 8,   // values nest deeper than a reader follows
  kParseLeftOver = 9,  // bytes stand behind the structure an attribute holds
  kParseBadCode = 10,       // an instruction the JVM does not define or cannot lay out
  kParseBadSignature = 11,  // a descriptor or signature outside its grammar
};

}  // namespace zobr
