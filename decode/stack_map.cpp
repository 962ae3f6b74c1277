// SPDX-License-Identifier: Apache-2.0
#include "stack_map.h"

namespace zobr {

// Walks the frames of a StackMapTable through one shared byte cursor, decoding types only when
// asked. Next reads a frame's header, NextLocal hands out its locals, BeginStack moves on to the
// operand stack and NextStack hands out that. The counters _localsLeft and _stackLeft record what
// is still unread, so a caller may stop early and the next call skips the rest.
FrameKind FrameKindOf(uint8_t type) {
  if (type < 64) return FrameKind::kSame;
  if (type < 128) return FrameKind::kSameLocals1StackItem;
  if (type < 247) return FrameKind::kReserved;
  if (type == 247) return FrameKind::kSameLocals1StackItemExtended;
  if (type < 251) return FrameKind::kChop;
  if (type == 251) return FrameKind::kSameExtended;
  if (type < 255) return FrameKind::kAppend;
  return FrameKind::kFull;
}

const char* FrameKindName(FrameKind kind) {
  switch (kind) {
    case FrameKind::kSame: return "same";
    case FrameKind::kSameLocals1StackItem: return "same_locals_1_stack_item";
    case FrameKind::kReserved: return "reserved";
    case FrameKind::kSameLocals1StackItemExtended: return "same_locals_1_stack_item_frame_extended";
    case FrameKind::kChop: return "chop";
    case FrameKind::kSameExtended: return "same_frame_extended";
    case FrameKind::kAppend: return "append";
    case FrameKind::kFull: return "full_frame";
  }
  return "reserved";
}

// The tag is peeked before anything is consumed, so an unknown tag or a truncated item leaves the
// cursor in front of it.
bool StackMapView::ReadType(VerificationType* type) {
  *type = VerificationType{};
  type->offset = _in->Offset();
  if (!_in->Need(1)) return false;
  type->tag = _in->LookU1(0);
  if (type->tag > kItemUninitialized) {
    _in->Fail(kParseBadTag);
    return false;
  }
  if (type->tag < kItemObject) return _in->Skip(1);
  // Three bytes because the tag is still unread: one for it and two for the operand.
  if (!_in->Need(3)) return false;
  _in->Skip(1);
  (type->tag == kItemObject ? type->cpool_index : type->pc) = _in->ReadU2();
  return true;
}

bool StackMapView::Next(StackMapFrame* frame) {
  // What the frame before left unread.
  uint16_t ignored;
  VerificationType skipped;
  // A failed read also ends this loop, since the count would otherwise never reach zero.
  while (_localsLeft > 0 && NextLocal(&skipped)) {
  }
  // A full frame stores its stack count behind its locals, so the count must be read before the
  // stack items can be skipped.
  if (!_stackBegun) BeginStack(&ignored);
  while (_stackLeft > 0 && NextStack(&skipped)) {
  }
  if (!Due()) return false;
  *frame = StackMapFrame{};
  frame->offset = _in->Offset();
  if (!_in->Need(1)) return false;
  frame->frame_type = _in->LookU1(0);
  frame->kind = FrameKindOf(frame->frame_type);
  const uint8_t type = frame->frame_type;
  // Cleared before the switch so that a frame rejected below leaves no items to hand out.
  _full = false;
  _localsLeft = 0;
  _stackLeft = 0;
  _stackBegun = true;
  switch (frame->kind) {
    case FrameKind::kReserved: _in->Fail(kParseBadTag); return false;
    case FrameKind::kSame:
      _in->Skip(1);
      frame->offset_delta = type;
      break;
    case FrameKind::kSameLocals1StackItem:
      _in->Skip(1);
      // Type 70, for example, gives an offset_delta of 6.
      frame->offset_delta = type - 64;
      frame->stack = 1;
      break;
    case FrameKind::kFull: {
      uint16_t f[2];
      // Reading through a copy keeps *_in at the frame's start unless both values are there.
      detail::ByteCursor probe = *_in;
      probe.Skip(1);
      if (!probe.ReadU2s(f, 2)) return false;
      *_in = probe;
      frame->offset_delta = f[0];
      frame->locals = f[1];
      _full = true;
      _stackBegun = false;
      break;
    }
    default: {
      if (!_in->Need(3)) return false;
      _in->Skip(1);
      frame->offset_delta = _in->ReadU2();
      if (frame->kind == FrameKind::kSameLocals1StackItemExtended) frame->stack = 1;
      // Type 253 adds 253 - 251 = 2 locals; a chop frame carries no types, so its count stays 0.
      if (frame->kind == FrameKind::kAppend) frame->locals = type - 251;
      break;
    }
  }
  _localsLeft = frame->locals;
  _stackLeft = frame->stack;
  ++_delivered;
  return true;
}

bool StackMapView::NextLocal(VerificationType* type) {
  if (_localsLeft == 0 || !ReadType(type)) return false;
  --_localsLeft;
  return true;
}

// May be called again: the count is then what NextStack has not yet handed out.
bool StackMapView::BeginStack(uint16_t* count) {
  VerificationType skipped;
  while (_localsLeft > 0 && NextLocal(&skipped)) {
  }
  if (!_in->Ok()) return false;
  if (!_stackBegun) {
    _stackBegun = true;
    _stackLeft = _in->ReadU2();
    if (!_in->Ok()) return false;
  }
  *count = _stackLeft;
  return true;
}

bool StackMapView::NextStack(VerificationType* type) {
  if (!_stackBegun || _stackLeft == 0 || !ReadType(type)) return false;
  --_stackLeft;
  return true;
}

}  // namespace zobr
