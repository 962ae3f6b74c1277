// SPDX-License-Identifier: Apache-2.0
// Descriptors and signatures: the trees texts parse into, the texts refused
// and where, both sets of rules, the text written back, Java's notation,
// class names and renaming, and the node storage.
#include "signatures.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace zobr;

namespace {

using F = SignatureForm;

// The tree in a notation of this test's own, so that a case states the
// structure it expects: "class:a/B{var:T inner:C{*}}".
std::string Shape(const SignatureTree& tree, uint32_t i) {
  // The kind decides what `tag` means, so the text for a node is chosen by kind first. A base type
  // and a wildcard both print their tag as a character, which gives 'I' or '+'.
  const SignatureNode& n = tree.Node(i);
  std::string out;
  switch (n.kind) {
    case SignatureNode::kBase: out = std::string(1, static_cast<char>(n.tag)); break;
    case SignatureNode::kClass: out = "class:" + std::string(tree.Name(i)); break;
    case SignatureNode::kInner: out = "inner:" + std::string(tree.Name(i)); break;
    case SignatureNode::kTypeVariable: out = "var:" + std::string(tree.Name(i)); break;
    case SignatureNode::kArray: out = "array"; break;
    case SignatureNode::kWildcard: out = std::string(1, static_cast<char>(n.tag)); break;
    // Here the tag is a flag: zero means that the class bound was left out. The children list only
    // the bounds that exist, so without the suffix `<K:La;>` and `<K::La;>` would give the same
    // shape and a lost distinction would go unnoticed.
    case SignatureNode::kTypeParameter:
      out = "param:" + std::string(tree.Name(i)) + (n.tag ? "" : "/no-class-bound");
      break;
  }
  // Children come out in the order of the tree: bounds of a type parameter, the element of an
  // array, the bound of a wildcard. For a class, type arguments come before inner parts, so
  // `La<TK;>.C;` gives "class:a{var:K inner:C}".
  const SignatureNodes children = tree.Children(i);
  if (!children.empty()) {
    out += "{";
    bool first = true;
    for (uint32_t c : children) {
      out += (first ? "" : " ") + Shape(tree, c);
      first = false;
    }
    out += "}";
  }
  return out;
}

// Every part of the whole tree, named: "tp[...] params[...] result[...]".
std::string Shape(const SignatureTree& tree) {
  // An empty list leaves no trace, not even its name, so an expected shape names just the parts
  // that the text has. Each part that does appear ends with a space, which serves as the separator
  // from the next one.
  auto list = [&tree](const char* name, SignatureNodes nodes) {
    if (nodes.empty()) return std::string();
    std::string out = std::string(name) + "[";
    bool first = true;
    for (uint32_t n : nodes) {
      out += (first ? "" : " ") + Shape(tree, n);
      first = false;
    }
    return out + "] ";
  };
  // Single parts use `kNoNode` for absence, and that value must not reach `Shape`, which would
  // take it for an index.
  auto one = [&tree](const char* name, uint32_t n) {
    return n == SignatureTree::kNoNode ? std::string()
                                       : std::string(name) + "[" + Shape(tree, n) + "] ";
  };
  // The parts are asked for whatever the form, so a part showing up in a form that should not have
  // it, such as a result in a field signature, makes the comparison fail.
  std::string out = list("tp", tree.TypeParameters()) + list("params", tree.Parameters()) +
                    one("result", tree.Result()) + list("throws", tree.Exceptions()) +
                    one("super", tree.Superclass()) + list("implements", tree.Interfaces()) +
                    one("type", tree.Type());
  // Drops the space after the last part. The test for empty is needed because `pop_back` on an
  // empty string is undefined, and a tree without any parts gives one.
  if (!out.empty()) out.pop_back();
  return out;
}

// Picks the printer that suits the form. Methods get the fixed name "m". A class signature has no
// name to print, so its text starts with " extends " and its leading space, unless type parameters
// come before it.
std::string Java(const SignatureTree& tree) {
  std::string out;
  switch (tree.Form()) {
    case F::kFieldDescriptor:
    case F::kFieldSignature: AppendJava(tree, tree.Type(), &out); break;
    case F::kMethodDescriptor:
    case F::kMethodSignature: AppendJavaMethod(tree, "m", &out); break;
    case F::kClassSignature:
      AppendJavaTypeParameters(tree, &out);
      out += " extends ";
      AppendJava(tree, tree.Superclass(), &out);
      if (!tree.Interfaces().empty()) {
        out += " implements ";
        AppendJavaList(tree, tree.Interfaces(), ", ", &out);
      }
      break;
  }
  return out;
}

// One accepted text with its two expected views. `shape` pins the structure and `java` the
// notation for people; the Java text alone would not do, as `La<b>;` in a descriptor and a class
// with a type argument can print alike.
struct Good {
  F form;
  const char* text;
  const char* shape;
  const char* java;
  // The default lets a row leave this out, which means that both sets of rules accept the text and
  // build the same tree from it.
  bool jvmOnly = false;  // the listing refuses it
};

const Good kGood[] = {
    {F::kFieldDescriptor, "I", "type[I]", "int"},
    {F::kFieldDescriptor, "Z", "type[Z]", "boolean"},
    {F::kFieldDescriptor, "Ljava/lang/String;", "type[class:java/lang/String]", "java.lang.String"},
    {F::kFieldDescriptor, "[[J", "type[array{array{J}}]", "long[][]"},
    {F::kFieldDescriptor, "[La$b;", "type[array{class:a$b}]", "a$b[]"},
    {F::kFieldDescriptor, "La<b>;", "type[class:a<b>]", "a<b>"},  // '<' is a name's byte here
    {F::kMethodDescriptor, "()V", "result[V]", "void m()"},
    {F::kMethodDescriptor, "(IJ[Ljava/lang/String;)[D",
     "params[I J array{class:java/lang/String}] result[array{D}]",
     "double[] m(int, long, java.lang.String[])"},
    {F::kMethodDescriptor, "(La/B;)La/C;", "params[class:a/B] result[class:a/C]", "a.C m(a.B)"},
    {F::kFieldSignature, "TT;", "type[var:T]", "T"},
    {F::kFieldSignature, "[TT;", "type[array{var:T}]", "T[]"},
    {F::kFieldSignature, "Ljava/util/List<Ljava/lang/String;>;",
     "type[class:java/util/List{class:java/lang/String}]", "java.util.List<java.lang.String>"},
    {F::kFieldSignature, "Ljava/util/Map<*+TK;-[I>;",
     "type[class:java/util/Map{* +{var:K} -{array{I}}}]",
     "java.util.Map<?, ? extends K, ? super int[]>"},
    {F::kFieldSignature, "Ljava/util/Map<TK;TV;>.Entry<TK;TV;>;",
     "type[class:java/util/Map{var:K var:V inner:Entry{var:K var:V}}]",
     "java.util.Map<K, V>.Entry<K, V>"},
    {F::kFieldSignature, "La/B.C.D<TT;>;", "type[class:a/B{inner:C inner:D{var:T}}]", "a.B.C.D<T>"},
    {F::kFieldSignature, "La<[[Lb<*>;>;", "type[class:a{array{array{class:b{*}}}}]", "a<b<?>[][]>"},
    {F::kClassSignature, "Ljava/lang/Object;", "super[class:java/lang/Object]",
     " extends java.lang.Object"},
    {F::kClassSignature, "<T:Ljava/lang/Object;>Ljava/lang/Object;Ljava/lang/Comparable<TT;>;",
     "tp[param:T{class:java/lang/Object}] super[class:java/lang/Object] "
     "implements[class:java/lang/Comparable{var:T}]",
     "<T extends java.lang.Object> extends java.lang.Object implements java.lang.Comparable<T>"},
    {F::kClassSignature, "<K::Ljava/lang/Runnable;:La/B;V:TK;>La/C;La/D;La/E;",
     "tp[param:K/no-class-bound{class:java/lang/Runnable class:a/B} param:V{var:K}] "
     "super[class:a/C] implements[class:a/D class:a/E]",
     "<K extends java.lang.Runnable & a.B, V extends K> extends a.C implements a.D, a.E"},
    // The grammar lets a type parameter go without any bound.
    {F::kClassSignature, "<T:U:La;>La;",
     "tp[param:T/no-class-bound param:U{class:a}] super[class:a]", "<T, U extends a> extends a",
     true},
    {F::kMethodSignature, "()V", "result[V]", "void m()"},
    {F::kMethodSignature, "<T::Ljava/lang/Comparable<-TT;>;>(Ljava/util/List<+TT;>;)TT;",
     "tp[param:T/no-class-bound{class:java/lang/Comparable{-{var:T}}}] "
     "params[class:java/util/List{+{var:T}}] result[var:T]",
     "<T extends java.lang.Comparable<? super T>> T m(java.util.List<? extends T>)"},
    {F::kMethodSignature, "(I[TT;)V^Ljava/io/IOException;^TX;",
     "params[I array{var:T}] result[V] throws[class:java/io/IOException var:X]",
     "void m(int, T[]) throws java.io.IOException, X"},
    // Names are bytes: anything above 0x7f is a name's.
    {F::kFieldSignature, "L\xc3\xa9t\xc3\xa9<TT\xe2\x82\xac;>;",
     "type[class:\xc3\xa9t\xc3\xa9{var:T\xe2\x82\xac}]", "\xc3\xa9t\xc3\xa9<T\xe2\x82\xac>"},
};

// Three independent results come from each tree: its shape, its Java text and the signature
// written back. The last must equal the input byte for byte, so the tree may not lose anything
// that the text says.
TEST(Signature, ParsesIntoTreesAndWritesBackTheText) {
  for (const Good& g : kGood) {
    SCOPED_TRACE(g.text);
    for (SignatureRules rules : {SignatureRules::kJvm, SignatureRules::kListing}) {
      if (g.jvmOnly && rules == SignatureRules::kListing) continue;
      SignatureTree tree;
      // An assertion that stops the test, since the checks below read nodes that a refused parse
      // does not have.
      ASSERT_EQ(tree.Parse(g.text, g.form, rules), kParseOk) << "at " << tree.ErrorOffset();
      EXPECT_EQ(Shape(tree), g.shape);
      EXPECT_EQ(Java(tree), g.java);
      std::string written;
      WriteSignature(tree, &written);
      EXPECT_EQ(written, g.text);
      // Each node's text is a piece of the whole, its name inside it.
      for (uint32_t i = 0; i < tree.NodeCount(); ++i) {
        // The offsets count bytes from the start of the text, and the ends are exclusive. Equality
        // is allowed because a node without a name has an empty name range, and because the last
        // node may end where the text does.
        const SignatureNode& n = tree.Node(i);
        EXPECT_LE(n.begin, n.nameBegin);
        EXPECT_LE(n.nameBegin, n.nameEnd);
        EXPECT_LE(n.nameEnd, n.end);
        EXPECT_LE(n.end, std::string_view(g.text).size());
        // A node's `size` reaches from its own index to at most the end of the array, so stepping
        // over it cannot leave the tree.
        EXPECT_LE(i + n.size, tree.NodeCount());
      }
      // No node comes without a byte of its own: "[[J" makes three nodes from three bytes, "()V"
      // one from three. The caller's array in NodeStorage relies on this when it takes the text's
      // length as room enough.
      EXPECT_LE(tree.NodeCount(), std::string_view(g.text).size());
    }
  }
}

// The offset is zero-based and names the byte that could not be accepted, or the text's length
// when more was expected. "Ljava/lang/String" lacks its ';' and stops at 17, its length; in
// "La<TT;>b;" the 'b' after the closed argument list is byte 7.
struct Bad {
  F form;
  const char* text;
  uint32_t offset;  // where the parse stops
};

// Refused under either rules.
const Bad kBad[] = {
    {F::kFieldDescriptor, "", 0},         {F::kFieldDescriptor, "V", 0},
    {F::kFieldDescriptor, "II", 1},       {F::kFieldDescriptor, "[", 1},
    {F::kFieldDescriptor, "L;", 1},       {F::kFieldDescriptor, "Ljava/lang/String", 17},
    {F::kFieldDescriptor, "Q", 0},        {F::kMethodDescriptor, "V", 0},
    {F::kMethodDescriptor, "(", 1},       {F::kMethodDescriptor, "(I", 2},
    {F::kMethodDescriptor, "(V)V", 1},    {F::kMethodDescriptor, "()", 2},
    {F::kMethodDescriptor, "()VV", 3},    {F::kMethodDescriptor, "()[V", 3},
    {F::kFieldSignature, "I", 0},         {F::kFieldSignature, "T;", 1},
    {F::kFieldSignature, "TT", 2},        {F::kFieldSignature, "TT;TU;", 3},
    {F::kFieldSignature, "La<>;", 3},     {F::kFieldSignature, "La<TT;", 6},
    {F::kFieldSignature, "La<I>;", 3},    {F::kFieldSignature, "La<*;", 4},
    {F::kFieldSignature, "La<+>;", 4},    {F::kFieldSignature, "La.;", 3},
    {F::kFieldSignature, "La<TT;>b;", 7}, {F::kFieldSignature, "L:;", 1},
    {F::kFieldSignature, "[V", 1},        {F::kClassSignature, "", 0},
    {F::kClassSignature, "<>La;", 1},     {F::kClassSignature, "<T>La;", 2},
    {F::kClassSignature, "<:La;>La;", 1}, {F::kClassSignature, "<T:La;", 6},
    {F::kClassSignature, "La;I", 3},      {F::kMethodSignature, "", 0},
    {F::kMethodSignature, "(V)V", 1},     {F::kMethodSignature, "()", 2},
    {F::kMethodSignature, "()V^", 4},     {F::kMethodSignature, "()V^I", 4},
    {F::kMethodSignature, "()VLa;", 3},   {F::kMethodSignature, "<T:La;>", 7},
};

// A refused text must leave nothing half-built: no nodes, empty lists, `kNoNode` for the type, and
// nothing for the writer to write. Only the status and the offset tell what happened.
TEST(Signature, RefusesTextsOutsideTheGrammarAndSaysWhere) {
  for (const Bad& b : kBad) {
    SCOPED_TRACE(b.text);
    for (SignatureRules rules : {SignatureRules::kJvm, SignatureRules::kListing}) {
      SignatureTree tree;
      EXPECT_EQ(tree.Parse(b.text, b.form, rules), kParseBadSignature);
      EXPECT_EQ(tree.Status(), kParseBadSignature);
      EXPECT_EQ(tree.ErrorOffset(), b.offset);
      EXPECT_EQ(tree.NodeCount(), 0u);
      EXPECT_TRUE(tree.Parameters().empty());
      EXPECT_EQ(tree.Type(), SignatureTree::kNoNode);
      std::string written;
      WriteSignature(tree, &written);
      EXPECT_EQ(written, "");
    }
  }
}

// Where the JVM's grammar and the listing's rules part.
struct Difference {
  // The text is a `std::string`, unlike in the tables above, because the nesting and slot cases
  // are put together from repeated characters.
  F form;
  std::string text;
  bool jvm, listing;
};

TEST(Signature, TheTwoRulesPartWhereTheListingAlwaysHas) {
  // A primitive element does not count as a level of its own. The outermost type is at depth 0, so
  // the 65th array is at depth 64 and "I" below it still passes, while "TT;" in the same place is
  // at depth 65 and is refused by the listing.
  const std::string deepArray(65, '[');
  // Some rows sit just on either side of a limit. A 'J' takes two slots, so 127 of them and an 'I'
  // make 255 and pass, while 128 make 256 and fail under the JVM's rules. A class named void is
  // refused by the listing as a parameter or an element, but not as a result, nor with type
  // arguments, where it would not read as plain void.
  const Difference cases[] = {
      // Names with '/' where the grammar has none, or empty parts.
      {F::kFieldDescriptor, "La//b;", false, true},
      {F::kFieldDescriptor, "L/a;", false, true},
      {F::kFieldDescriptor, "La.b;", false, true},
      {F::kFieldDescriptor, "L[a;", false, true},
      {F::kMethodDescriptor, "(La)b;)V", true, true},  // ')' may stand in a class name
      {F::kFieldSignature, "La//b;", false, true},
      {F::kFieldSignature, "La.b/c;", false, true},
      {F::kFieldSignature, "Ta/b;", false, true},
      {F::kClassSignature, "<a/b:La;>La;", false, true},
      {F::kFieldSignature, "La/b/c;", true, true},
      // Superclass, interfaces and exceptions of any reference type.
      {F::kClassSignature, "TT;", false, true},
      {F::kClassSignature, "La;[I", false, true},
      {F::kMethodSignature, "()V^[I", false, true},
      {F::kMethodSignature, "()V^TX;", true, true},
      // Class bounds the listing never took for absent.
      {F::kClassSignature, "<T:>La;", true, false},
      {F::kClassSignature, "<T:U::La;>La;", true, false},
      // What the listing would show as void.
      {F::kMethodSignature, "(Lvoid;)V", true, false},
      {F::kMethodSignature, "(Tvoid;)V", true, false},
      {F::kFieldSignature, "[Lvoid;", true, false},
      {F::kFieldSignature, "[Tvoid;", true, false},
      {F::kMethodSignature, "()Lvoid;", true, true},
      {F::kMethodSignature, "(Lvoid<TT;>;)V", true, true},
      // Nesting: 64 deep for the listing, 255 for the grammar.
      {F::kFieldSignature, deepArray + "I", true, true},
      {F::kFieldSignature, deepArray + "[I", true, false},
      {F::kFieldSignature, deepArray + "TT;", true, false},
      {F::kFieldSignature, std::string(255, '[') + "TT;", true, false},
      {F::kFieldSignature, std::string(256, '[') + "TT;", false, false},
      {F::kFieldDescriptor, std::string(255, '[') + "I", true, true},
      {F::kFieldDescriptor, std::string(256, '[') + "I", false, false},
      // A method descriptor's parameters take at most 255 slots.
      {F::kMethodDescriptor, "(" + std::string(255, 'I') + ")V", true, true},
      {F::kMethodDescriptor, "(" + std::string(127, 'J') + "I)V", true, true},
      {F::kMethodDescriptor, "(" + std::string(128, 'J') + ")V", false, true},
  };
  for (const Difference& d : cases) {
    // Cut to 40 characters, as the longest rows run past 250.
    SCOPED_TRACE(d.text.substr(0, 40));
    SignatureTree jvm, listing;
    EXPECT_EQ(jvm.Parse(d.text, d.form, SignatureRules::kJvm) == kParseOk, d.jvm);
    EXPECT_EQ(listing.Parse(d.text, d.form, SignatureRules::kListing) == kParseOk, d.listing);
    for (const SignatureTree* t : {&jvm, &listing}) {
      // A refused tree would write an empty text, which would not match the row. For the accepted
      // ones the round trip holds under the listing's looser names too.
      if (t->Status() != kParseOk) continue;
      std::string written;
      WriteSignature(*t, &written);
      EXPECT_EQ(written, d.text);
    }
  }
  // Nesting through type arguments counts as arrays do.
  std::string nested;
  // Each "La<" opens one list, so the type variable in the middle is 64 deep, the last depth that
  // the listing takes. One more layer around it makes 65.
  for (int i = 0; i < 64; ++i) nested += "La<";
  nested += "TT;";
  for (int i = 0; i < 64; ++i) nested += ">;";
  SignatureTree tree;
  EXPECT_EQ(tree.Parse(nested, F::kFieldSignature, SignatureRules::kListing), kParseOk);
  EXPECT_EQ(tree.Parse("La<" + nested + ">;", F::kFieldSignature, SignatureRules::kListing),
            kParseTooDeep);
  EXPECT_EQ(tree.ErrorOffset(), 3u * 65);  // the type variable, 65 lists deep
  // With the rules left out, the listing's limit does not apply: the text refused just above
  // passes here.
  EXPECT_EQ(tree.Parse("La<" + nested + ">;", F::kFieldSignature), kParseOk);
  // The listing shows names as they are, '/' and all.
  ASSERT_EQ(tree.Parse("La.b/c<Tx/y;>;", F::kFieldSignature, SignatureRules::kListing), kParseOk);
  // The slash in the inner part `b/c` becomes a dot, as in a class name, but the type variable
  // `x/y` keeps its slash.
  std::string java;
  AppendJava(tree, tree.Type(), &java);
  EXPECT_EQ(java, "a.b.c<x/y>");
}

TEST(Signature, NamesAndTheirPositions) {
  const std::string text = "Ljava/util/Map<TK;La/B;>.Entry<TK;>;";
  SignatureTree tree;
  ASSERT_EQ(tree.Parse(text, F::kFieldSignature), kParseOk);
  std::vector<std::string> seen;
  // The callback gets the class and the part that encloses it, or `kNoNode` for an outermost
  // class. The order is not that of the text: Entry, at byte 25, is reported before a/B, at byte
  // 19.
  ForEachClassName(tree, [&](uint32_t node, uint32_t outer) {
    const SignatureNode& n = tree.Node(node);
    std::string binary;
    AppendBinaryName(tree, node, &binary);
    seen.push_back(std::string(tree.Name(node)) + "@" + std::to_string(n.nameBegin) + " " + binary +
                   " outer " +
                   (outer == SignatureTree::kNoNode ? "-" : std::string(tree.Name(outer))));
    EXPECT_EQ(text.substr(n.nameBegin, n.nameEnd - n.nameBegin), tree.Name(node));
  });
  // A class with its inner parts, then the classes of its type arguments.
  const std::vector<std::string> expected = {
      "java/util/Map@1 java/util/Map outer -",
      "Entry@25 java/util/Map$Entry outer java/util/Map",
      "a/B@19 a/B outer -",
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(tree.TextOf(tree.Type()), text);
  // Node 0 is the outermost type, here Map. Its three children are split by kind: K and a/B are
  // type arguments, and Entry is an inner part.
  EXPECT_EQ(tree.TypeArguments(0).size(), 2u);
  EXPECT_EQ(tree.InnerParts(0).size(), 1u);
}

// A map from a table; names it does not hold stay.
class TableMap : public ClassNameMap {
 public:
  // The table is filled once and not changed afterwards, which keeps the views handed out by `Map`
  // valid for as long as this object lives.
  explicit TableMap(std::map<std::string, std::string> names) : _names(std::move(names)) {}
  std::string_view Map(std::string_view name) override {
    // The key is copied to a string for the lookup only. The returned view refers to the table's
    // own string or, for a name not found, to the caller's bytes, never to this temporary copy.
    const auto it = _names.find(std::string(name));
    return it == _names.end() ? name : std::string_view(it->second);
  }

 private:
  std::map<std::string, std::string> _names;
};

TEST(Signature, RenamesClassesAndInnerParts) {
  // Inner parts are looked up by their original binary name. Map$Entry gives x/M$E, which lies
  // inside the new outer name x/M, so "E" is written. For a/B$C the new name is not inside c/D, so
  // what follows its '$' is used, "Q"; and "nodollar", having no '$', is used whole. Hence
  // `La/B.C.D;` becomes `Lc/D.Q.nodollar;`.
  TableMap map({{"java/util/Map", "x/M"},
                {"java/util/Map$Entry", "x/M$E"},
                {"a/B", "c/D"},
                {"a/B$C", "elsewhere/Z$Q"},  // no longer inside c/D: its own last part
                {"a/B$C$D", "nodollar"}});
  struct Case {
    F form;
    const char* text;
    const char* renamed;
  } cases[] = {
      {F::kFieldSignature, "Ljava/util/Map<TK;La/B;>.Entry<TK;>;", "Lx/M<TK;Lc/D;>.E<TK;>;"},
      {F::kFieldSignature, "La/B.C.D;", "Lc/D.Q.nodollar;"},
      {F::kMethodSignature, "<T:La/B;>(Ljava/util/Map;)[La/B;^La/B;",
       "<T:Lc/D;>(Lx/M;)[Lc/D;^Lc/D;"},
      {F::kMethodDescriptor, "(La/B;ILjava/util/Map$Entry;)V", "(Lc/D;ILx/M$E;)V"},
      {F::kClassSignature, "Lq;Ljava/util/Map<La/B;*>;", "Lq;Lx/M<Lc/D;*>;"},
  };
  for (const Case& c : cases) {
    SignatureTree tree;
    ASSERT_EQ(tree.Parse(c.text, c.form), kParseOk) << c.text;
    std::string out;
    // Type variables are not classes and pass through unchanged, as does a class that the map
    // returns as it is, like `q`. In a descriptor, Map$Entry is a single class name and is
    // replaced as a whole.
    WriteSignature(tree, map, &out);
    EXPECT_EQ(out, c.renamed) << c.text;
  }
}

TEST(Signature, NodeStorage) {
  // Past the tree's own room: one block, the same tree for every parse.
  std::string many = "(";
  // 300 parameters and the result make 301 nodes. The listing's rules are needed because the JVM's
  // would refuse more than 255 slots.
  for (int i = 0; i < 300; ++i) many += "I";
  many += ")V";
  SignatureTree tree;
  ASSERT_EQ(tree.Parse(many, F::kMethodDescriptor, SignatureRules::kListing), kParseOk);
  EXPECT_EQ(tree.NodeCount(), 301u);
  EXPECT_EQ(tree.Parameters().size(), 300u);
  // A second parse replaces the first one's nodes, so a small text after a large one counts just
  // its own.
  ASSERT_EQ(tree.Parse("I", F::kFieldDescriptor), kParseOk);
  EXPECT_EQ(tree.NodeCount(), 1u);

  // The caller's array: exactly as much room as the text has bytes always
  // suffices; less fails as no memory, where the room ran out.
  const std::string text = "Ljava/util/Map<TK;TV;>;";
  std::vector<SignatureNode> room(text.size());
  SignatureTree fits(room.data(), static_cast<uint32_t>(room.size()));
  ASSERT_EQ(fits.Parse(text, F::kFieldSignature), kParseOk);
  EXPECT_EQ(fits.NodeCount(), 3u);
  // Room for Map and K only. The third node, V, starts at byte 18, and that is where the parse
  // stops; it does not fall back to memory of its own. The array is the one that `fits` uses, so
  // `fits` is not read after this.
  SignatureTree small(room.data(), 2);
  EXPECT_EQ(small.Parse(text, F::kFieldSignature), kParseNoMemory);
  EXPECT_EQ(small.ErrorOffset(), 18u);  // at TV;
  EXPECT_EQ(small.NodeCount(), 0u);

  // A text no CONSTANT_Utf8 can hold.
  const std::string huge = "L" + std::string(70000, 'a') + ";";
  // Apart from its length this is a well-formed descriptor. The offset is therefore the limit
  // itself and not a place where the grammar broke.
  EXPECT_EQ(tree.Parse(huge, F::kFieldDescriptor), kParseBadSignature);
  EXPECT_EQ(tree.ErrorOffset(), SignatureTree::kMaxText);
  // The longest it can: one node a byte at most, every byte a node here.
  std::string longest(SignatureTree::kMaxText - 1, '[');
  longest += 'I';
  EXPECT_EQ(tree.Parse(longest, F::kFieldSignature), kParseTooDeep);
  // The parse gives up at the bracket that lies 256 deep, byte 256, and does not go through the
  // tens of thousands that follow, so the input's length does not set the depth reached.
  EXPECT_EQ(tree.ErrorOffset(), 256u);
  std::string wide = "(";
  while (wide.size() < SignatureTree::kMaxText - 2) wide += "I";
  wide += ")V";
  ASSERT_EQ(tree.Parse(wide, F::kMethodDescriptor, SignatureRules::kListing), kParseOk);
  // The text has exactly `kMaxText` bytes, and all but the two parentheses become nodes: the
  // parameters and the result.
  EXPECT_EQ(tree.NodeCount(), wide.size() - 2);
  std::string written;
  WriteSignature(tree, &written);
  EXPECT_EQ(written, wide);
}

}  // namespace
