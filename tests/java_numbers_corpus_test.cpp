// SPDX-License-Identifier: Apache-2.0
// The dump's float and double constants read exactly as Float.toString and
// Double.toString of JDK 19 and later print them (the shortest digits that
// read back, with Java's choice when one digit would do and Java's
// layout). The JDK itself is the oracle, through tests/oracle/JavaNumbers.java:
// on a table of edge values, on many random bit patterns, and on every float
// and double constant of the corpus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "classfile.h"
#include "corpus.h"
#include "fixture.h"
#include "java_text.h"

using namespace zobr;

namespace {

namespace fs = std::filesystem;

// One value: the bits of a float or of a double.
struct Value {
  bool isFloat;
  uint64_t bits;
};

float AsFloat(uint64_t bits) {
  const uint32_t narrow = static_cast<uint32_t>(bits);
  float v;
  std::memcpy(&v, &narrow, sizeof v);
  return v;
}

double AsDouble(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

Value F(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return {true, bits};
}

Value D(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return {false, bits};
}

std::string Ours(const Value& v) {
  return v.isFloat ? JavaFloat(AsFloat(v.bits)) : JavaDouble(AsDouble(v.bits));
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

int FeatureVersion(const fs::path& home) {
  std::ifstream in(home / "release");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("JAVA_VERSION=\"", 0) == 0) return std::atoi(line.c_str() + 14);
  return 0;
}

// The newest JDK under /usr/lib/jvm; empty unless it is 19 or later, whose
// Float.toString and Double.toString this is about.
fs::path Jdk19OrLater() {
  fs::path best;
  int bestVersion = 0;
  std::error_code error;
  for (const fs::directory_entry& home : fs::directory_iterator("/usr/lib/jvm", error)) {
    if (!fs::exists(home.path() / "bin" / "java")) continue;
    const int version = FeatureVersion(home.path());
    if (version > bestVersion) {
      best = home.path();
      bestVersion = version;
    }
  }
  return bestVersion >= 19 ? best : fs::path();
}

// What the JDK at `jdk` prints for each value, in order; a failure is
// recorded and the result is empty when it could not be asked.
std::vector<std::string> JdkText(const fs::path& jdk, const std::vector<Value>& values) {
  std::string pattern = (fs::temp_directory_path() / "zobr-numbers-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "no temporary directory";
    return {};
  }
  const fs::path dir = pattern;
  const fs::path list = dir / "values.txt", printed = dir / "printed.txt";
  {
    std::ofstream out(list);
    char line[32];
    for (const Value& v : values) {
      if (v.isFloat)
        std::snprintf(line, sizeof line, "F %08" PRIx32 "\n", static_cast<uint32_t>(v.bits));
      else
        std::snprintf(line, sizeof line, "D %016" PRIx64 "\n", v.bits);
      out << line;
    }
  }
  // A single source file runs without a separate javac step.
  const std::string run =
      Quote((jdk / "bin" / "java").string()) + " " +
      Quote((fs::path(ZOBR_SOURCE_DIR) / "tests/oracle/JavaNumbers.java").string()) + " " +
      Quote(list.string()) + " > " + Quote(printed.string());
  std::vector<std::string> result;
  if (std::system(run.c_str()) != 0) {
    ADD_FAILURE() << "the oracle failed: " << run;
  } else {
    std::ifstream in(printed);
    for (std::string line; std::getline(in, line);) result.push_back(line);
  }
  std::error_code error;
  fs::remove_all(dir, error);
  return result;
}

// Compares every value with the JDK; returns how many were compared.
size_t CompareWithJdk(const fs::path& jdk, const std::vector<Value>& values) {
  const std::vector<std::string> expected = JdkText(jdk, values);
  if (expected.size() != values.size()) {
    ADD_FAILURE() << "the oracle printed " << expected.size() << " of " << values.size()
                  << " values";
    return 0;
  }
  size_t wrong = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string ours = Ours(values[i]);
    if (ours == expected[i]) continue;
    if (++wrong <= 20)
      ADD_FAILURE() << (values[i].isFloat ? "float" : "double") << " bits " << std::hex
                    << values[i].bits << std::dec << ": we print " << ours << ", Java prints "
                    << expected[i];
  }
  EXPECT_EQ(wrong, 0u) << "of " << values.size() << " values";
  return values.size();
}

// A few values whose Java text is known, so that a broken oracle cannot pass
// a broken printer: the cases where the shortest digits alone are wrong
// (one digit reads back, Java takes the nearer two) and the layout's edges.
TEST(JavaNumbers, KnownValues) {
  const struct {
    Value value;
    const char* text;
  } cases[] = {
      {D(std::numeric_limits<double>::denorm_min()), "4.9E-324"},
      {F(std::numeric_limits<float>::denorm_min()), "1.4E-45"},
      {F(2 * std::numeric_limits<float>::denorm_min()), "2.8E-45"},
      {D(std::numeric_limits<double>::max()), "1.7976931348623157E308"},
      {F(std::numeric_limits<float>::max()), "3.4028235E38"},
      {D(1e7), "1.0E7"},
      {D(9999999.0), "9999999.0"},
      {D(0.001), "0.001"},
      {D(0.000999), "9.99E-4"},
      {F(0.1f), "0.1"},
      {D(0.1), "0.1"},
      {D(100.0), "100.0"},
      {D(-1.5), "-1.5"},
      {D(1e23), "1.0E23"},
      {D(2e-3), "0.002"},
      {D(-0.0), "-0.0"},
      {F(0.0f), "0.0"},
      {D(std::numeric_limits<double>::infinity()), "Infinity"},
      {F(-std::numeric_limits<float>::infinity()), "-Infinity"},
      {D(std::numeric_limits<double>::quiet_NaN()), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(Ours(c.value), c.text) << c.text;
}

// Edge values: subnormals, the smallest normal, MIN/MAX, every power of two
// and of ten with its neighbours (where the gap below is half the gap
// above, and where one digit may read back), the layout's bounds, zeros,
// infinities and NaNs; then random bit patterns of every exponent.
// The JDK that the comparisons ask, or a loud skip: Debian's own JDK 17
// prints the older, longer digits.
#define ZOBR_NEED_JDK19(jdk)                                                                 \
  const fs::path jdk = Jdk19OrLater();                                                       \
  if (jdk.empty())                                                                           \
  GTEST_SKIP() << "*** no JDK 19 or later under /usr/lib/jvm: the numbers are not compared " \
                  "with Java's ***"

TEST(JavaNumbers, EdgeAndRandomValuesMatchTheJdk) {
  ZOBR_NEED_JDK19(jdk);
  std::vector<Value> values;
  auto withNeighbours = [&](double d) {
    for (double v : {std::nextafter(d, 0.0), d, std::nextafter(d, HUGE_VAL)}) {
      values.push_back(D(v));
      values.push_back(D(-v));
    }
  };
  auto withNeighboursF = [&](float f) {
    for (float v : {std::nextafter(f, 0.0f), f, std::nextafter(f, HUGE_VALF)}) {
      values.push_back(F(v));
      values.push_back(F(-v));
    }
  };
  for (uint64_t n = 1; n <= 64; ++n) {
    values.push_back({false, n});
    values.push_back({true, n});
  }
  withNeighbours(std::numeric_limits<double>::min());
  withNeighbours(std::numeric_limits<double>::max());
  withNeighboursF(std::numeric_limits<float>::min());
  withNeighboursF(std::numeric_limits<float>::max());
  values.push_back({false, 0x000FFFFFFFFFFFFFull});  // the largest subnormal
  values.push_back({true, 0x007FFFFF});
  for (int e = -1074; e <= 1023; ++e) withNeighbours(std::ldexp(1.0, e));
  for (int e = -149; e <= 127; ++e) withNeighboursF(std::ldexp(1.0f, e));
  for (int e = -324; e <= 308; ++e)
    withNeighbours(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr));
  for (int e = -45; e <= 38; ++e)
    withNeighboursF(std::strtof(("1e" + std::to_string(e)).c_str(), nullptr));
  for (double d : {1e-3, 1e7, 9999999.999999998, 0.5, 2.0, 9.5, 0.3}) withNeighbours(d);
  for (float f : {1e-3f, 1e7f, 9999999.0f, 0.5f, 2.0f, 9.5f, 0.3f}) withNeighboursF(f);
  for (uint64_t bits : {0x0ull, 0x8000000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull,
                        0x7FF8000000000000ull, 0x7FF0000000000001ull, 0xFFFFFFFFFFFFFFFFull})
    values.push_back({false, bits});
  for (uint64_t bits : {0x0ull, 0x80000000ull, 0x7F800000ull, 0xFF800000ull, 0x7FC00000ull,
                        0x7F800001ull, 0xFFFFFFFFull})
    values.push_back({true, bits});
  std::mt19937_64 random(20261223);
  for (int i = 0; i < 200000; ++i) {
    values.push_back({false, random()});
    values.push_back({true, random() & 0xFFFFFFFF});
  }
  std::printf("compared %zu edge and random values\n", CompareWithJdk(jdk, values));
}

// Every distinct float and double constant of the corpus.
TEST(JavaNumbers, CorpusConstantsMatchTheJdk) {
  const std::vector<std::string> files = Sample(CorpusClassFiles(), CorpusStep());
  if (files.empty()) GTEST_SKIP() << "*** no corpus (ZOBR_CORPUS is not set) ***";
  ZOBR_NEED_JDK19(jdk);
  std::set<uint64_t> floats, doubles;
  for (const std::string& path : files) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    ClassFile cf(45, 3);
    if (cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) continue;
    for (int32_t i = 0; i < cf.constant_pool._count; ++i) {
      const CPEntry* e = static_cast<const CPEntry*>(cf.constant_pool._items[i]);
      if (e->tag == kConstantFloat) floats.insert(e->U4());
      if (e->tag == kConstantDouble) doubles.insert(e->U8());
    }
  }
  std::vector<Value> values;
  for (uint64_t bits : floats) values.push_back({true, bits});
  for (uint64_t bits : doubles) values.push_back({false, bits});
  ASSERT_FALSE(values.empty());
  CompareWithJdk(jdk, values);
  std::printf("compared %zu distinct float and %zu distinct double constants of %zu class files\n",
              floats.size(), doubles.size(), files.size());
}

}  // namespace
