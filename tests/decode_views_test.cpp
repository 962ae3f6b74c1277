// SPDX-License-Identifier: Apache-2.0
// The decode layer's views, one table row per body: each well-formed body
// decodes to what its row says; every truncation of it stops with
// kParseShort at the first structure that no longer fits, and one byte too
// many gives kParseLeftOver behind the body; the bodies that lie stop with
// their status where the lie stands, after delivering what came before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "annotations.h"
#include "class_attributes.h"
#include "decode.h"
#include "decode_trace.h"
#include "format.h"
#include "member_attributes.h"
#include "module_attributes.h"
#include "stack_map.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

// Body bytes with the offsets where each structure read with one check
// starts (S marks the next one).
class Body {
 public:
  // Adds no byte: it notes the current length, so a mark made before anything is written records
  // offset 0.
  Body& S() {
    starts.push_back(static_cast<uint32_t>(bytes.size()));
    return *this;
  }
  Body& U1(uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // Big-endian, as class files are: the high byte goes first, and U1's cast drops everything above
  // the low eight bits. U2(0x1000) appends 0x10 then 0x00.
  Body& U2(uint32_t v) { return U1(v >> 8).U1(v); }
  Body& U4(uint32_t v) { return U2(v >> 16).U2(v); }
  // Elements of a value: the tag byte and its u2 operands.
  Body& V(char tag, uint32_t a) { return U1(static_cast<uint8_t>(tag)).U2(a); }

  std::vector<uint8_t> bytes;
  // Offsets into bytes, which only StopFor reads. Bodies built for other checks carry no marks.
  std::vector<uint32_t> starts;
};

// A body from words: "|" marks the start of a structure, "1:N" "2:N" "4:N"
// are a u1, u2 or u4 of value N (decimal or 0x...), "'c" the byte of c.
Body B(const char* words) {
  Body body;
  // The words are not validated: whatever is no space, bar or quote is taken for a width digit,
  // one separator and a number.
  for (const char* p = words; *p;) {
    if (*p == ' ') {
      ++p;
    } else if (*p == '|') {
      body.S();
      ++p;
    } else if (*p == '\'') {
      // The character behind the quote is taken whatever it is, so '[ and '@ work as tags.
      body.U1(static_cast<uint8_t>(p[1]));
      p += 2;
    } else {
      const char width = *p;
      char* end = nullptr;
      // Base 0 takes both 10 and 0x10, but would read a leading zero as octal. end lands behind
      // the last digit, where the scan goes on.
      const uint32_t value = static_cast<uint32_t>(std::strtoul(p + 2, &end, 0));
      if (width == '1') body.U1(value);
      if (width == '2') body.U2(value);
      if (width == '4') body.U4(value);
      p = end;
    }
  }
  return body;
}

struct Decoded {
  std::string trace;
  int status;
  uint32_t offset;
};

// The size is given apart from the vector, so a caller can show the decoder a prefix without
// copying. base is what the cursor counts its offsets from.
Decoded Decode(AttributeId id, const std::vector<uint8_t>& bytes, size_t size, uint32_t base = 0) {
  int status = kParseOk;
  ByteCursor in(bytes.data(), static_cast<uint32_t>(size), &status, base);
  // The walk moves the cursor and sets status through the pointer it holds, so it has to run
  // before either is copied into the result.
  const std::string trace = TraceBody(id, in);
  return Decoded{trace, status, in.Offset()};
}

struct WellFormed {
  const char* name;
  AttributeId id;
  Body body;
  const char* trace;
};

// Each mark must stand where the decoder makes one length check, because the truncation tests
// derive their expected offsets from the marks. A new row is picked up by every test that loops
// over this table.
std::vector<WellFormed> WellFormedBodies() {
  std::vector<WellFormed> rows;
  auto add = [&rows](const char* name, AttributeId id, Body body, const char* trace) {
    rows.push_back(WellFormed{name, id, std::move(body), trace});
  };
  add("Signature", AttributeId::kSignature, B("| 2:5"), "idx:5");
  // An empty body has no shorter prefix, so the truncation loops run zero times for this row; an
  // added byte is left over at offset 0.
  add("Deprecated", AttributeId::kDeprecated, B(""), "");
  add("ModuleResolution", AttributeId::kModuleResolution, B("| 2:9"), "idx:9");
  add("NestMembers", AttributeId::kNestMembers, B("| 2:2 | 2:7 | 2:9"), "n:2 idx:7 idx:9");
  add("ModulePackages", AttributeId::kModulePackages, B("| 2:1 | 2:3"), "n:1 idx:3");
  // The nested attribute's header and its two bytes share one mark, at offset 22: a cut anywhere
  // in those eight bytes stops at 22, not at the attribute's contents.
  add("Code", AttributeId::kCode,
      B("| 2:3 | 2:1 | 4:2 | 1:0x2A 1:0xB1 | 2:1 | 2:0 2:2 2:2 2:7 | 2:1"
        " | 2:9 4:2 2:1"),
      "code:3/1/2 h:0-2>2/7 attrs:1 attr:9/2");
  add("LineNumberTable", AttributeId::kLineNumberTable, B("| 2:2 | 2:0 2:10 | 2:4 2:11"),
      "0:10 4:11");
  add("LocalVariableTable", AttributeId::kLocalVariableTable, B("| 2:1 | 2:0 2:5 2:7 2:8 2:1"),
      "lv:0+5/7/8@1");
  add("LocalVariableTypeTable", AttributeId::kLocalVariableTypeTable,
      B("| 2:1 | 2:2 2:3 2:4 2:5 2:6"), "lv:2+3/4/5@6");
  add("InnerClasses", AttributeId::kInnerClasses, B("| 2:1 | 2:3 2:4 2:5 2:9"), "ic:3/4/5/9");
  add("EnclosingMethod", AttributeId::kEnclosingMethod, B("| 2:3 | 2:4"), "em:3.4");
  add("BootstrapMethods", AttributeId::kBootstrapMethods,
      B("| 2:2 | 2:10 2:2 | 2:11 | 2:12 | 2:13 2:0"), "bsm:10/2 arg:11 arg:12 bsm:13/0");
  add("MethodParameters", AttributeId::kMethodParameters, B("| 1:2 | 2:5 2:0x10 | 2:0 2:0x1000"),
      "p:5/16 p:0/4096");
  // The number behind the slash is the offset delta. Type 65 carries it in itself, 65 - 64 = 1,
  // while 247 reads it from the next u2. Type 253 appends 253 - 251 = 2 locals, here new33 and t2.
  add("StackMapTable", AttributeId::kStackMapTable,
      B("| 2:7 | 1:3 | 1:65 | 1:1 | 1:247 2:10 | 1:7 2:20 | 1:249 2:5"
        " | 1:251 2:6 | 1:253 2:4 | 1:8 2:33 | 1:2 | 1:255 2:1 2:1 | 1:4 | 2:2"
        " | 1:0 | 1:5"),
      "frame:3/3 L[] S[] frame:65/1 L[] S[t1] frame:247/10 L[] S[obj20] frame:249/5 L[] S[] "
      "frame:251/6 L[] S[] frame:253/4 L[new33,t2] S[] frame:255/1 L[t4] S[t0,t5]");
  // An enum value's tag and two indices are one structure, but a nested annotation's tag stands
  // alone, with the annotation behind it marked separately. The array of 3 holds e24.25, @26 and
  // c27; 28 is then the outer annotation's third element.
  add("RuntimeVisibleAnnotations", AttributeId::kRuntimeVisibleAnnotations,
      B("| 2:2 | 2:20 2:3 | 2:21 | 'I 2:22 | 2:23 | '[ 2:3 | 'e 2:24 2:25 | '@"
        " | 2:26 2:0 | 'c 2:27 | 2:28 | 's 2:29 | 2:30 2:1 | 2:31 | 'J 2:32"),
      "@20(3 21= I22 23= [3 e24.25 @ @26(0 ) c27 ] 28= s29 ) @30(1 31= J32 )");
  add("RuntimeInvisibleParameterAnnotations", AttributeId::kRuntimeInvisibleParameterAnnotations,
      B("| 1:2 | 2:1 | 2:20 2:0 | 2:0"), "param:1 @20(0 ) param:0");
  // A target and its type path are checked together, so a cut inside the path still stops at the
  // target type byte. For 0x47 (71) the trace shows the path but not the operands 8 and 1.
  add("RuntimeVisibleTypeAnnotations", AttributeId::kRuntimeVisibleTypeAnnotations,
      B("| 2:3 | 1:0x40 2:1 2:0 2:5 2:1 1:1 1:3 1:0 | 2:20 2:0 | 1:0x13 1:0"
        " | 2:21 2:0 | 1:0x47 2:8 1:1 1:2 1:0 1:0 1:1 1:0 | 2:22 2:1 | 2:23"
        " | 'Z 2:24"),
      "target:64{0,5,1}/path:3.0 @20(0 ) target:19/path @21(0 ) target:71/path:0.0:1.0 "
      "@22(1 23= Z24 )");
  add("AnnotationDefault", AttributeId::kAnnotationDefault, B("| 's 2:7"), "s7");
  add("Record", AttributeId::kRecord, B("| 2:2 | 2:3 2:4 2:1 | 2:5 4:2 2:6 | 2:7 2:8 2:0"),
      "rc:3/4 attrs:1 attr:5/2 rc:7/8 attrs:0");
  // Every count has a mark of its own, even a zero one. A provides entry has no flags in the body,
  // yet the trace prints 0 in their place: 2:7 2:2 becomes 7/0>2.
  add("Module", AttributeId::kModule,
      B("| 2:1 | 2:0x20 | 2:0 | 2:1 | 2:2 2:0 2:3 | 2:1 | 2:4 2:0 2:1 | 2:5"
        " | 2:0 | 2:1 | 2:6 | 2:1 | 2:7 2:2 | 2:8 | 2:9"),
      "mod:1/32/0 requires:1 2/0/3 exports:1 4/0>1 to:5 opens:0 uses:1 6 provides:1 7/0>2 "
      "to:8 to:9");
  // A hash's length and bytes are one structure with its module index, so a length that doesn't
  // fit stops at the start of the entry.
  add("ModuleHashes", AttributeId::kModuleHashes, B("| 2:9 | 2:1 | 2:10 2:2 1:0xAB 1:0xCD"),
      "alg:9 n:1 hash:10/2");
  return rows;
}

// The offset a truncation to `size` bytes must stop at: the start of the
// structure the cut falls in.
uint32_t StopFor(const std::vector<uint32_t>& starts, size_t size) {
  // Takes the largest start not past the cut. With starts 0, 2 and 4, a cut to 3 gives 2, and a
  // cut to 4 gives 4, since the structure there is missing whole.
  uint32_t stop = 0;
  for (uint32_t s : starts)
    if (s <= size) stop = std::max(stop, s);
  return stop;
}

TEST(DecodeViews, WellFormedBodiesDecodeWhole) {
  for (const WellFormed& row : WellFormedBodies()) {
    const Decoded d = Decode(row.id, row.body.bytes, row.body.bytes.size());
    EXPECT_EQ(d.trace, row.trace) << row.name;
    EXPECT_EQ(d.status, kParseOk) << row.name;
    EXPECT_EQ(d.offset, row.body.bytes.size()) << row.name;
  }
}

TEST(DecodeViews, EveryTruncationStopsWhereTheCutStructureStarts) {
  for (const WellFormed& row : WellFormedBodies()) {
    // Stops before the full size, which is the one length that must succeed.
    for (size_t size = 0; size < row.body.bytes.size(); ++size) {
      const Decoded d = Decode(row.id, row.body.bytes, size);
      EXPECT_EQ(d.status, kParseShort) << row.name << " cut to " << size;
      EXPECT_EQ(d.offset, StopFor(row.body.starts, size)) << row.name << " cut to " << size;
    }
  }
}

TEST(DecodeViews, ABytePastTheBodyIsLeftOver) {
  for (const WellFormed& row : WellFormedBodies()) {
    std::vector<uint8_t> longer = row.body.bytes;
    longer.push_back(0);
    const Decoded d = Decode(row.id, longer, longer.size());
    // The surplus is noticed only after the body has been walked, so the trace is complete and the
    // offset stays in front of the extra byte.
    EXPECT_EQ(d.trace, row.trace) << row.name;
    EXPECT_EQ(d.status, kParseLeftOver) << row.name;
    EXPECT_EQ(d.offset, row.body.bytes.size()) << row.name;
  }
}

// The records' offsets are the cursor's: a body read through a cursor that
// stands at file offset 1000 reports file offsets.
TEST(DecodeViews, OffsetsAreTheCursors) {
  for (const WellFormed& row : WellFormedBodies()) {
    for (size_t size = 0; size < row.body.bytes.size(); ++size) {
      const Decoded d = Decode(row.id, row.body.bytes, size, 1000);
      EXPECT_EQ(d.offset, 1000 + StopFor(row.body.starts, size)) << row.name;
    }
  }
  Body body = B("2:1 2:0 2:5 2:7 2:8 2:1");
  int status = kParseOk;
  ByteCursor file(body.bytes.data(), static_cast<uint32_t>(body.bytes.size()), &status, 1000);
  // The window is cut from a cursor that already counts from 1000, and must pass that base on to
  // the view.
  ByteCursor window = file.Window(static_cast<uint32_t>(body.bytes.size()));
  LocalVariableView view(window);
  LocalVariable local;
  ASSERT_TRUE(view.Next(&local));
  // The entry starts behind the u2 count: 1000 + 2.
  EXPECT_EQ(local.offset, 1002u);
}

struct Lie {
  const char* name;
  AttributeId id;
  Body body;
  int status;
  // Start of the structure that could not be accepted, not the byte where the data ran out.
  uint32_t offset;
  const char* trace;  // what was delivered before reading stopped
};

TEST(DecodeViews, BodiesThatLieStopWhereTheLieStands) {
  Body deep;
  // 70 must stay above kMaxElementDepth + 1; with fewer levels the bytes would run out first and
  // the status would be kParseShort. Each level takes three bytes, a tag and a count of 1.
  for (int i = 0; i < 70; ++i) deep.V('[', 1);
  std::string deepTrace;
  for (int i = 0; i <= kMaxElementDepth; ++i) deepTrace += "[1 ";
  // The innermost bracket gets no space of its own because the last "[1 " already ends in one.
  for (int i = 0; i <= kMaxElementDepth; ++i) deepTrace += i ? " ]" : "]";
  Body shallow;
  // One array fewer than the deep body gets through, so the integer inside sits exactly at the
  // bound.
  for (int i = 0; i < kMaxElementDepth; ++i) shallow.V('[', 1);
  shallow.V('I', 3);
  std::string shallowTrace;
  for (int i = 0; i < kMaxElementDepth; ++i) shallowTrace += "[1 ";
  shallowTrace += "I3";
  for (int i = 0; i < kMaxElementDepth; ++i) shallowTrace += " ]";

  // Offsets are sums of what precedes the lie: the bad element tag follows four u2s, hence 8; the
  // oversized nested attribute follows 2 + 2 + 4 + 1 + 2 + 2 = 13 bytes. An annotation already
  // opened is still closed in the trace. The deep row borrows deepTrace's characters, so that
  // string must outlive the array.
  const Lie lies[] = {
      {"an element tag that names nothing", AttributeId::kRuntimeVisibleAnnotations,
       B("2:1 2:20 2:1 2:21 'X 2:0"), kParseBadTag, 8, "@20(1 21= bad-tag:88 )"},
      {"element values nested past the bound", AttributeId::kAnnotationDefault, deep, kParseTooDeep,
       3 * (kMaxElementDepth + 1), deepTrace.c_str()},
      {"a reserved frame type", AttributeId::kStackMapTable, B("2:2 1:3 1:128"), kParseBadTag, 3,
       "frame:3/3 L[] S[]"},
      {"a verification tag past 8", AttributeId::kStackMapTable, B("2:1 1:252 2:0 1:9"),
       kParseBadTag, 5, "frame:252/0 L[]"},
      {"a target type that names nothing", AttributeId::kRuntimeInvisibleTypeAnnotations,
       B("2:2 1:0x13 1:0 2:5 2:0 1:0x30"), kParseBadTag, 8, "target:19/path @5(0 )"},
      {"a nested attribute longer than its Code", AttributeId::kCode,
       B("2:1 2:1 4:1 1:0xB1 2:0 2:1 2:9 4:100 2:0"), kParseShort, 13, "code:1/1/1 attrs:1"},
      {"a record component's attribute past the body", AttributeId::kRecord,
       B("2:1 2:3 2:4 2:1 2:5 4:7 2:6"), kParseShort, 8, "rc:3/4 attrs:1"},
      {"a hash longer than the body", AttributeId::kModuleHashes, B("2:9 2:1 2:10 2:9 1:1"),
       kParseShort, 4, "alg:9 n:1"},
  };
  for (const Lie& lie : lies) {
    const Decoded d = Decode(lie.id, lie.body.bytes, lie.body.bytes.size());
    EXPECT_EQ(d.status, lie.status) << lie.name;
    EXPECT_EQ(d.offset, lie.offset) << lie.name;
    EXPECT_EQ(d.trace, lie.trace) << lie.name;
  }
  // The bound itself is allowed.
  const Decoded d = Decode(AttributeId::kAnnotationDefault, shallow.bytes, shallow.bytes.size());
  EXPECT_EQ(d.status, kParseOk);
  EXPECT_EQ(d.trace, shallowTrace);
}

// A fork walks the same bytes again with offsets of its own and a status of
// its own, and shows what stands where a walk stopped.
TEST(DecodeViews, AForkReadsTheSameBytesAgain) {
  Body body = B("2:1 2:20 2:1 2:21 'I");  // a value cut behind its tag
  int status = kParseOk;
  ByteCursor in(body.bytes.data(), static_cast<uint32_t>(body.bytes.size()), &status, 50);
  // Steps over the annotation count, as WalkAnnotation reads a single annotation.
  in.Skip(2);
  int again = kParseOk;
  // Forked before the walk, while the cursor still stands at 52.
  ByteCursor fork = Fork(in, &again);
  ElementVisitor ignore;
  EXPECT_FALSE(WalkAnnotation(in, ignore));
  EXPECT_EQ(status, kParseShort);
  // Eight bytes in: the value's tag is there, but its index is not, and the stop is at the tag.
  EXPECT_EQ(in.Offset(), 58u);
  EXPECT_EQ(again, kParseOk);
  EXPECT_EQ(fork.Offset(), 52u);
  // Both cursors count from the same base, so the difference, 58 - 52 = 6, is the distance to the
  // stop.
  fork.Skip(in.Offset() - fork.Offset());
  EXPECT_EQ(fork.ReadU1(), 'I');
  int failed = kParseOk;
  // A stopped cursor has nothing remaining even though a byte was unread, and a fork made from it
  // inherits that. To look at the bytes, fork before walking.
  EXPECT_EQ(Fork(in, &failed).Remaining(), 0u);
}

// What the format leaves undefined but placeable is delivered as read.
TEST(DecodeViews, UnknownTypePathKindsAreDeliveredAsRead) {
  // Path kind 7 with index 2 must come through as 7.2 without stopping the walk.
  Body body = B("2:1 1:0x13 1:1 1:7 1:2 2:5 2:0");
  const Decoded d =
      Decode(AttributeId::kRuntimeVisibleTypeAnnotations, body.bytes, body.bytes.size());
  EXPECT_EQ(d.status, kParseOk);
  EXPECT_EQ(d.trace, "target:19/path:7.2 @5(0 )");
}

// A caller that asks only for the top-level entries still gets each of them
// and the body read whole: what it skipped is passed over.
TEST(DecodeViews, SkippedEntriesArePassedOver) {
  for (const WellFormed& row : WellFormedBodies()) {
    int status = kParseOk;
    ByteCursor in(row.body.bytes.data(), static_cast<uint32_t>(row.body.bytes.size()), &status);
    uint32_t entries = 0;
    switch (AttributeRowOf(row.id).reader) {
      case AttributeReader::kCode: {
        CodeView code(in);
        // Without this the nested attributes would still be unread when FinishBody looks. Count is
        // asked for afterwards and must still give the declared number.
        code.Attributes().SkipRest();
        entries = code.Attributes().Count();
        break;
      }
      case AttributeReader::kBootstrapMethods: {
        BootstrapMethodsView view(in);
        // The arguments of each method are never asked for, so Next has to pass over them to reach
        // the following method.
        BootstrapMethod m;
        while (view.Next(&m)) ++entries;
        break;
      }
      case AttributeReader::kStackMapTable: {
        StackMapView view(in);
        StackMapFrame f;
        while (view.Next(&f)) ++entries;
        break;
      }
      case AttributeReader::kParameterAnnotations: {
        ParameterAnnotationsView view(in);
        uint16_t count;
        while (view.NextParameter(&count)) ++entries;
        break;
      }
      case AttributeReader::kTypeAnnotations: {
        TypeAnnotationsView view(in);
        TypeAnnotation t;
        while (view.Next(&t)) ++entries;
        break;
      }
      case AttributeReader::kRecord: {
        RecordView view(in);
        RecordComponent c;
        while (view.Next(&c)) ++entries;
        break;
      }
      case AttributeReader::kModule: {
        ModuleView view(in);
        uint16_t count;
        // Going straight to the last section makes the view pass over requires, exports, opens and
        // uses.
        if (view.Begin(ModuleSection::kProvides, &count)) entries = count;
        ModuleTargets t;
        // The loop only drives the view to the end: the targets of each entry go unread, and
        // stopping early would leave bytes behind.
        while (view.NextTargets(&t)) {
        }
        break;
      }
      // Continues the loop over the rows, so the two checks below the switch don't run for the
      // other readers.
      default: continue;
    }
    EXPECT_TRUE(FinishBody(in)) << row.name << ": status " << status << " at " << in.Offset();
    // Keeps a view that delivers nothing from passing; each row that gets here holds at least one
    // entry.
    EXPECT_GT(entries, 0u) << row.name;
  }
}

TEST(DecodeViews, AModuleSectionBegunOutOfOrderIsRefused) {
  // Three u2s of module header, then a zero count for each of the five sections.
  Body body = B("2:1 2:0 2:0 2:0 2:0 2:0 2:0 2:0");
  int status = kParseOk;
  ByteCursor in(body.bytes.data(), static_cast<uint32_t>(body.bytes.size()), &status);
  ModuleView module(in);
  uint16_t count;
  ASSERT_TRUE(module.Begin(ModuleSection::kOpens, &count));
  // Sections can only be begun forwards: neither an earlier one nor the current one a second time.
  EXPECT_FALSE(module.Begin(ModuleSection::kRequires, &count));
  EXPECT_FALSE(module.Begin(ModuleSection::kOpens, &count));
  // A refusal doesn't spoil the view or the cursor's status; later sections can still be begun,
  // and the body finishes whole.
  EXPECT_TRUE(module.Begin(ModuleSection::kProvides, &count));
  EXPECT_TRUE(FinishBody(in));
}

TEST(DecodeViews, NamesOfFramesTargetsAndTags) {
  // The values sit on the edges of the ranges, where an off-by-one would show: 63 and 64, 246 and
  // 247, 250 and 251, 254 and 255.
  EXPECT_STREQ(FrameKindName(FrameKindOf(63)), "same");
  EXPECT_STREQ(FrameKindName(FrameKindOf(64)), "same_locals_1_stack_item");
  EXPECT_STREQ(FrameKindName(FrameKindOf(246)), "reserved");
  EXPECT_STREQ(FrameKindName(FrameKindOf(247)), "same_locals_1_stack_item_frame_extended");
  EXPECT_STREQ(FrameKindName(FrameKindOf(250)), "chop");
  EXPECT_STREQ(FrameKindName(FrameKindOf(251)), "same_frame_extended");
  EXPECT_STREQ(FrameKindName(FrameKindOf(254)), "append");
  EXPECT_STREQ(FrameKindName(FrameKindOf(255)), "full_frame");
  // The counter is wider than a byte, because a uint8_t would wrap at 255 and the loop would never
  // end.
  for (uint32_t type = 0; type < 256; ++type) {
    const bool named = TargetTypeName(static_cast<uint8_t>(type)) != nullptr;
    // The names and the operand layouts must cover the same types: one known to only one of them
    // fails here.
    EXPECT_EQ(named, TargetInfoOf(static_cast<uint8_t>(type)) != TargetInfo::kUnknown) << type;
  }
  EXPECT_EQ(ElementConstantTag('Z'), kConstantInteger);
  EXPECT_EQ(ElementConstantTag('J'), kConstantLong);
  EXPECT_EQ(ElementConstantTag('s'), kConstantUtf8);
  // An enum value holds two indices instead of one constant, and 0 stands for no constant tag.
  EXPECT_EQ(ElementConstantTag('e'), 0u);
  EXPECT_FALSE(IsElementTag('X'));
}

}  // namespace
