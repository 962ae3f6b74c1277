// SPDX-License-Identifier: Apache-2.0
#include "targets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "attributes.h"
#include "classfile.h"
#include "classname.h"
#include "counting_alloc.h"
#include "heap_meter.h"
#include "members.h"
#include "region.h"
#include "walk.h"
#include "writer.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

uint32_t Clamp(size_t size) { return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size); }

std::string Str(uint64_t v) { return std::to_string(v); }

uint32_t BigU2(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t BigU4(const uint8_t* p) { return (BigU2(p) << 16) | BigU2(p + 2); }

CPEntry* Slot(const ClassFile& cf, int32_t i) {
  return static_cast<CPEntry*>(cf.constant_pool._items[i]);
}

bool IsWide(const CPEntry* entry) {
  return entry && (entry->tag == kConstantLong || entry->tag == kConstantDouble);
}

// Stored and native lengths by tag, as the format lays the entries out.
bool Layout(const CPEntry& e, uint32_t* stored, uint32_t* native) {
  switch (e.tag) {
    case kConstantUtf8:
      *stored = 3 + BigU2(e.data + 1);
      *native = *stored - 3;
      return true;
    case kConstantInteger:
    case kConstantFloat:
    case kConstantFieldref:
    case kConstantMethodref:
    case kConstantInterfaceMethodref:
    case kConstantNameAndType:
    case kConstantDynamic:
    case kConstantInvokeDynamic:
      *stored = 5;
      *native = 4;
      return true;
    case kConstantLong:
    case kConstantDouble:
      *stored = 9;
      *native = 8;
      return true;
    case kConstantClass:
    case kConstantString:
    case kConstantMethodType:
    case kConstantModule:
    case kConstantPackage:
      *stored = 3;
      *native = 2;
      return true;
    case kConstantMethodHandle:
      *stored = 4;
      *native = 4;
      return true;
    default: return false;
  }
}

// The entry the index finds for `e`'s own value, looked up in the table of
// its tag with the key form cpindex.h documents; null when not indexed.
const CPEntry* IndexedAs(ClassFile& cf, const CPEntry& e) {
  HashTable* table;
  uint32_t word;
  uint64_t wide;
  const void* key = &word;
  if (e.tag == kConstantUtf8) {
    table = &cf._index[0];
    key = e.Text();
  } else if (e.tag >= kConstantInteger && e.tag <= kConstantNameAndType) {
    table = &cf._index[e.tag - 2];
    switch (e.tag) {
      case kConstantLong:
      case kConstantDouble:
        wide = (uint64_t{BigU4(e.data + 1)} << 32) | BigU4(e.data + 5);
        key = &wide;
        break;
      case kConstantInteger:
      case kConstantFloat: word = BigU4(e.data + 1); break;
      case kConstantClass:
      case kConstantString: word = BigU2(e.data + 1); break;
      default: word = BigU2(e.data + 1) + 65536u * BigU2(e.data + 3); break;
    }
  } else {
    return &e;  // tags 15 to 20 are decoded but not indexed
  }
  return static_cast<const CPEntry*>(table->Find(key));
}

bool SameValue(const CPEntry& a, const CPEntry& b) {
  if (a.tag != b.tag) return false;
  if (a.tag == kConstantUtf8) return std::strcmp(a.Text(), b.Text()) == 0;
  return a.dataLength == b.dataLength && std::memcmp(a.data, b.data, a.dataLength) == 0;
}

std::string CheckPool(ClassFile& cf, const uint8_t* data, uint32_t size, int status) {
  const DArray& pool = cf.constant_pool;
  bool unknownSeen = false;
  for (int32_t i = 0; i < pool._count; ++i) {
    const CPEntry* e = Slot(cf, i);
    const std::string at = "pool slot " + Str(static_cast<uint64_t>(i));
    if (!e) return at + " is null";
    if (e->index != i || e->owner != &cf) return at + " has the wrong index or owner";
    if (e->tag == 0) {
      if (e->data || e->value || e->dataLength || e->valueLength) return at + " is empty but holds";
      if (i > 0 && !IsWide(Slot(cf, i - 1))) unknownSeen = true;
      continue;
    }
    if (i == 0) return "slot 0 holds a constant";
    if (unknownSeen) return at + " holds a constant behind a slot of an unknown tag";
    uint32_t stored, native;
    if (!e->data || !Layout(*e, &stored, &native)) return at + " has tag " + Str(e->tag);
    if (e->data[0] != e->tag || e->dataLength != stored || e->valueLength != native)
      return at + " has the wrong layout";
    if (e->tag == kConstantUtf8 ? (e->value != e->data + 3 || e->value[native] != 0)
                                : e->value != e->data + stored)
      return at + " has its native value in the wrong place";
    if (IsWide(e)) {
      const CPEntry* next = i + 1 < pool._count ? Slot(cf, i + 1) : nullptr;
      if (!next || next->tag != 0) return at + " is wide without an empty slot behind it";
    }
    const CPEntry* found = IndexedAs(cf, *e);
    if (!found || !SameValue(*found, *e)) return at + " is not found by its value";
  }
  if (status != kParseOk) return "";
  int fileStatus = kParseOk;
  const int32_t count = ByteCursor(data, size, &fileStatus).LookU2(8);  // constant_pool_count
  const bool wideLast = count > 1 && pool._count == count + 1 && IsWide(Slot(cf, count - 1));
  if (pool._count != count && !wideLast)
    return "pool of " + Str(static_cast<uint64_t>(pool._count)) + " slots for a count of " +
           Str(static_cast<uint64_t>(count));
  return "";
}

bool ListHasNull(const DArray& list) {
  for (int32_t i = 0; i < list._count; ++i)
    if (!list._items[i]) return true;
  return false;
}

// Builds one attribute and checks its header; appends its bytes to `digest`.
std::string BuildAttribute(CF::Attribute* a, std::string* digest) {
  const uint32_t size = a->Size();
  if (!a->built || size < 6)
    return std::string("attribute ") + AttrKindName(a->kind) + " did not build";
  if (BigU2(a->built) != a->nameIndex || BigU4(a->built + 2) != size - 6)
    return std::string("attribute ") + AttrKindName(a->kind) + " built a wrong header";
  uint64_t expected = 0;
  if (a->kind == kAttrCode) {
    CF::Code* code = static_cast<CF::Code*>(a);
    uint64_t nested = 0;
    for (int32_t i = 0; i < code->attributes._count; ++i) {
      CF::Attribute* inner = static_cast<CF::Attribute*>(code->attributes._items[i]);
      if (!inner) return "a Code holds an empty nested slot";
      nested += inner->Size();
    }
    expected =
        18 + uint64_t{code->code_length} + 8 * uint64_t(code->exception_table._count) + nested;
    if (size != expected) return "a Code built " + Str(size) + " bytes, not " + Str(expected);
  }
  digest->append(reinterpret_cast<const char*>(a->built), size);
  return "";
}

// Builds every piece of `cf`, checks the sizes, and describes the whole
// model in `digest` (header, pool slots, interfaces, built members and
// attributes).
std::string BuildAll(ClassFile& cf, std::string* digest) {
  char header[64];
  std::snprintf(header, sizeof header, "%08x %u.%u %u %u %u|", cf.magic, cf.major_version,
                cf.minor_version, cf.access_flags, cf.this_class, cf.super_class);
  *digest = header;
  for (int32_t i = 0; i < cf.constant_pool._count; ++i) {
    const CPEntry* e = Slot(cf, i);
    digest->append(Str(e->tag) + ":");
    if (e->data) digest->append(reinterpret_cast<const char*>(e->data), e->dataLength);
  }
  for (int32_t i = 0; i < cf.interfaces._count; ++i)
    digest->append("i" +
                   Str(static_cast<InterfaceEntry*>(cf.interfaces._items[i])->interfaceIndex));
  for (const DArray* list : {&cf.fields, &cf.methods}) {
    digest->append("|m");
    for (int32_t i = 0; i < list->_count; ++i) {
      MemberInfo* m = static_cast<MemberInfo*>(list->_items[i]);
      uint64_t sum = 8;
      for (int32_t j = 0; j < m->attributes._count; ++j) {
        CF::Attribute* a = static_cast<CF::Attribute*>(m->attributes._items[j]);
        if (!a) return "a member holds an empty attribute slot";
        std::string ignored;
        const std::string problem = BuildAttribute(a, &ignored);
        if (!problem.empty()) return problem;
        sum += a->builtLength;
      }
      m->Build();
      if (!m->built || m->builtLength != sum)
        return "a member built " + Str(m->builtLength) + " bytes, not " + Str(sum);
      if (BigU2(m->built) != m->access_flags || BigU2(m->built + 2) != m->name_index ||
          BigU2(m->built + 4) != m->descriptor_index ||
          BigU2(m->built + 6) != static_cast<uint32_t>(m->attributes._count))
        return "a member built a wrong header";
      digest->append(reinterpret_cast<const char*>(m->built), m->builtLength);
    }
  }
  digest->append("|a");
  for (int32_t i = 0; i < cf.attributes._count; ++i) {
    const std::string problem =
        BuildAttribute(static_cast<CF::Attribute*>(cf.attributes._items[i]), digest);
    if (!problem.empty()) return problem;
  }
  return "";
}

bool IsEmpty(const ClassFile& cf) {
  for (const DArray* list :
       {&cf.constant_pool, &cf.interfaces, &cf.fields, &cf.methods, &cf.attributes})
    if (list->_count != 0) return false;
  for (const HashTable& table : cf._index)
    if (table._count != 0) return false;
  return cf.magic == 0 && cf.this_class == 0 && cf.super_class == 0 && cf.access_flags == 0;
}

// The piece ExtractClassName writes for one character code.
std::string PieceOf(uint32_t code) {
  static const struct {
    uint32_t code;
    const char* piece;
  } kEscapes[] = {{0x08, "\\b"}, {0x09, "\\t"},  {0x0A, "\\n"}, {0x0C, "\\f"},
                  {0x0D, "\\r"}, {0x22, "\\\""}, {0x27, "\\'"}, {0x5C, "\\\\"}};
  for (const auto& e : kEscapes)
    if (e.code == code) return e.piece;
  if (code >= 0x20 && code <= 0x7E) return std::string(1, static_cast<char>(code));
  static const char kHex[] = "0123456789abcdef";
  std::string piece = "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) piece += kHex[(code >> shift) & 0xF];
  return piece;
}

// Renders the name of this_class into `image` (the whole buffer as it must
// look afterwards) the way the format of the name and the room rule say,
// reading the pool's stored bytes rather than the native values.
HRESULT RenderName(const ClassFile& cf, std::string* image) {
  const int32_t count = cf.constant_pool._count;
  const uint32_t classIndex = cf.this_class;
  if (classIndex == 0 || classIndex >= static_cast<uint32_t>(count)) return E_FAIL;
  const CPEntry* classEntry = Slot(cf, static_cast<int32_t>(classIndex));
  if (classEntry->tag != kConstantClass) return E_FAIL;
  const uint32_t nameIndex = BigU2(classEntry->data + 1);
  if (nameIndex == 0 || nameIndex >= static_cast<uint32_t>(count)) return E_FAIL;
  const CPEntry* name = Slot(cf, static_cast<int32_t>(nameIndex));
  if (name->tag != kConstantUtf8) return E_FAIL;
  const uint8_t* text = name->data + 3;
  const uint32_t length = BigU2(name->data + 1);

  size_t out = 0;
  for (uint32_t at = 0; at < length;) {
    const uint8_t lead = text[at];
    if (lead == 0) return E_FAIL;
    const uint32_t used = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    if (at + used > length) return E_FAIL;
    uint32_t code = lead;
    if (used == 2) code = ((lead & 0x1Fu) << 6) | (text[at + 1] & 0x3Fu);
    if (used == 3)
      code = ((lead & 0x0Fu) << 12) | ((text[at + 1] & 0x3Fu) << 6) | (text[at + 2] & 0x3Fu);
    at += used;
    const std::string piece = PieceOf(code);
    if (image->size() - out <= piece.size() + 1) return E_OUTOFMEMORY;
    image->replace(out, piece.size() + 1, piece + '\0');
    out += piece.size();
  }
  (*image)[out] = 0;
  return S_OK;
}

void UseCounting(ClassFile& cf) {
  cf.SetIndexAlloc(CountingAlloc::Alloc);
  cf.SetIndexFree(CountingAlloc::Free);
  cf.SetAlloc(CountingAlloc::Alloc);
  cf.SetFree(CountingAlloc::Free);
}

uint64_t Fnv1a(const uint8_t* data, uint32_t size) {
  uint64_t h = 0xcbf29ce484222325u;
  for (uint32_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3u;
  return h;
}

// A pair that only counts, for the parses whose blocks the sanitizers
// watch anyway.
uint64_t g_counted = 0;
void* CountedAlloc(uint32_t size) {
  ++g_counted;
  return std::malloc(size ? size : 1);
}
void CountedFree(void* block) { std::free(block); }

std::string Leaks() {
  if (CountingAlloc::BadFrees() != 0) return "a block was freed twice or was not the pair's";
  if (CountingAlloc::Live() != 0) return Str(CountingAlloc::Live()) + " blocks were not given back";
  return "";
}

// Parses once more with one allocation failing, the one a hash of the input
// picks among the `allocations` a parse of it makes: the status is 1, or the
// one without failure when the failure was absorbed (and then the model is
// the same); the same object then parses to the model without failure, and
// every block comes back exactly once.
std::string FailOneAllocation(const uint8_t* data, uint32_t size, int status,
                              const std::string& model, uint64_t allocations) {
  if (allocations == 0) return "";
  std::string problem;
  const uint64_t k = 1 + Fnv1a(data, size) % allocations;
  CountingAlloc::Reset(k);
  {
    ClassFile cf(45, 3);
    UseCounting(cf);
    const int failed = cf.Parse(data, size);
    const std::string at = "with allocation " + Str(k) + " failing, ";
    if (CountingAlloc::Failures() != 1) return at + "no allocation failed";
    if (failed != kParseNoMemory && failed != status)
      return at + "Parse gave status " + Str(static_cast<uint64_t>(failed));
    if (failed == status) {
      std::string digest;
      problem = BuildAll(cf, &digest);
      if (!problem.empty()) return at + problem;
      if (digest != model) return at + "a failure without status 1 changed the model";
    }
    if (cf.Parse(data, size) != status) return at + "parsing again gave another status";
    std::string digest;
    problem = BuildAll(cf, &digest);
    if (!problem.empty()) return at + "parsing again: " + problem;
    if (digest != model) return at + "parsing again gave another model";
  }
  return Leaks();
}

// Parse inside a region, where the index waits and the class's blocks form
// a run: the same status and model as `model` (what Parse gave `status`
// outside one), no entry filed before the index is built, the same tables
// as `eager`'s once it is, and nothing of the class left in the region
// after its end; then the same for a second Parse of the same object.
std::string CheckInRegion(const uint8_t* data, uint32_t size, int status, const std::string& model,
                          const ClassFile& eager) {
  Region region;
  {
    ClassFile cf(45, 3);
    for (int round = 0; round < 2; ++round) {
      const std::string at = round == 0 ? "in a region, " : "in a region, parsed again, ";
      const int parsed = cf.Parse(data, size);
      if (parsed != status)
        return at + "Parse gave status " + Str(static_cast<uint64_t>(parsed)) + ", not " +
               Str(static_cast<uint64_t>(status));
      for (const HashTable& table : cf._index)
        if (table._count != 0) return at + "Parse filed entries in the index";
      std::string digest;
      std::string problem = BuildAll(cf, &digest);
      if (!problem.empty()) return at + problem;
      if (digest != model) return at + "Parse gave another model";
      if (!cf.BuildIndex()) return at + "the index was not built";
      problem = SameTables(eager, cf);
      if (!problem.empty()) return at + problem;
      problem = ModelProblems(cf, data, size, parsed);
      if (!problem.empty()) return at + problem;
    }
  }
  if (region.LiveBlocks() != 0)
    return "in a region, " + Str(region.LiveBlocks()) + " blocks were live after the class";
  return "";
}

}  // namespace

// The index tables of two class files of the same pool, chain by chain:
// the same number of buckets and nodes, and along every chain the same
// hashes for the entries of the same slots, in the same order.
std::string SameTables(const ClassFile& a, const ClassFile& b) {
  for (int t = 0; t < ClassFile::kIndexTables; ++t) {
    const HashTable& x = a._index[t];
    const HashTable& y = b._index[t];
    const std::string which = "index table " + Str(static_cast<uint64_t>(t));
    if (x._nbuckets != y._nbuckets || x._count != y._count)
      return which + " has " + Str(y._count) + " entries in " + Str(y._nbuckets) +
             " buckets, not " + Str(x._count) + " in " + Str(x._nbuckets);
    for (uint32_t k = 0; k < x._nbuckets; ++k) {
      const HashNode* m = x._buckets[k].head;
      const HashNode* n = y._buckets[k].head;
      if (x._buckets[k].chainLength != y._buckets[k].chainLength)
        return which + ", bucket " + Str(k) + ": another chain length";
      for (; m && n; m = m->next, n = n->next)
        if (m->hash != n->hash || static_cast<const CPEntry*>(m->item)->index !=
                                      static_cast<const CPEntry*>(n->item)->index)
          return which + ", bucket " + Str(k) + ": another entry or hash on the chain";
      if (m || n) return which + ", bucket " + Str(k) + ": a chain of another length";
    }
  }
  return "";
}

// A walk of the bytes against Parse of the same bytes: the same status,
// header and pool slots, and for every slot the same answer of EntryAt for
// its own tag and for Utf8 and Class, with the same stored bytes.
std::string SameWalk(const ClassFile& cf, int parsed, const ClassWalk& walk, int walked) {
  if (walked != parsed)
    return "the walk gave status " + Str(static_cast<uint64_t>(walked)) + ", Parse " +
           Str(static_cast<uint64_t>(parsed));
  if (walk.minor_version != cf.minor_version || walk.major_version != cf.major_version ||
      walk.access_flags != cf.access_flags || walk.this_class != cf.this_class ||
      walk.super_class != cf.super_class)
    return "the walk read another header";
  if (walk.poolSlots != static_cast<uint32_t>(cf.constant_pool._count))
    return "the walk has " + Str(walk.poolSlots) + " pool slots, Parse " +
           Str(static_cast<uint64_t>(cf.constant_pool._count));
  for (uint32_t i = 0; i <= walk.poolSlots; ++i) {
    const CPEntry* e = i < walk.poolSlots ? Slot(cf, static_cast<int32_t>(i)) : nullptr;
    for (const uint32_t tag :
         {e ? e->tag : 0u, uint32_t{kConstantUtf8}, uint32_t{kConstantClass}}) {
      if (tag == 0) continue;
      const CPEntry* model = cf.EntryAt(i, tag);
      const uint8_t* walked = walk.EntryAt(i, tag);
      if (!model != !walked || (model && std::memcmp(walked, model->data, model->dataLength) != 0))
        return "slot " + Str(i) + " tag " + Str(tag) + ": the walk and Parse disagree";
    }
  }
  return "";
}

std::string ModelProblems(ClassFile& cf, const uint8_t* data, uint32_t size, int status) {
  if (status != kParseOk && status != kParseShort && status != kParseBadMagic)
    return "Parse returned status " + Str(static_cast<uint64_t>(status));
  if (status == kParseBadMagic) {
    if (cf.magic == 0xCAFEBABE || cf.constant_pool._count != 0 || cf.major_version != 0)
      return "a bad magic left more than the magic";
  } else if (size >= 4 && cf.magic != 0xCAFEBABE) {
    return "a bad magic gave status " + Str(static_cast<uint64_t>(status));
  }
  for (const DArray* list : {&cf.interfaces, &cf.fields, &cf.methods, &cf.attributes}) {
    if (ListHasNull(*list)) return "a list holds an empty slot without a failed allocation";
    if (list->_count > 0xFFFF) return "a list holds more than 65535 items";
  }
  return CheckPool(cf, data, size, status);
}

// A pool can claim 65535 slots in a dozen bytes; failing an allocation of
// such a parse costs the fuzzer a hundred times an ordinary input, and the
// corpus test fails every allocation of real big pools instead.
constexpr uint64_t kMaxFailedParseAllocations = 20000;

uint64_t ModelMemoryBound(uint64_t size) {
  return kModelBytesPerInputByte * size + kModelBytesConstant;
}

uint64_t ModelAllocationBound(uint64_t size) {
  return kModelAllocationsPerInputByte * size + kModelAllocationsConstant;
}

std::string CheckModelMemory(const uint8_t* data, size_t size, int64_t* peakOut,
                             uint64_t* allocationsOut) {
  static const bool report = std::getenv("ZOBR_FUZZ_MEMORY_REPORT") != nullptr;
  static double worstRatio = 0, worstShare = 0;
  if (!HeapMeter::Works()) return "the heap meter sees no allocation (link with zobr_fuzz_checks)";
  int64_t peak = 0;
  uint64_t allocations = 0;
  {
    ClassFile cf(45, 3);
    cf.SetAlloc(CountedAlloc);
    cf.SetFree(CountedFree);
    HeapMeter::Start();
    cf.Parse(data, Clamp(size));
    HeapMeter::Stop();
    peak = HeapMeter::Peak();
    allocations = HeapMeter::Allocations();
  }
  if (peakOut) *peakOut = peak;
  if (allocationsOut) *allocationsOut = allocations;
  // Below a few KiB the constant decides; the ratio per byte is followed
  // from 4 KiB on, the share of the bound for every size.
  const double ratio = static_cast<double>(peak) / static_cast<double>(size ? size : 1);
  const double share = static_cast<double>(peak) / static_cast<double>(ModelMemoryBound(size));
  if (report && ((size >= 4096 && ratio > worstRatio) || share > worstShare)) {
    if (size >= 4096 && ratio > worstRatio) worstRatio = ratio;
    if (share > worstShare) worstShare = share;
    std::fprintf(stderr,
                 "zobr fuzz: model memory %lld bytes for %zu input bytes (%.1f per byte, %.1f%% of "
                 "the bound)\n",
                 static_cast<long long>(peak), size, ratio, 100 * share);
  }
  if (peak < 0 || static_cast<uint64_t>(peak) > ModelMemoryBound(size))
    return "parsing " + Str(size) + " bytes took " + Str(static_cast<uint64_t>(peak)) +
           " bytes of heap, above the bound of " + Str(ModelMemoryBound(size));
  if (allocations > ModelAllocationBound(size))
    return "parsing " + Str(size) + " bytes made " + Str(allocations) +
           " allocations, above the bound of " + Str(ModelAllocationBound(size));
  return "";
}

std::string CheckParse(const uint8_t* data, size_t size) {
  const std::string bound = CheckModelMemory(data, size);
  if (!bound.empty()) return bound;
  const uint32_t length = Clamp(size);
  int status;
  uint64_t allocations;
  std::string first;
  {
    ClassFile cf(45, 3);
    cf.SetAlloc(CountedAlloc);
    cf.SetFree(CountedFree);
    g_counted = 0;
    status = cf.Parse(data, length);
    allocations = g_counted;
    std::string problem = ModelProblems(cf, data, length, status);
    if (!problem.empty()) return problem;
    problem = BuildAll(cf, &first);
    if (!problem.empty()) return problem;

    const int again = cf.Parse(data, length);
    if (again != status)
      return "parsing again gave status " + Str(static_cast<uint64_t>(again)) + " after " +
             Str(static_cast<uint64_t>(status));
    problem = ModelProblems(cf, data, length, again);
    if (!problem.empty()) return "parsing again: " + problem;
    std::string second;
    problem = BuildAll(cf, &second);
    if (!problem.empty()) return problem;
    if (second != first) return "parsing the same bytes again gave another model";
    problem = CheckInRegion(data, length, status, first, cf);
    if (!problem.empty()) return problem;
    cf.Clear();
    if (!IsEmpty(cf)) return "Clear left something behind";
  }
  if (allocations > kMaxFailedParseAllocations) return "";
  return FailOneAllocation(data, length, status, first, allocations);
}

std::vector<uint8_t> NameInput(uint8_t sizeByte, const std::vector<uint8_t>& classFile) {
  std::vector<uint8_t> input(classFile.size() + 1);
  input[0] = sizeByte;
  std::copy(classFile.begin(), classFile.end(), input.begin() + 1);
  return input;
}

std::string CheckName(const uint8_t* data, size_t size) {
  if (size == 0) return "";
  const std::string bound = CheckModelMemory(data + 1, size - 1);
  if (!bound.empty()) return bound;
  const int32_t bufferSize = 11 + data[0] % 64;
  ClassFile cf(45, 3);
  const int parsed = cf.Parse(data + 1, Clamp(size - 1));
  // ExtractClassName walks the bytes instead: the walk must agree with
  // Parse on every input.
  ClassWalk walk;
  const int walked = walk.Walk(data + 1, Clamp(size - 1));
  const std::string same = SameWalk(cf, parsed, walk, walked);
  if (!same.empty()) return same;
  // ExtractClassName gives E_FAIL for every failed load without touching
  // the buffer; nothing is left to compare then.
  if (parsed != kParseOk) return "";
  const char kUnwritten = '\xAA';  // a byte no rendering produces
  // A block of exactly the buffer's size, so that the sanitizers see any
  // write past it.
  std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(bufferSize)]);
  std::memset(buffer.get(), kUnwritten, static_cast<size_t>(bufferSize));
  const HRESULT result = WriteClassName(&cf, cf.this_class, buffer.get(), bufferSize);

  std::string image(static_cast<size_t>(bufferSize), kUnwritten);
  const HRESULT expected = RenderName(cf, &image);
  char codes[64];
  std::snprintf(codes, sizeof codes, "result %08x, expected %08x", static_cast<unsigned>(result),
                static_cast<unsigned>(expected));
  if (result != expected) return std::string("WriteClassName gave ") + codes;
  if (std::memcmp(buffer.get(), image.data(), image.size()) != 0)
    return std::string("the buffer differs from the expected rendering (") + codes + ")";
  if (buffer[static_cast<size_t>(bufferSize) - 1] != kUnwritten)
    return "the last byte of the buffer was written";
  std::memset(buffer.get(), kUnwritten, static_cast<size_t>(bufferSize));
  const HRESULT fromWalk = WriteClassName(walk, buffer.get(), bufferSize);
  if (fromWalk != result || std::memcmp(buffer.get(), image.data(), image.size()) != 0)
    return std::string("the name from the walk differs from the one from Parse (") + codes + ")";
  return "";
}

namespace {

// WriteClassFile's bytes as a vector; the status, and on failure no bytes.
int Write(ClassFile& cf, std::vector<uint8_t>* out) {
  uint8_t* bytes;
  uint32_t size;
  const int status = WriteClassFile(cf, &bytes, &size);
  out->clear();
  if (status != kWriteOk) return bytes || size ? -1 : status;
  out->assign(bytes, bytes + size);
  cf.Release(bytes);
  return status;
}

std::string WriteResult(int status) {
  return status < 0 ? "a failed write handed out bytes" : WriteStatusText(status);
}

// Writes once more with one allocation of the writing failing, the one a
// hash of the input picks: the write fails whole (no memory, or a piece that
// did not build) and hands out nothing; the next write gives `written`, and
// every block comes back exactly once.
std::string FailOneWriteAllocation(const uint8_t* data, uint32_t size,
                                   const std::vector<uint8_t>& written) {
  std::vector<uint8_t> out;
  CountingAlloc::Reset();
  uint64_t writing;
  {
    ClassFile cf(45, 3);
    UseCounting(cf);
    cf.Parse(data, size);
    const uint64_t parsing = CountingAlloc::Allocations();
    if (Write(cf, &out) != kWriteOk) return "writing through the counting pair failed";
    writing = CountingAlloc::Allocations() - parsing;
  }
  std::string problem = Leaks();
  if (!problem.empty() || writing == 0) return problem;
  const uint64_t k = 1 + Fnv1a(data, size) % writing;
  CountingAlloc::Reset();
  {
    ClassFile cf(45, 3);
    UseCounting(cf);
    cf.Parse(data, size);
    CountingAlloc::SetFailAt(CountingAlloc::Allocations() + k);
    const int status = Write(cf, &out);
    CountingAlloc::SetFailAt(0);
    const std::string at = "with allocation " + Str(k) + " of the writing failing, ";
    if (CountingAlloc::Failures() != 1) return at + "no allocation failed";
    if (status != kWriteNoMemory && status != kWriteBuildFailed)
      return at + "the write gave: " + WriteResult(status);
    const int again = Write(cf, &out);
    if (again != kWriteOk) return at + "writing again gave: " + WriteResult(again);
    if (out != written) return at + "writing again gave other bytes";
  }
  return Leaks();
}

}  // namespace

std::string CheckRoundTrip(const uint8_t* data, size_t size) {
  const std::string bound = CheckModelMemory(data, size);
  if (!bound.empty()) return bound;
  const uint32_t length = Clamp(size);
  ClassFile first(45, 3);
  if (first.Parse(data, length) != kParseOk) return "";
  std::vector<uint8_t> written;
  const int status = Write(first, &written);
  // A pool with an unknown tag, or with a Long in its last slot that makes
  // it 65536 slots long, cannot be written; nothing else may stop the writing.
  if (status == kWriteBadPool || status == kWriteTooMany) return "";
  if (status != kWriteOk) return "a parsed class did not write: " + WriteResult(status);
  ClassFile second(45, 3);
  const int parsed = second.Parse(written.data(), Clamp(written.size()));
  if (parsed != kParseOk)
    return "the written class does not parse: status " + Str(static_cast<uint64_t>(parsed));
  std::vector<uint8_t> again;
  const int rewritten = Write(second, &again);
  if (rewritten != kWriteOk)
    return "the parsed written class did not write: " + WriteResult(rewritten);
  if (again != written) {
    size_t at = 0;
    while (at < again.size() && at < written.size() && again[at] == written[at]) ++at;
    return "writing the parsed written class gave other bytes, from offset " + Str(at);
  }
  return FailOneWriteAllocation(data, length, written);
}

const FuzzTarget kFuzzTargets[5] = {{"fuzz_parse", CheckParse},
                                    {"fuzz_name", CheckName},
                                    {"fuzz_roundtrip", CheckRoundTrip},
                                    {"fuzz_decode", CheckDecode},
                                    {"fuzz_dump", CheckDump}};
