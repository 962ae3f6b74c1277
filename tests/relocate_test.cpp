// SPDX-License-Identifier: Apache-2.0
// The pieces of `zobr relocate`: rules and patterns, names inside
// descriptors and signatures, strings, services files and manifests, the
// pool edit of one class (a rewrite in place, a split through find-or-add)
// and the zip writer read back through the archive reader.
#include <gtest/gtest.h>

#ifndef ZOBR_NO_RELOCATE
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "class_relocator.h"
#include "classfile.h"
#include "fixture.h"
#include "region.h"
#include "renamer.h"
#include "resources.h"
#include "rules.h"
#include "type_names.h"
#include "zip_writer.h"

namespace {

using namespace zobr::cli;

// A rule that does not parse fails the test here, yet the set comes back with the rules that were
// accepted. The order of the vector is the order of the rules, which decides between two that
// match the same name.
RuleSet Rules(const std::vector<std::string>& rules) {
  RuleSet set;
  std::string error;
  for (const std::string& rule : rules) EXPECT_TRUE(set.AddRenameOption(rule, &error)) << error;
  return set;
}

// Rules are written with dots, while the names looked up and returned have slashes. '**' may span
// slashes and '*' may not, so com.*.Foo takes com/a/Foo but not com/a/b/Foo. '@n' stands for the
// text of the n-th wildcard and '@0' for the whole name: com/x/a/b/impl/K against com.x.**.impl.*
// gives @1 = a/b and @2 = K, so c.@1.@2 becomes c/a/b/K.
TEST(RelocateRules, PatternsMatchAsJarjarsDo) {
  struct Case {
    const char* rule;
    const char* name;
    const char* result;  // null: not renamed
  } cases[] = {
      {"com.google.**=shaded.@1", "com/google/common/base/Joiner", "shaded/common/base/Joiner"},
      {"com.google.**=shaded.@1", "com/google/Top", "shaded/Top"},
      {"com.google.**=shaded.@1", "com/googlex/Top", nullptr},
      {"com.google.**=shaded.@1", "com/google", nullptr},
      {"com.*.Foo=x.@1.Bar", "com/a/Foo", "x/a/Bar"},
      {"com.*.Foo=x.@1.Bar", "com/a/b/Foo", nullptr},
      {"com.x.Y*=z.@1", "com/x/Yes", "z/es"},
      {"com.x.Y*=z.@1", "com/x/Y", nullptr},  // a wildcard matches something
      {"com.x.**.impl.*=c.@1.@2", "com/x/a/b/impl/K", "c/a/b/K"},
      {"com.x.**=@0.y", "com/x/A", "com/x/A/y"},
      {"a.B=c.D", "a/B", "c/D"},
      {"a.B=c.D", "a/B$Inner", nullptr},
      {"a.B*=c.D@1", "a/B$Inner", "c/D$Inner"},
      {"p.**=p.@1", "p/Same", nullptr},  // a result equal to the name renames nothing
  };
  for (const Case& c : cases) {
    const RuleSet set = Rules({c.rule});
    std::string out;
    const bool mapped = set.MapClass(c.name, &out);
    EXPECT_EQ(mapped, c.result != nullptr) << c.rule << " " << c.name << " -> " << out;
    // Both are tested because a mismatch was only recorded above and the loop goes on; a null
    // result must not reach the string comparison.
    if (mapped && c.result) {
      EXPECT_EQ(out, c.result) << c.rule << " " << c.name;
    }
  }
}

// a/b/C matches both rules, and the later one would make it second/b/C, so the expected first/C
// proves that the order counts.
TEST(RelocateRules, FirstMatchWinsAndExcludeKeeps) {
  RuleSet set = Rules({"a.b.**=first.@1", "a.**=second.@1"});
  std::string error, out;
  ASSERT_TRUE(set.AddExclude("a.b.Kept", &error)) << error;
  ASSERT_TRUE(set.MapClass("a/b/C", &out));
  EXPECT_EQ(out, "first/C");
  ASSERT_TRUE(set.MapClass("a/c/C", &out));
  EXPECT_EQ(out, "second/c/C");
  // The exclusion wins over both matching rules, though it was added after them.
  EXPECT_FALSE(set.MapClass("a/b/Kept", &out));
  // Packages follow the classes that stand in them.
  ASSERT_TRUE(set.MapPackage("a/b", &out));
  // As a class name a/b would not match a.b.**, since the wildcard needs some text; as a package
  // it moves, and the new name is what stands before '.@1'.
  EXPECT_EQ(out, "first");
  ASSERT_TRUE(set.MapPackage("a/b/deep", &out));
  EXPECT_EQ(out, "first/deep");
  EXPECT_FALSE(set.MapPackage("z", &out));
  ASSERT_TRUE(set.MapResource("a/b/x.properties", &out));
  // The file's own name, dot included, comes through as it was; only the directory part changes.
  EXPECT_EQ(out, "first/x.properties");
  // A rule that names one class moves no package.
  RuleSet one = Rules({"p.Only=q.Only"});
  EXPECT_FALSE(one.MapPackage("p", &out));
}

TEST(RelocateRules, RulesFilesAndTheirErrors) {
  RuleSet set;
  std::string error;
  // One text with the three verbs, a blank line, and '#' both at the start of a line and after a
  // pattern.
  ASSERT_TRUE(set.AddRulesText("# shading\nrule a.** b.@1\n\nzap a.Gone  # comment\nkeep a.Main\n",
                               "rules.txt", &error))
      << error;
  EXPECT_TRUE(set.IsZapped("a/Gone"));
  EXPECT_FALSE(set.IsZapped("a/Main"));
  EXPECT_TRUE(set.HasKeepRules());
  EXPECT_TRUE(set.IsKept("a/Main"));
  struct Bad {
    const char* text;
    // A piece of the message that must appear somewhere in it; an empty string means that the text
    // has to be accepted.
    const char* error;
  } bad[] = {
      {"rule a.**\n", "rules.txt:1: expected"},
      {"\nrename a.** b\n", "rules.txt:2: expected"},
      {"rule ** x.@1\n", "'**' alone"},
      {"rule a.*** b\n", "'***'"},
      {"rule a.** b.@2\n", "refers to no wildcard"},
      {"rule a.b-c d\n", "'-' in pattern"},
      {"rule a.**.* b\n", ""},  // accepted: two wildcards apart
  };
  for (const Bad& b : bad) {
    // A fresh set for each text, so nothing left over from one can affect the next.
    RuleSet s;
    std::string e;
    const bool ok = s.AddRulesText(b.text, "rules.txt", &e);
    if (*b.error == '\0') {
      EXPECT_TRUE(ok) << b.text << e;
    } else {
      EXPECT_FALSE(ok) << b.text;
      EXPECT_NE(e.find(b.error), std::string::npos) << b.text << " gave " << e;
    }
  }
  RuleSet s;
  // The option form separates pattern and result by '=', where a rules file uses a space.
  EXPECT_FALSE(s.AddRenameOption("no-equals-sign", &error));
}

TEST(RelocateNames, DescriptorsAndSignatures) {
  // The second rule names an inner class only, so p/Outer itself stays. In Lp/Outer<TT;>.In; the
  // suffix is looked up as p/Outer$In, which gives q/Other$Moved; only Moved can be written there,
  // as the suffix has no room for another outer class.
  const RuleSet set = Rules({"a.**=z.@1", "p.Outer$In=q.Other$Moved"});
  const Renamer renamer(set, true);
  struct Case {
    const char* text;
    const char* result;  // null: unchanged (or does not parse)
  } cases[] = {
      {"La/B;", "Lz/B;"},
      {"[[La/B;", "[[Lz/B;"},
      {"(ILa/B;[J)La/C;", "(ILz/B;[J)Lz/C;"},
      {"(I)V", nullptr},
      {"<T:La/B;U::Ljava/util/List<TT;>;>Ljava/lang/Object;La/I<TU;>;",
       "<T:Lz/B;U::Ljava/util/List<TT;>;>Ljava/lang/Object;Lz/I<TU;>;"},
      {"<X:Ljava/lang/Object;>(TX;La/B<+La/C;-La/D;*>;)TX;^La/E;^TX;",
       "<X:Ljava/lang/Object;>(TX;Lz/B<+Lz/C;-Lz/D;*>;)TX;^Lz/E;^TX;"},
      // A type variable named like a class is no class.
      {"TLa;", nullptr},
      // Inner-class suffixes: the outer renamed, the inner follows; an
      // inner class renamed apart from its outer gives what follows the
      // last '$' of its new name.
      {"La/Outer<TT;>.Inner<TU;>;", "Lz/Outer<TT;>.Inner<TU;>;"},
      {"Lp/Outer<TT;>.In;", "Lp/Outer<TT;>.Moved;"},
      {"La/B", nullptr},    // no ';'
      {"La/B;X", nullptr},  // bytes left over
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    // Every row goes through the signature form, plain descriptors too. A false result does not
    // tell text with nothing to rename from text that does not parse.
    const bool mapped = renamer.Types(c.text, TypeText::kSignature, &out);
    EXPECT_EQ(mapped, c.result != nullptr) << c.text << " -> " << out;
    if (mapped && c.result) {
      EXPECT_EQ(out, c.result) << c.text;
    }
  }
}

// A string is renamed only if the whole of it reads as one name with one kind of separator. So
// a.b.C and a/b/C both change, while a.b/C, which mixes the two, and a.b.C followed by other words
// stay.
TEST(RelocateNames, StringsAsClassesPackagesAndPaths) {
  const RuleSet set = Rules({"a.b.**=z.@1"});
  const Renamer renamer(set, true);
  // The second argument switches the rewriting of strings. With false, String() must decline each
  // row, the ones that would otherwise be renamed included.
  const Renamer noStrings(set, false);
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"a.b.C", "z.C"},
      {"a/b/C", "z/C"},
      {"a.b", "z"},
      {"a/b/c", "z/c"},
      {"a/b/file.txt", "z/file.txt"},
      {"/a/b/file.txt", "/z/file.txt"},
      {"[La.b.C;", "[Lz.C;"},
      {"[[La/b/C;", "[[Lz/C;"},
      {"La/b/C;", "Lz/C;"},
      {"a.b.", "z."},
      {"a/b/", "z/"},
      {"a.b/", nullptr},
      {"a.b..", nullptr},
      {"a.b.C and more", nullptr},
      {"a.b/C", nullptr},
      {"x.y.Z", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    const bool mapped = renamer.String(c.text, &out);
    EXPECT_EQ(mapped, c.result != nullptr) << c.text << " -> " << out;
    if (mapped && c.result) {
      EXPECT_EQ(out, c.result) << c.text;
    }
    EXPECT_FALSE(noStrings.String(c.text, &out)) << c.text;
  }
  // A word is a word, though a package of that name is renamed.
  const RuleSet top = Rules({"x.**=y.@1"});
  // The separator makes the difference: a.b in the table above is taken for a package, a lone x is
  // not, and x.A is a class again.
  std::string out;
  EXPECT_FALSE(Renamer(top, true).String("x", &out));
  EXPECT_TRUE(Renamer(top, true).String("x.A", &out));
}

// Inside META-INF only two places follow the rules here: class paths below versions/11/, and the
// file names in services/, which are class names with dots. META-INF/a/B.class stays, although
// a/B.class moves.
TEST(RelocateResources, EntryNamesServicesAndManifest) {
  const RuleSet set = Rules({"a.**=z.@1"});
  const Renamer renamer(set, true);
  struct Case {
    const char* name;
    const char* result;
  } cases[] = {
      {"a/B.class", "z/B.class"},
      {"a/b/", "z/b/"},
      {"a/data.txt", "z/data.txt"},
      {"META-INF/versions/11/a/B.class", "META-INF/versions/11/z/B.class"},
      {"META-INF/services/a.Service", "META-INF/services/z.Service"},
      {"META-INF/services/java.lang.Runnable", nullptr},
      {"META-INF/a/B.class", nullptr},
      {"META-INF/MANIFEST.MF", nullptr},
      {"b/B.class", nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    const bool mapped = MapEntryName(renamer, c.name, &out);
    EXPECT_EQ(mapped, c.result != nullptr) << c.name << " -> " << out;
    if (mapped && c.result) {
      EXPECT_EQ(out, c.result) << c.name;
    }
  }
  std::string out;
  ASSERT_TRUE(MapServices(renamer, "# providers\n a.Impl  # first\nb.Other\n\na.Two", &out));
  // Only the provider names change. The leading space, the comments, the blank line and the
  // absence of a final newline are all kept.
  EXPECT_EQ(out, "# providers\n z.Impl  # first\nb.Other\n\nz.Two");
  EXPECT_FALSE(MapServices(renamer, "b.Other\n", &out));
  std::string merged = "z.Impl\n";
  // The second text adds only providers not yet listed: z.Impl is a duplicate, the comment is
  // dropped, and z.More gets the newline it lacked.
  MergeServices(&merged, "z.Impl\n# c\nz.More");
  EXPECT_EQ(merged, "z.Impl\nz.More\n");

  // The blank line ends the main section. The Main-Class after it belongs to the section of one
  // entry and must stay a.No, and so must the Name line.
  const std::string manifest =
      "Manifest-Version: 1.0\r\nMain-Class: a.Main\r\nX: y\r\n\r\nName: a/B.class\r\nMain-Class: "
      "a.No\r\n";
  ASSERT_TRUE(MapManifest(renamer, manifest, &out));
  // The string still held the services text from above, so this equality also shows that the
  // output is replaced and not appended to. The CRLF line ends survive.
  EXPECT_EQ(out,
            "Manifest-Version: 1.0\r\nMain-Class: z.Main\r\nX: y\r\n\r\nName: a/B.class\r\n"
            "Main-Class: a.No\r\n");
  EXPECT_FALSE(MapManifest(renamer, "Manifest-Version: 1.0\nMain-Class: b.Main\n", &out));
  // A long name wraps at 72 bytes, continued after a space.
  const RuleSet longSet = Rules({"a.**=" + std::string(80, 'x') + ".@1"});
  const Renamer longRenamer(longSet, true);
  ASSERT_TRUE(MapManifest(longRenamer, "Main-Class: a.M\n", &out));
  // "Main-Class: " is 12 bytes, so 60 of the 80 x's fill the first line to 72; the other 20 and
  // ".M" follow the space. The break is a bare newline, like the input's.
  EXPECT_EQ(out, "Main-Class: " + std::string(60, 'x') + "\n " + std::string(20, 'x') + ".M\n");
}

// A class of the pool alone: orig/A, an unused Class constant, and one
// Utf8 shared by a Class constant and a String.
std::vector<uint8_t> SharedClass() {
  ClassFixture f = ClassFixture::Named("orig/A");
  f.pool.Class("orig/Unused");
  const uint16_t shared = f.pool.Utf8("orig/K");
  f.pool.ClassAt(shared);
  // A String constant written by hand: the tag, then the index of its Utf8, high byte first. It
  // points at the same Utf8 as the Class constant before it, so changing that text in place
  // changes both.
  f.pool.Raw({kConstantString, static_cast<uint8_t>(shared >> 8), static_cast<uint8_t>(shared)});
  return f.Bytes();
}

// Parses a class for the checks below. The status has to be 0 before the pool is looked at.
struct Parsed {
  explicit Parsed(const std::vector<uint8_t>& bytes) : cf(45, 3) {
    status = cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  std::string Text(uint32_t index) const {
    // An index that holds no Utf8 gives a text no test expects, so the comparison fails with a
    // readable message instead of following a null pointer.
    const CPEntry* entry = cf.EntryAt(index, kConstantUtf8);
    return entry ? entry->Text() : "<none>";
  }
  // The first two-byte field of an entry: the name index of a Class, the text index of a String.
  // The index is not checked, so it must be that of an entry with such a field.
  uint16_t U2(uint32_t index) const {
    const auto* entry = static_cast<const CPEntry*>(cf.constant_pool._items[index]);
    return entry->U2At(0);
  }
  ClassFile cf;
  int status;
};

// Constant 7 has two users. With strings on, both want the new name and the Utf8 is rewritten
// where it is; with strings off, the String must keep the old text, so the Class has to point
// elsewhere.
TEST(RelocateClass, UtfRewrittenInPlaceOrSplitThroughFindOrAdd) {
  const std::vector<uint8_t> input = SharedClass();
  const RuleSet set = Rules({"orig.**=moved.@1"});
  for (bool strings : {true, false}) {
    SCOPED_TRACE(strings ? "strings" : "--no-strings");
    const Renamer renamer(set, strings);
    std::vector<uint8_t> out;
    ClassChange change;
    std::string error;
    ASSERT_EQ(RelocateClass(input.data(), input.size(), renamer, &out, &change, &error),
              RelocateResult::kChanged)
        << error;
    EXPECT_EQ(change.oldName, "orig/A");
    EXPECT_EQ(change.newName, "moved/A");
    // The check takes the change record of the very call that produced these bytes, so the two
    // must stay together.
    EXPECT_TRUE(CheckRelocated(out, renamer, change, &error)) << error;
    const Parsed in(input), got(out);
    ASSERT_EQ(got.status, 0);
    // Pool: 1 Utf8 orig/A, 2 Class, 3 Utf8 java/lang/Object, 4 Class,
    // 5 Utf8 orig/Unused, 6 Class, 7 Utf8 orig/K, 8 Class #7, 9 String #7.
    EXPECT_EQ(got.Text(1), "moved/A");
    EXPECT_EQ(got.Text(5), "moved/Unused");  // a Class constant nothing uses
    if (strings) {
      EXPECT_EQ(got.cf.constant_pool._count, in.cf.constant_pool._count);
      EXPECT_EQ(got.Text(7), "moved/K");
      EXPECT_EQ(got.U2(8), 7);
      EXPECT_EQ(got.U2(9), 7);
    } else {
      // The string keeps its text; the class gets a constant of its own at
      // the pool's end and its entry stays at index 8.
      ASSERT_EQ(got.cf.constant_pool._count, in.cf.constant_pool._count + 1);
      EXPECT_EQ(got.Text(7), "orig/K");
      EXPECT_EQ(got.U2(9), 7);
      // The count is one more than the last index. The input has entries 1 to 9 and a count of 10,
      // so the added Utf8 gets index 10, the old count.
      EXPECT_EQ(got.U2(8), in.cf.constant_pool._count);
      EXPECT_EQ(got.Text(got.U2(8)), "moved/K");
      // orig/A and orig/Unused were renamed too, but in place, so only the split constant is
      // recorded here.
      ASSERT_EQ(change.appended.size(), 1u);
      EXPECT_EQ(change.appended[0].to, "moved/K");
    }
  }
  // Nothing to rename: nothing written.
  const RuleSet other = Rules({"elsewhere.**=x.@1"});
  std::vector<uint8_t> out;
  ClassChange change;
  std::string error;
  EXPECT_EQ(RelocateClass(input.data(), input.size(), Renamer(other, true), &out, &change, &error),
            RelocateResult::kUnchanged);
  // An unchanged class produces no copy of itself; a caller has to go on with the input bytes.
  EXPECT_TRUE(out.empty());
}

TEST(RelocateClass, DamagedClassesAreReportedNotGuessed) {
  const RuleSet set = Rules({"orig.**=moved.@1"});
  const Renamer renamer(set, true);
  std::vector<uint8_t> input = SharedClass();
  // A Signature attribute whose body is cut short.
  ClassFixture f = ClassFixture::Named("orig/B");
  // The attribute states a length of 1 and has that one byte, so the file's framing is intact. The
  // fault is inside: a Signature body is a two-byte pool index.
  f.attributes.U2(f.pool.Utf8("Signature")).U4(1).U1(0);
  f.attributeCount = 1;
  const std::vector<uint8_t> cut = f.Bytes();
  // The other kind of damage: the file simply ends halfway, so the parse itself runs out of bytes.
  const std::vector<uint8_t> truncated(input.begin(), input.begin() + input.size() / 2);
  for (const std::vector<uint8_t>* bytes : {&cut, &truncated}) {
    std::vector<uint8_t> out;
    ClassChange change;
    std::string error;
    EXPECT_EQ(RelocateClass(bytes->data(), bytes->size(), renamer, &out, &change, &error),
              RelocateResult::kDamaged);
    EXPECT_FALSE(error.empty());
  }
}

TEST(RelocateZip, WrittenEntriesReadBackInOrderAsStored) {
  // libzip gives an entry's time in the local zone, as the tool has it.
  setenv("TZ", "UTC", 1);
  // Changing the variable does not by itself make the C library read the zone again. The setting
  // lasts for the rest of the process.
  tzset();
  MemorySink sink;
  ZipWriter writer(&sink);
  // 5000 equal bytes deflate to far fewer, so stored and deflated data cannot be mistaken for each
  // other.
  const std::string text(5000, 'a');
  std::vector<uint8_t> deflated;
  ASSERT_TRUE(Deflate(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &deflated));
  struct Entry {
    const char* name;
    // The zip method number: 0 is stored, 8 is deflated.
    uint16_t method;
  } entries[] = {
      {"z/last-first.txt", 8}, {"a/", 0}, {"a/stored.txt", 0}, {"m/\xc3\xa9t\xc3\xa9.txt", 8}};
  uint16_t time, date;
  DosTime(1670866680, &time, &date);  // 2022-12-12 17:38:00 UTC
  // Years count from 1980 in the bits from 9 up, then four bits of month and five of day: 42 << 9
  // | 12 << 5 | 12 = 21900.
  EXPECT_EQ(date, ((2022 - 1980) << 9) | (12 << 5) | 12);
  // Hours, minutes and half seconds: 17 << 11 | 38 << 5 = 36032. The low five bits count steps of
  // two seconds and are 0 here, so the time can come back exactly.
  EXPECT_EQ(time, (17 << 11) | (38 << 5));
  for (const Entry& e : entries) {
    ZipEntryHeader h;
    h.name = e.name;
    h.method = e.method;
    h.dosTime = time;
    h.dosDate = date;
    // The slash at the end of the name is what marks a directory; such an entry has no data, and
    // its sizes and checksum are 0.
    const bool directory = h.name.back() == '/';
    h.size = directory ? 0 : text.size();
    // Size and checksum describe the uncompressed text whatever the method; only the compressed
    // size depends on it.
    h.crc = directory ? 0 : Crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const uint8_t* data = directory       ? nullptr
                          : e.method == 8 ? deflated.data()
                                          : reinterpret_cast<const uint8_t*>(text.data());
    h.compressedSize = directory ? 0 : e.method == 8 ? deflated.size() : text.size();
    ASSERT_TRUE(writer.Add(h, data));
  }
  ASSERT_TRUE(writer.Finish("a comment"));
  ArchiveSource source;
  // The copy is taken after Finish(), so it includes what that call wrote, the archive comment
  // among it.
  source.bytes = std::make_shared<std::vector<uint8_t>>(sink.bytes);
  std::string error;
  std::unique_ptr<Archive> archive = Archive::Open(source, &error);
  ASSERT_TRUE(archive) << error;
  EXPECT_EQ(archive->Comment(), "a comment");
  ASSERT_EQ(archive->Entries().size(), 4u);
  for (const ArchiveEntry& entry : archive->Entries()) {
    // The table is not sorted by name, so matching each entry by its index shows that the order of
    // writing is kept.
    const Entry& e = entries[entry.index];
    EXPECT_EQ(entry.name, e.name);
    EXPECT_EQ(entry.method, e.method) << e.name;
    std::vector<uint8_t> bytes, raw;
    ASSERT_TRUE(archive->Read(entry, &bytes, &error)) << e.name << ": " << error;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), entry.isDirectory ? "" : text);
    ASSERT_TRUE(archive->ReadRaw(entry, &raw, &error)) << error;
    if (e.method == 8) {
      // Read() gives the inflated text and ReadRaw() the bytes as they lie in the archive.
      // Equality here means that the writer stored the given deflate stream as it was, without
      // compressing again.
      EXPECT_EQ(raw, deflated);
    }
    Archive::Details details;
    ASSERT_TRUE(archive->ReadDetails(entry, &details, &error)) << error;
    uint16_t t, d;
    // The time goes back through the same conversion, so it is compared in the packed form that
    // was written.
    DosTime(details.mtime, &t, &d);
    EXPECT_EQ(t, time);
    EXPECT_EQ(d, date);
  }
}

}  // namespace

#else
// In a build without the tool this one test is reported as skipped, so the missing coverage shows
// in the results.
TEST(Relocate, NeedsTheTool) { GTEST_SKIP() << "*** the zobr tool was not built ***"; }
#endif
