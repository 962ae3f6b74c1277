// SPDX-License-Identifier: Apache-2.0
// fuzz_decode: the decode layer fed directly (see targets.h).
#include <string>

#include "attribute_names.h"
#include "class_layout.h"
#include "classfile.h"
#include "heap_meter.h"
#include "references.h"
#include "targets.h"

using namespace zobr;

namespace {

uint32_t Clamp(size_t size) { return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size); }

bool DecodeStatus(int status) {
  return status == kParseOk || status == kParseShort || status == kParseBadTag ||
         status == kParseTooDeep || status == kParseLeftOver;
}

// Every reference must stand inside the bytes it was read from.
class InBounds : public ReferenceVisitor {
 public:
  InBounds(const uint8_t* bytes, uint32_t size) : _bytes(bytes), _size(size) {}
  void Visit(const Reference& r) override {
    if (!problem.empty()) return;
    if (!r.stored || r.stored < _bytes || r.stored + 2 > _bytes + _size)
      problem = "a reference's bytes lie outside the body";
  }
  void Malformed(const RefSite&, int status, uint32_t offset) override {
    if (problem.empty() && !DecodeStatus(status))
      problem = "a malformed body reported status " + std::to_string(status);
    (void)offset;
  }
  std::string problem;

 private:
  const uint8_t* _bytes;
  uint32_t _size;
};

// The model's references: one held as bytes lies inside its UserDefined's
// info, and a body that stops does so inside it with a failing status.
class Any : public ReferenceVisitor {
 public:
  void Visit(const Reference& r) override {
    ++count;
    if (r.stored) {
      const CF::UserDefined* holder = static_cast<const CF::UserDefined*>(r.site.attribute);
      if (!holder || holder->kind != kAttrUserDefined || r.stored < holder->info ||
          r.stored + 2 > holder->info + holder->infoLength)
        problem = "a rewritable reference lies outside its attribute's bytes";
    }
  }
  void Malformed(const RefSite& site, int status, uint32_t offset) override {
    const CF::UserDefined* holder = static_cast<const CF::UserDefined*>(site.attribute);
    if (!DecodeStatus(status) || status == kParseOk || offset > holder->infoLength)
      problem = "a malformed body reported status " + std::to_string(status) + " at " +
                std::to_string(offset);
  }
  uint64_t count = 0;
  std::string problem;
};

// The parts follow one another and never start past the bytes.
class Parts : public LayoutVisitor {
 public:
  explicit Parts(uint32_t size) : _size(size) {}
  bool Step(const LayoutStep& step) override {
    if (problem.empty() && (step.offset != _next || step.offset > _size))
      problem = "layout part " + std::string(LayoutPartName(step.part)) + " at " +
                std::to_string(step.offset) + ", expected " + std::to_string(_next);
    if (step.cut != (step.size > _size - step.offset) && problem.empty())
      problem = "a cut part not marked so";
    _next = step.offset + static_cast<uint32_t>(step.cut ? 0 : step.size);
    return false;
  }
  bool IsCode(uint16_t nameIndex) override { return nameIndex % 3 == 0; }
  std::string problem;

 private:
  uint32_t _size;
  uint32_t _next = 0;
};

}  // namespace

std::string CheckDecode(const uint8_t* data, size_t length) {
  const uint32_t size = Clamp(length);
  ClassFile empty(45, 3);
  // Every view over the input as an attribute body: a status of the layer,
  // a stop inside the bytes, references inside them, and no allocation.
  HeapMeter::Start();
  for (uint32_t i = 1; i < kAttributeRowCount; ++i) {
    int status = kParseOk;
    detail::ByteCursor body(data, size, &status);
    InBounds check(data, size);
    const RefSite site{RefHolder::kMethod, 0, nullptr, nullptr, nullptr, kAttributeRows[i].id, 0};
    const bool whole = VisitBodyReferences(empty, kAttributeRows[i].id, body,
                                           const_cast<uint8_t*>(data), site, check);
    if (!check.problem.empty()) return std::string(kAttributeRows[i].name) + ": " + check.problem;
    if (!DecodeStatus(status) || whole != (status == kParseOk))
      return std::string(kAttributeRows[i].name) + ": status " + std::to_string(status);
    if (body.Offset() > size) return std::string(kAttributeRows[i].name) + ": stopped past the end";
  }
  int status = kParseOk;
  detail::ByteCursor file(data, size, &status);
  Parts parts(size);
  WalkClassLayout(file, parts);
  HeapMeter::Stop();
  if (!parts.problem.empty()) return parts.problem;
  if (HeapMeter::Works() && HeapMeter::Allocations() != 0)
    return "the decode layer allocated " + std::to_string(HeapMeter::Allocations()) + " blocks";

  // The input as a class: whatever Parse kept, every reference of it.
  ClassFile cf(45, 3);
  cf.Parse(data, size);
  Any any;
  HeapMeter::Start();
  VisitReferences(cf, any);
  HeapMeter::Stop();
  if (!any.problem.empty()) return any.problem;
  if (HeapMeter::Works() && HeapMeter::Allocations() != 0)
    return "the references view allocated " + std::to_string(HeapMeter::Allocations()) + " blocks";
  return CheckCodeAndSignatures(data, length);
}
