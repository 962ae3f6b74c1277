// SPDX-License-Identifier: Apache-2.0
// Statuses of ClassFile::Load and ClassFile::Parse, apart from the cursor
// that records them, so that code which only looks at a result needs no
// reader's internals.
#pragma once

namespace zobr {

enum ParseStatus : int {
  kParseOk = 0,
  kParseNoMemory = 1,  // an allocation failed
  kParseShort = 4,     // the bytes end before the structure does
  kParseBadMagic = 6,  // the first four bytes are not 0xCAFEBABE
  // What the decode layer's readers record besides the above, on bytes that
  // are all there but break a rule of their structure.
  kParseBadCode = 16,       // an instruction the JVM does not define or cannot lay out
  kParseBadSignature = 17,  // a descriptor or signature outside its grammar
};

}  // namespace zobr
