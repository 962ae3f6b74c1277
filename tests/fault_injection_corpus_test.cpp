// SPDX-License-Identifier: Apache-2.0
// Failed allocations on real class files. For a few dozen corpus files chosen
// for variety, and for every k, the k-th allocation made through the
// allocator pairs (the ClassFile's and the index's, both CountingAlloc)
// fails while parsing, while building every field, method and class
// attribute, and while writing the whole class. Every run must end in a defined state with every
// block given back exactly once, and the same object must then do the job whole.
#include <execinfo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "attributes.h"
#include "classfile.h"
#include "corpus.h"
#include "counting_alloc.h"
#include "fixture.h"
#include "members.h"
#include "targets.h"
#include "writer.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

// What makes a file interesting for injection: the structures whose reading
// or building allocates in its own way.
enum Feature : uint32_t {
  kCode = 1 << 0,
  kHandlers = 1 << 1,
  kLineNumbers = 1 << 2,
  kLocalVariables = 1 << 3,
  kOtherNested = 1 << 4,  // kept as UserDefined inside Code
  kExceptions = 1 << 5,
  kInnerClasses = 1 << 6,
  kConstantValue = 1 << 7,
  kSourceFile = 1 << 8,
  kUserDefined = 1 << 9,
  kLong = 1 << 10,
  kDouble = 1 << 11,
  kFloat = 1 << 12,
  kMethodHandle = 1 << 13,
  kMethodType = 1 << 14,
  kDynamic = 1 << 15,
  kInvokeDynamic = 1 << 16,
  kModule = 1 << 17,
  kPackage = 1 << 18,
  kBigPool = 1 << 19,  // 1000 slots or more: the index tables grow
  kInterfaces = 1 << 20,
  kOldVersion = 1 << 21,  // major version below 50
};
constexpr int kFeatureCount = 22;

const char* const kFeatureNames[kFeatureCount] = {"Code",
                                                  "handlers",
                                                  "LineNumberTable",
                                                  "LocalVariableTable",
                                                  "other nested",
                                                  "Exceptions",
                                                  "InnerClasses",
                                                  "ConstantValue",
                                                  "SourceFile",
                                                  "user-defined",
                                                  "Long",
                                                  "Double",
                                                  "Float",
                                                  "MethodHandle",
                                                  "MethodType",
                                                  "Dynamic",
                                                  "InvokeDynamic",
                                                  "Module",
                                                  "Package",
                                                  "big pool",
                                                  "interfaces",
                                                  "old version"};

template <typename T>
T* At(const DArray& list, int32_t i) {
  return static_cast<T*>(list._items[i]);
}

uint32_t AttributeFeatures(const DArray& attributes) {
  uint32_t features = 0;
  for (int32_t i = 0; i < attributes._count; ++i) {
    const CF::Attribute* a = At<CF::Attribute>(attributes, i);
    switch (a->kind) {
      case kAttrCode: {
        const CF::Code* code = static_cast<const CF::Code*>(a);
        features |= kCode;
        if (code->exception_table._count) features |= kHandlers;
        for (int32_t j = 0; j < code->attributes._count; ++j) {
          const AttrKind kind = At<CF::Attribute>(code->attributes, j)->kind;
          features |= kind == kAttrLineNumberTable      ? kLineNumbers
                      : kind == kAttrLocalVariableTable ? kLocalVariables
                                                        : kOtherNested;
        }
        break;
      }
      case kAttrExceptions: features |= kExceptions; break;
      case kAttrInnerClasses: features |= kInnerClasses; break;
      case kAttrConstantValue: features |= kConstantValue; break;
      case kAttrSourceFile: features |= kSourceFile; break;
      case kAttrUserDefined: features |= kUserDefined; break;
      default: break;
    }
  }
  return features;
}

uint32_t FeaturesOf(const ClassFile& cf) {
  uint32_t features = AttributeFeatures(cf.attributes);
  for (const DArray* list : {&cf.fields, &cf.methods})
    for (int32_t i = 0; i < list->_count; ++i)
      features |= AttributeFeatures(At<MemberInfo>(*list, i)->attributes);
  for (int32_t i = 0; i < cf.constant_pool._count; ++i) {
    switch (At<CPEntry>(cf.constant_pool, i)->tag) {
      case kConstantLong: features |= kLong; break;
      case kConstantDouble: features |= kDouble; break;
      case kConstantFloat: features |= kFloat; break;
      case kConstantMethodHandle: features |= kMethodHandle; break;
      case kConstantMethodType: features |= kMethodType; break;
      case kConstantDynamic: features |= kDynamic; break;
      case kConstantInvokeDynamic: features |= kInvokeDynamic; break;
      case kConstantModule: features |= kModule; break;
      case kConstantPackage: features |= kPackage; break;
      default: break;
    }
  }
  if (cf.constant_pool._count >= 1000) features |= kBigPool;
  if (cf.interfaces._count) features |= kInterfaces;
  if (cf.major_version < 50) features |= kOldVersion;
  return features;
}

// The features that come with one constant tag each, and the tag.
const struct {
  Feature feature;
  uint32_t tag;
} kTagFeatures[] = {{kLong, kConstantLong},
                    {kDouble, kConstantDouble},
                    {kFloat, kConstantFloat},
                    {kMethodHandle, kConstantMethodHandle},
                    {kMethodType, kConstantMethodType},
                    {kDynamic, kConstantDynamic},
                    {kInvokeDynamic, kConstantInvokeDynamic},
                    {kModule, kConstantModule},
                    {kPackage, kConstantPackage}};

// The tag features of a pool, walked over without building anything.
uint32_t PoolFeatures(const std::vector<uint8_t>& bytes) {
  int status = kParseOk;
  ByteCursor in(bytes.data(), static_cast<uint32_t>(bytes.size()), &status);
  in.Skip(8);
  const uint32_t count = in.ReadU2();
  uint32_t features = 0;
  for (uint32_t i = 1; i < count && in.Ok(); ++i) {
    const uint32_t tag = in.ReadU1();
    for (const auto& t : kTagFeatures)
      if (t.tag == tag) features |= t.feature;
    switch (tag) {
      case kConstantUtf8: in.Skip(in.ReadU2()); break;
      case kConstantLong:
      case kConstantDouble:
        in.Skip(8);
        ++i;
        break;
      case kConstantClass:
      case kConstantString:
      case kConstantMethodType:
      case kConstantModule:
      case kConstantPackage: in.Skip(2); break;
      case kConstantMethodHandle: in.Skip(3); break;
      default: in.Skip(4); break;
    }
  }
  return features;
}

void UseCounting(ClassFile& cf) {
  cf.SetIndexAlloc(CountingAlloc::Alloc);
  cf.SetIndexFree(CountingAlloc::Free);
  cf.SetAlloc(CountingAlloc::Alloc);
  cf.SetFree(CountingAlloc::Free);
}

// The class WriteClassFile writes; empty when the write failed.
std::vector<uint8_t> Written(ClassFile& cf) {
  uint8_t* bytes;
  uint32_t size;
  if (WriteClassFile(cf, &bytes, &size) != kWriteOk) return {};
  std::vector<uint8_t> written(bytes, bytes + size);
  cf.Release(bytes);
  return written;
}

struct Chosen {
  std::string path;
  std::vector<uint8_t> bytes;
  uint32_t features;
  uint64_t parseAllocations;
};

// Files whose parse takes more allocations than this are left out, except
// for one big pool, which needs more: every k costs a parse or two, so a
// file's runs cost the square of its allocations.
constexpr uint64_t kMaxAllocations = 2000;
constexpr uint64_t kMaxBigPoolAllocations = 5000;
constexpr int kFilesPerFeature = 4;
constexpr size_t kMaxFiles = 40;

// Walks a sample of the corpus in order and keeps a file while it brings a
// feature that fewer than kFilesPerFeature kept files have; then, for a
// feature still missing (the rare ones: CONSTANT_Dynamic), the whole corpus
// until a file has it.
const std::vector<Chosen>& ChosenFiles() {
  static const std::vector<Chosen> chosen = [] {
    std::vector<Chosen> files;
    int covered[kFeatureCount] = {};
    auto consider = [&](const std::string& path, int below) {
      std::vector<uint8_t> bytes = ReadFile(path);
      uint32_t features;
      {
        ClassFile cf(45, 3);
        if (ParseBytes(cf, bytes) != kParseOk) return;
        features = FeaturesOf(cf);
      }
      bool wanted = false;
      for (int f = 0; f < kFeatureCount; ++f)
        wanted |= (features & (1u << f)) && covered[f] < below;
      if (!wanted) return;
      CountingAlloc::Reset();
      {
        ClassFile cf(45, 3);
        UseCounting(cf);
        ParseBytes(cf, bytes);
      }
      const uint64_t allocations = CountingAlloc::Allocations();
      const bool firstBigPool = (features & kBigPool) && covered[__builtin_ctz(kBigPool)] == 0;
      if (allocations > (firstBigPool ? kMaxBigPoolAllocations : kMaxAllocations)) return;
      for (int f = 0; f < kFeatureCount; ++f) covered[f] += (features >> f) & 1;
      files.push_back(Chosen{path, std::move(bytes), features, allocations});
    };
    const std::vector<std::string> all = CorpusClassFiles();
    for (const std::string& path : Sample(all, 31)) {
      if (files.size() >= kMaxFiles) break;
      consider(path, kFilesPerFeature);
    }
    uint32_t missing = 0;
    for (int f = 0; f < kFeatureCount; ++f)
      if (covered[f] == 0) missing |= 1u << f;
    uint32_t tagFeatures = 0;
    for (const auto& t : kTagFeatures) tagFeatures |= t.feature;
    for (size_t i = 0; i < all.size() && missing; ++i) {
      // Only tag features are rare enough to be missing; a walk over the
      // pool tells whether parsing the file is worth it.
      if (!(missing & ~tagFeatures) && !(PoolFeatures(ReadFile(all[i])) & missing)) continue;
      consider(all[i], 1);
      missing = 0;
      for (int f = 0; f < kFeatureCount; ++f)
        if (covered[f] == 0) missing |= 1u << f;
    }
    return files;
  }();
  return chosen;
}

std::string Short(const std::string& path) {
  const std::string corpus = CorpusDir("");
  return path.compare(0, corpus.size(), corpus) == 0 ? path.substr(corpus.size()) : path;
}

TEST(FaultInjectionCorpus, ChosenFilesCoverEveryFeature) {
  if (CorpusClassFiles().empty()) GTEST_SKIP() << "no corpus";
  uint32_t all = 0;
  for (const Chosen& file : ChosenFiles()) all |= file.features;
  for (int f = 0; f < kFeatureCount; ++f)
    EXPECT_TRUE(all & (1u << f)) << "no chosen file has " << kFeatureNames[f];
}

// Parsing with allocation k failing (only it, or it and every later one):
// status 1, or 0 when the failure was absorbed (an index table that could
// not grow), and then the model is whole and writes the file's bytes. After
// a single failure the same object parses the file whole again.
TEST(FaultInjectionCorpus, EveryFailedAllocationWhileParsing) {
  const std::vector<Chosen>& files = ChosenFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  uint64_t runs = 0;
  for (const Chosen& file : files) {
    SCOPED_TRACE(file.path);
    uint64_t absorbed = 0;
    for (bool failAfter : {false, true}) {
      for (uint64_t k = 1;; ++k) {
        CountingAlloc::Reset(k, failAfter);
        bool failed;
        {
          ClassFile cf(45, 3);
          UseCounting(cf);
          const int status = ParseBytes(cf, file.bytes);
          failed = CountingAlloc::Failures() > 0;
          CountingAlloc::SetFailAt(0);
          if (status == kParseOk) {
            ASSERT_EQ(ModelProblems(cf, file.bytes.data(), static_cast<uint32_t>(file.bytes.size()),
                                    status),
                      "")
                << "k = " << k;
            ASSERT_EQ(Written(cf), file.bytes) << "k = " << k;
            absorbed += failed;
          } else {
            ASSERT_TRUE(failed) << "status " << status << " without a failed allocation";
            ASSERT_EQ(status, kParseNoMemory) << "k = " << k;
          }
          if (!failAfter) {
            ASSERT_EQ(ParseBytes(cf, file.bytes), kParseOk) << "k = " << k << ", parsing again";
            ASSERT_EQ(Written(cf), file.bytes) << "k = " << k << ", parsing again";
          }
        }
        ASSERT_EQ(CountingAlloc::Live(), 0u) << "k = " << k << (failAfter ? " and later" : "");
        ASSERT_EQ(CountingAlloc::BadFrees(), 0u) << "k = " << k;
        ++runs;
        if (!failed) {
          ASSERT_EQ(k, file.parseAllocations + 1);
          break;
        }
      }
    }
    std::printf("  parse: %-72s %6llu allocations, %llu absorbed\n", Short(file.path).c_str(),
                static_cast<unsigned long long>(file.parseAllocations),
                static_cast<unsigned long long>(absorbed));
  }
  std::printf("fault injection, parsing: %zu files, %llu runs\n", files.size(),
              static_cast<unsigned long long>(runs));
}

// Every piece that builds its own bytes: fields, methods (their attributes
// built on the way) and class attributes.
struct Pieces {
  std::vector<MemberInfo*> members;
  std::vector<CF::Attribute*> attributes;
};

Pieces PiecesOf(const ClassFile& cf) {
  Pieces pieces;
  for (const DArray* list : {&cf.fields, &cf.methods})
    for (int32_t i = 0; i < list->_count; ++i) pieces.members.push_back(At<MemberInfo>(*list, i));
  for (int32_t i = 0; i < cf.attributes._count; ++i)
    pieces.attributes.push_back(At<CF::Attribute>(cf.attributes, i));
  return pieces;
}

// The bytes of every piece, building those that hold none; an empty vector
// for a piece that failed, which must then hold no bytes at all.
std::vector<std::vector<uint8_t>> BuildPieces(const Pieces& pieces, std::string* problem) {
  std::vector<std::vector<uint8_t>> built;
  for (MemberInfo* m : pieces.members) {
    if (!m->built) m->Build();
    if (!m->built && m->builtLength != 0) *problem = "a failed member build kept a length";
    built.emplace_back(m->built, m->built + (m->built ? m->builtLength : 0));
  }
  for (CF::Attribute* a : pieces.attributes) {
    const uint32_t size = a->Size();
    if (!a->built && size != 0) *problem = "a failed attribute build kept a length";
    built.emplace_back(a->built, a->built + (a->built ? size : 0));
  }
  return built;
}

// Building with allocation k of the building failing: the piece whose build
// met it fails whole (no bytes, length 0) and every other piece builds its
// right bytes; building again then gives every piece right, and the class
// written from them is the file.
TEST(FaultInjectionCorpus, EveryFailedAllocationWhileBuilding) {
  const std::vector<Chosen>& files = ChosenFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  uint64_t runs = 0;
  for (const Chosen& file : files) {
    SCOPED_TRACE(file.path);
    std::vector<std::vector<uint8_t>> right;
    uint64_t buildAllocations = 0;
    for (uint64_t k = 0;; ++k) {  // k = 0: the build without failure
      CountingAlloc::Reset();
      bool failed;
      {
        ClassFile cf(45, 3);
        UseCounting(cf);
        ASSERT_EQ(ParseBytes(cf, file.bytes), kParseOk);
        const uint64_t parsed = CountingAlloc::Allocations();
        CountingAlloc::SetFailAt(k ? parsed + k : 0);
        const Pieces pieces = PiecesOf(cf);
        std::string problem;
        std::vector<std::vector<uint8_t>> built = BuildPieces(pieces, &problem);
        ASSERT_EQ(problem, "") << "k = " << k;
        failed = CountingAlloc::Failures() > 0;
        CountingAlloc::SetFailAt(0);
        if (k == 0) {
          right = built;
          buildAllocations = CountingAlloc::Allocations() - parsed;
        }
        size_t wrong = 0;
        for (size_t i = 0; i < built.size(); ++i) {
          if (built[i].empty()) {
            ++wrong;
          } else {
            ASSERT_EQ(built[i], right[i]) << "k = " << k << ", piece " << i;
          }
        }
        ASSERT_EQ(wrong, failed ? 1u : 0u) << "k = " << k;
        ASSERT_EQ(BuildPieces(pieces, &problem), right) << "k = " << k << ", building again";
        ASSERT_EQ(Written(cf), file.bytes) << "k = " << k;
      }
      ASSERT_EQ(CountingAlloc::Live(), 0u) << "k = " << k;
      ASSERT_EQ(CountingAlloc::BadFrees(), 0u) << "k = " << k;
      ++runs;
      if (k > 0 && !failed) {
        ASSERT_EQ(k, buildAllocations + 1);
        break;
      }
    }
    std::printf("  build: %-72s %6llu allocations\n", Short(file.path).c_str(),
                static_cast<unsigned long long>(buildAllocations));
  }
  std::printf("fault injection, building: %zu files, %llu runs\n", files.size(),
              static_cast<unsigned long long>(runs));
}

// Writing with allocation k of the writing failing (the fields' and
// methods' builds, the class attributes' and the file's own block): the
// write fails whole and hands out nothing, a piece that did not build
// unless it was the file's block, and the next write gives the file.
TEST(FaultInjectionCorpus, EveryFailedAllocationWhileWriting) {
  const std::vector<Chosen>& files = ChosenFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  uint64_t runs = 0;
  for (const Chosen& file : files) {
    SCOPED_TRACE(file.path);
    uint64_t writeAllocations = 0;
    for (uint64_t k = 0;; ++k) {  // k = 0: the write without failure
      CountingAlloc::Reset();
      bool failed;
      {
        ClassFile cf(45, 3);
        UseCounting(cf);
        ASSERT_EQ(ParseBytes(cf, file.bytes), kParseOk);
        const uint64_t parsed = CountingAlloc::Allocations();
        CountingAlloc::SetFailAt(k ? parsed + k : 0);
        uint8_t* bytes;
        uint32_t size;
        const int status = WriteClassFile(cf, &bytes, &size);
        failed = CountingAlloc::Failures() > 0;
        CountingAlloc::SetFailAt(0);
        if (k == 0) writeAllocations = CountingAlloc::Allocations() - parsed;
        if (failed) {
          ASSERT_EQ(status, k == writeAllocations ? kWriteNoMemory : kWriteBuildFailed)
              << "k = " << k;
          ASSERT_EQ(bytes, nullptr) << "k = " << k;
          ASSERT_EQ(size, 0u) << "k = " << k;
          ASSERT_EQ(Written(cf), file.bytes) << "k = " << k << ", writing again";
        } else {
          ASSERT_EQ(status, kWriteOk) << "k = " << k;
          ASSERT_EQ(std::vector<uint8_t>(bytes, bytes + size), file.bytes) << "k = " << k;
          cf.Release(bytes);
        }
      }
      ASSERT_EQ(CountingAlloc::Live(), 0u) << "k = " << k;
      ASSERT_EQ(CountingAlloc::BadFrees(), 0u) << "k = " << k;
      ++runs;
      if (k > 0 && !failed) {
        ASSERT_EQ(k, writeAllocations + 1);
        break;
      }
    }
    std::printf("  write: %-72s %6llu allocations\n", Short(file.path).c_str(),
                static_cast<unsigned long long>(writeAllocations));
  }
  std::printf("fault injection, writing: %zu files, %llu runs\n", files.size(),
              static_cast<unsigned long long>(runs));
}

// The call paths that reach each allocator pair while the chosen files are
// parsed and built, told apart by their return addresses.
std::set<std::vector<void*>>* g_paths[2] = {nullptr, nullptr};

void Trace(int pair) {
  void* frames[8];
  const int depth = backtrace(frames, 8);
  // Frames 0 and 1 are this function and the tracing allocator.
  if (g_paths[pair] && depth > 2)
    g_paths[pair]->insert(std::vector<void*>(frames + 2, frames + depth));
}

void* TracingAlloc(uint32_t size) {
  Trace(0);
  return CountingAlloc::Alloc(size);
}

void* TracingIndexAlloc(uint32_t size) {
  Trace(1);
  return CountingAlloc::Alloc(size);
}

// Both pairs are reached, so the injection above failed allocations of the
// class file's own objects and of the index alike.
TEST(FaultInjectionCorpus, ReachesBothAllocatorPairs) {
  const std::vector<Chosen>& files = ChosenFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  std::set<std::vector<void*>> paths[2];
  void* warm[1];
  backtrace(warm, 1);  // loads the unwinder before any path is recorded
  for (const Chosen& file : files) {
    CountingAlloc::Reset();
    g_paths[0] = &paths[0];
    g_paths[1] = &paths[1];
    {
      ClassFile cf(45, 3);
      cf.SetIndexAlloc(TracingIndexAlloc);
      cf.SetIndexFree(CountingAlloc::Free);
      cf.SetAlloc(TracingAlloc);
      cf.SetFree(CountingAlloc::Free);
      ASSERT_EQ(ParseBytes(cf, file.bytes), kParseOk);
      std::string problem;
      BuildPieces(PiecesOf(cf), &problem);
    }
    g_paths[0] = g_paths[1] = nullptr;
    ASSERT_EQ(CountingAlloc::Live(), 0u);
  }
  EXPECT_FALSE(paths[0].empty());
  EXPECT_FALSE(paths[1].empty());
  std::printf(
      "fault injection: %zu distinct call paths into the class file's pair, %zu into the index "
      "pair (6 return addresses deep)\n",
      paths[0].size(), paths[1].size());
}

}  // namespace
