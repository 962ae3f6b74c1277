// SPDX-License-Identifier: Apache-2.0
// Failed allocations while parsing real class files: every allocation of
// ClassFile::Parse is made to fail in turn, alone and together with every
// later one. Each run must report status 1 (or, for the one failure the
// model tolerates, an index table that could not grow, give the same result
// as a parse without failures), leave nothing behind once the ClassFile is
// destroyed, free nothing twice, and leave the ClassFile able to parse again.
//
// The classes hold every kind of attribute the model
// reads that the corpus has (no class in it carries "Synthetic"): Code with
// handlers, LineNumberTable, LocalVariableTable, nested attributes of other
// names, Exceptions, ConstantValue, InnerClasses, SourceFile and class-level
// attributes of other names.
#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <string>
#include <vector>

#include "attribute_helpers.h"
#include "attributes.h"
#include "classfile.h"
#include "corpus.h"
#include "counting_alloc.h"
#include "fixture.h"
#include "members.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

using Bytes = std::vector<uint8_t>;

struct Case {
  const char* part;
  const char* path;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.part << "/" << c.path; }

const Case kClasses[] = {
    {"jdk17", "java.base/java/lang/reflect/Proxy$InvocationException.class"},
    {"jdk17", "java.base/java/nio/channels/Channels$WritableByteChannelImpl.class"},
    {"jdk25", "java.base/java/security/cert/CertPath$CertPathRep.class"},
    {"jars", "guava/com/google/common/collect/Synchronized$SynchronizedObject.class"},
    {"jars", "commons-lang3/org/apache/commons/lang3/event/EventListenerSupport.class"},
    // A pool large enough that its Utf8 table has to grow.
    {"jars", "commons-lang3/org/apache/commons/lang3/time/FastDateParser.class"},
};

void Append(Bytes& out, const uint8_t* bytes, uint32_t length) {
  ASSERT_NE(bytes, nullptr);
  out.insert(out.end(), bytes, bytes + length);
}

// The interfaces, fields, methods and class attributes, built back and
// written behind their counts. A class file ends with its attributes, so
// this must equal the file's last bytes: every list holds exactly its count,
// in file order.
Bytes MembersSection(ClassFile& cf) {
  Bytes out;
  auto count = [&](const DArray& list) {
    const Bytes c = U2Bytes(static_cast<uint32_t>(list._count));
    out.insert(out.end(), c.begin(), c.end());
  };
  count(cf.interfaces);
  for (int i = 0; i < cf.interfaces._count; ++i) {
    auto* entry = static_cast<InterfaceEntry*>(cf.interfaces._items[i]);
    if (!entry) return {};
    entry->Build();
    Append(out, entry->built, entry->builtLength);
  }
  count(cf.fields);
  for (int i = 0; i < cf.fields._count; ++i) {
    auto* field = static_cast<FieldInfo*>(cf.fields._items[i]);
    if (!field) return {};
    field->Build();
    Append(out, field->built, field->builtLength);
  }
  count(cf.methods);
  for (int i = 0; i < cf.methods._count; ++i) {
    auto* method = static_cast<MethodInfo*>(cf.methods._items[i]);
    if (!method) return {};
    method->Build();
    Append(out, method->built, method->builtLength);
  }
  count(cf.attributes);
  for (int i = 0; i < cf.attributes._count; ++i) {
    auto* attribute = static_cast<CF::Attribute*>(cf.attributes._items[i]);
    if (!attribute) return {};
    Append(out, attribute->Bytes(), attribute->Size());
  }
  return out;
}

// Everything a parse produced: the pool's stored bytes and the members.
Bytes Everything(ClassFile& cf) {
  Bytes out;
  for (int i = 0; i < cf.constant_pool._count; ++i) {
    auto* entry = static_cast<CPEntry*>(cf.constant_pool._items[i]);
    out.push_back(entry && entry->data ? 1 : 0);
    if (entry && entry->data) out.insert(out.end(), entry->data, entry->data + entry->dataLength);
  }
  const Bytes members = MembersSection(cf);
  out.insert(out.end(), members.begin(), members.end());
  return out;
}

bool EndsWith(const Bytes& file, const Bytes& tail) {
  return !tail.empty() && tail.size() <= file.size() &&
         std::equal(tail.begin(), tail.end(), file.end() - static_cast<long>(tail.size()));
}

// Which of the ClassFile's two pairs the counting allocator serves.
enum class Pairs { kBoth, kIndexOnly };

void UsePairs(ClassFile& cf, Pairs pairs) {
  if (pairs == Pairs::kBoth) {
    cf.SetAlloc(CountingAlloc::Alloc);  // the index pair follows
    cf.SetFree(CountingAlloc::Free);
  } else {
    cf.SetIndexAlloc(CountingAlloc::Alloc);
    cf.SetIndexFree(CountingAlloc::Free);
  }
}

class ParseFaults : public ::testing::TestWithParam<Case> {
 protected:
  void Run(Pairs pairs) {
    const std::string dir = CorpusDir(GetParam().part);
    if (dir.empty()) GTEST_SKIP() << "no corpus part " << GetParam().part;
    const Bytes file = ReadFile(dir + "/" + GetParam().path);
    if (file.empty()) GTEST_SKIP() << GetParam().path << " is not in this corpus";

    CountingAlloc::Reset();
    Bytes expected;
    uint64_t total = 0;
    {
      ClassFile cf(45, 3);
      UsePairs(cf, pairs);
      ASSERT_EQ(ParseBytes(cf, file), kParseOk);
      total = CountingAlloc::Allocations();
      ASSERT_TRUE(EndsWith(file, MembersSection(cf))) << "members differ from the file";
      expected = Everything(cf);
    }
    ASSERT_EQ(CountingAlloc::Live(), 0u);
    ASSERT_GT(total, 0u);

    uint64_t tolerated = 0;
    for (uint64_t k = 1; k <= total; ++k) {
      for (bool failAfter : {false, true}) {
        CountingAlloc::Reset(k, failAfter);
        {
          ClassFile cf(45, 3);
          UsePairs(cf, pairs);
          const int status = ParseBytes(cf, file);
          ASSERT_GT(CountingAlloc::Failures(), 0u) << k;
          if (status == kParseOk) {
            // Only a table that could not grow is passed over, and it must
            // cost nothing of the result.
            ASSERT_FALSE(failAfter) << k << ": every allocation after it failed too";
            ASSERT_EQ(Everything(cf), expected) << k;
            ++tolerated;
          } else {
            ASSERT_EQ(status, kParseNoMemory) << "allocation " << k;
          }
          if (!failAfter) {
            // Later allocations succeed again: the same object parses anew.
            ASSERT_EQ(ParseBytes(cf, file), kParseOk) << k;
            ASSERT_EQ(Everything(cf), expected) << k;
          }
        }
        ASSERT_EQ(CountingAlloc::Live(), 0u) << "allocation " << k << " failed, blocks leaked";
        ASSERT_EQ(CountingAlloc::BadFrees(), 0u) << "allocation " << k;
      }
    }
    std::cout << GetParam().path << ": " << total << " allocations, " << tolerated
              << " tolerated\n";
  }
};

TEST_P(ParseFaults, EveryAllocationOfEitherPair) { Run(Pairs::kBoth); }
TEST_P(ParseFaults, EveryAllocationOfTheIndexPair) { Run(Pairs::kIndexOnly); }

INSTANTIATE_TEST_SUITE_P(RealClasses, ParseFaults, ::testing::ValuesIn(kClasses),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = std::string(info.param.part) + "_" + info.param.path;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
