// SPDX-License-Identifier: Apache-2.0
// The view of a StackMapTable: its frames and their verification types,
// read one at a time. The contract of decode.h holds.
#pragma once

#include <cstdint>

#include "decode.h"

namespace zobr {

enum class FrameKind : uint8_t {
  kSame,                          // 0 to 63
  kSameLocals1StackItem,          // 64 to 127
  kReserved,                      // 128 to 246: no frame is defined
  kSameLocals1StackItemExtended,  // 247
  kChop,                          // 248 to 250
  kSameExtended,                  // 251
  kAppend,                        // 252 to 254
  kFull,                          // 255
};
FrameKind FrameKindOf(uint8_t frame_type);
// The format's name without "_frame" ("same", "chop", "full_frame", ...),
// as javap writes it.
const char* FrameKindName(FrameKind kind);

enum VerificationTag : uint8_t {
  kItemTop = 0,
  kItemInteger = 1,
  kItemFloat = 2,
  kItemDouble = 3,
  kItemLong = 4,
  kItemNull = 5,
  kItemUninitializedThis = 6,
  kItemObject = 7,
  kItemUninitialized = 8,
};

struct VerificationType {
  uint8_t tag;
  uint16_t cpool_index;  // kItemObject: a Class
  uint16_t pc;           // kItemUninitialized: the offset of its `new`
  uint32_t offset;
};

struct StackMapFrame {
  uint8_t frame_type;
  FrameKind kind;
  uint16_t offset_delta;
  uint16_t locals;  // verification types of the locals that follow
  // Of the stack: for a full frame known only once its locals are read
  // (BeginStack), 0 until then.
  uint16_t stack;
  uint32_t offset;  // of frame_type
};

class StackMapView : public CountedView {
 public:
  // Reads number_of_entries.
  explicit StackMapView(detail::ByteCursor& body) : CountedView(body, body.ReadU2()) {}
  // The next frame's type, delta and (full frame) locals count; what the
  // frame before it left unread is passed over. A reserved frame type
  // fails with kParseBadTag at its byte, a cut frame with kParseShort there;
  // either way `frame_type`, `kind` and `offset` are filled.
  bool Next(StackMapFrame* frame);
  // The current frame's next local.
  bool NextLocal(VerificationType* type);
  // Passes over the locals not read and, for a full frame, reads
  // number_of_stack_items; `*count` is the stack's size.
  bool BeginStack(uint16_t* count);
  // The current frame's next stack item (BeginStack first).
  bool NextStack(VerificationType* type);

 private:
  // One verification_type_info; a tag past 8 fails with kParseBadTag at its
  // byte, a cut one with kParseShort there (`tag` and `offset` filled).
  bool ReadType(VerificationType* type);
  bool _full = false;
  bool _stackBegun = true;
  uint16_t _localsLeft = 0;
  uint16_t _stackLeft = 0;
};

}  // namespace zobr
