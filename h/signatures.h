// SPDX-License-Identifier: Apache-2.0
// Field and method descriptors and generic signatures (the Signature
// attribute's text), parsed into a tree of nodes, written back to text
// (exactly, or with class names replaced), and shown in Java's notation as
// javap declares them.
//
//   SignatureTree tree;
//   if (tree.Parse(text, SignatureForm::kMethodSignature) == kParseOk) {
//     std::string java;
//     AppendJavaMethod(tree, "max", &java);
//     // "<T extends java.lang.Comparable<? super T>> T max(java.util.List<? extends T>)"
//     for (uint32_t p : tree.Parameters()) ... tree.Node(p).kind ...
//   }
//
// The tree is an array of nodes in text order (each node before its
// children), every node a fixed 12 bytes that hold positions into the text,
// not copies of it. Every node begins at a byte of its own, so a text of n
// bytes never needs more than n nodes. The tree keeps room for 64 nodes in
// itself, enough for most descriptors and signatures; a text that needs
// more takes one block of one node a byte through malloc, kept for the tree's later
// parses and freed by its destructor, or the array a caller hands over, in
// which case the tree never allocates. A tree refers to the text it parsed
// and does not copy it: the text must outlive its use.
//
// Texts are modified UTF-8 as a CONSTANT_Utf8 holds them, at most 65535
// bytes. Names are taken as bytes: the grammar's delimiters are all ASCII,
// and the bytes of any other character lie above 0x7f.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "status.h"

namespace zobr {

enum class SignatureForm : uint8_t {
  kFieldDescriptor,   // "I", "[Ljava/lang/String;"
  kMethodDescriptor,  // "(IJ[Ljava/lang/String;)V"
  kFieldSignature,    // a reference type: "Ljava/util/List<TT;>;", "TT;", "[TT;"
  kClassSignature,    // [type parameters] superclass {interface}
  kMethodSignature,   // [type parameters] "(" {type} ")" result {"^" exception}
};

// What a parse accepts.
enum class SignatureRules : uint8_t {
  // The JVM specification's grammar (descriptors 4.3, signatures 4.7.9.1):
  // class names in descriptors are binary names in internal form (nonempty
  // parts between single slashes, without '.', ';' or '['); identifiers in
  // signatures hold none of ". ; [ / < > :"; a superclass or interface is a
  // class type, an exception a class type or a type variable; descriptors
  // hold arrays of at most 255 dimensions and method descriptors
  // parameters of at most 255 slots (long and double take two). Arrays and
  // type arguments nested more than 255 deep in a signature are refused too.
  kJvm,
  // What the dump's listing has always shown in Java's notation, for the
  // listing to go on showing exactly that: names may hold '/' anywhere
  // (descriptor class names are anything up to ';'); a superclass,
  // interface or exception may be any reference type; a class bound is
  // absent only before another ':' (so "<T:>" is refused); a parameter or an
  // array element that would show as `void` (V, Lvoid; or Tvoid;) is
  // refused; signatures nest arrays and type arguments at most 64 deep.
  kListing,
};

struct SignatureNode {
  enum Kind : uint8_t {
    kBase,           // B C D F I J S Z, or V as a method's result; `tag` is the letter
    kClass,          // "L" name [type arguments] {inner part} ";" -- children: its
                     // type arguments, then its kInner parts
    kInner,          // "." name [type arguments] -- children: its type arguments
    kTypeVariable,   // "T" name ";"
    kArray,          // "[" component -- one child
    kWildcard,       // a type argument "*" (no child), "+" bound or "-" bound (one
                     // child); `tag` is '*', '+' or '-'
    kTypeParameter,  // name ":" [class bound] {":" interface bound} -- children: the
                     // bounds; `tag` is 1 when the first is the class bound
  };
  Kind kind;
  uint8_t tag;
  uint16_t begin;  // the node's text is [begin, end)
  uint16_t end;
  // Its name is [nameBegin, nameEnd) (kClass, kInner, kTypeVariable,
  // kTypeParameter); empty for the other kinds.
  uint16_t nameBegin;
  uint16_t nameEnd;
  // Nodes in the subtree, this one included: its first child (if any) is at
  // the next index, its next sibling this many indices on.
  uint16_t size;
};

// Sibling nodes: `count` of them from index `first`. Iterates over their
// indices.
class SignatureNodes {
 public:
  class Iterator {
   public:
    uint32_t operator*() const { return _index; }
    Iterator& operator++() {
      _index += _nodes[_index].size;
      --_left;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return _left != other._left; }

   private:
    friend class SignatureNodes;
    Iterator(const SignatureNode* nodes, uint32_t index, uint32_t left)
        : _nodes(nodes), _index(index), _left(left) {}
    const SignatureNode* _nodes;
    uint32_t _index;
    uint32_t _left;
  };

  SignatureNodes() = default;
  SignatureNodes(const SignatureNode* nodes, uint32_t first, uint32_t count)
      : _nodes(nodes), _first(first), _count(count) {}
  Iterator begin() const { return Iterator(_nodes, _first, _count); }
  Iterator end() const { return Iterator(_nodes, 0, 0); }
  uint32_t size() const { return _count; }
  bool empty() const { return _count == 0; }
  uint32_t first() const { return _first; }

 private:
  const SignatureNode* _nodes = nullptr;
  uint32_t _first = 0;
  uint32_t _count = 0;
};

class SignatureTree {
 public:
  static constexpr uint32_t kInlineNodes = 64;
  static constexpr uint32_t kMaxText = 0xFFFF;
  // Sentinel for "no such node".
  static constexpr uint32_t kNoNode = UINT32_MAX;

  SignatureTree() = default;
  // Nodes in `nodes` (room for `capacity`), which the caller owns and which
  // must outlive the tree; the tree never allocates. A text that needs more
  // nodes fails with kParseNoMemory; `capacity` >= the text's length never
  // does.
  SignatureTree(SignatureNode* nodes, uint32_t capacity);
  ~SignatureTree();
  SignatureTree(const SignatureTree&) = delete;
  SignatureTree& operator=(const SignatureTree&) = delete;

  // Parses `text` as `form`, replacing what the tree held. kParseOk, or
  // kParseBadSignature (ErrorOffset() is the byte that breaks the grammar,
  // or the text's length when it ends too early; texts above kMaxText bytes
  // fail at kMaxText), kParseTooDeep (at the type nested deeper than the
  // rules follow) or kParseNoMemory; after a failure the tree holds no
  // nodes.
  int Parse(std::string_view text, SignatureForm form, SignatureRules rules = SignatureRules::kJvm);

  int Status() const { return _status; }
  uint32_t ErrorOffset() const { return _errorOffset; }
  SignatureForm Form() const { return _form; }
  std::string_view Text() const { return _text; }

  // The nodes; every index a call takes is below NodeCount().
  uint32_t NodeCount() const { return _count; }
  const SignatureNode& Node(uint32_t i) const { return _nodes[i]; }
  // The node's name (a class's "java/util/Map", an inner part's "Entry", a
  // type variable's or type parameter's "T"); empty for the other kinds.
  std::string_view Name(uint32_t i) const;
  // The node's whole text.
  std::string_view TextOf(uint32_t i) const;
  SignatureNodes Children(uint32_t i) const;
  // A kClass's or kInner's type arguments (kWildcard nodes or reference
  // types), without the inner parts.
  SignatureNodes TypeArguments(uint32_t i) const;
  // A kClass's inner parts, outermost first.
  SignatureNodes InnerParts(uint32_t i) const;

  // The parts of the whole text; empty (or kNoNode) where its form has none.
  SignatureNodes TypeParameters() const { return {_nodes, 0, _typeParameterCount}; }
  SignatureNodes Parameters() const;  // method forms
  uint32_t Result() const;            // method forms
  SignatureNodes Exceptions() const;  // a method signature's "^" types
  uint32_t Superclass() const;        // class signatures
  SignatureNodes Interfaces() const;  // class signatures
  uint32_t Type() const;              // field forms: the one type

 private:
  friend class SignatureParser;
  bool IsMethod() const;

  SignatureNode _ownNodes[kInlineNodes];
  SignatureNode* _nodes = _ownNodes;
  uint32_t _capacity = kInlineNodes;
  bool _owned = false;     // _nodes is a block of the tree's own
  bool _external = false;  // _nodes is the caller's: never replaced
  uint32_t _count = 0;
  int _status = kParseOk;
  uint32_t _errorOffset = 0;
  SignatureForm _form = SignatureForm::kFieldDescriptor;
  std::string_view _text;
  // The top-level nodes in order: the type parameters; then the parameters
  // (method forms), the superclass or the one type; then the result; then
  // the exceptions or interfaces.
  uint32_t _typeParameterCount = 0;
  uint32_t _middle = 0;  // node index of the first after the type parameters
  uint32_t _middleCount = 0;
  uint32_t _result = kNoNode;
  uint32_t _rest = 0;  // node index of the first exception or interface
  uint32_t _restCount = 0;
};

// Writes the tree back as text, from its nodes: the same text it was
// parsed from. Appends to `out`.
void WriteSignature(const SignatureTree& tree, std::string* out);

// The new names for a renaming. `name` is a class's binary name in internal
// form ("java/util/Map", or "java/util/Map$Entry" for the inner part Entry
// of a Map); the answer is its new name, or `name` itself to keep it. The
// view must stay valid until the next call.
class ClassNameMap {
 public:
  virtual ~ClassNameMap() = default;
  virtual std::string_view Map(std::string_view name) = 0;
};

// WriteSignature with every class name passed through `map`. An inner
// part is written as what the new name of its whole binary name has after
// the new name of its outer class and '$', or, when the new name does not
// begin so, after its last '$' (all of it without one).
void WriteSignature(const SignatureTree& tree, ClassNameMap& map, std::string* out);

// Calls visit(node, outer) for every class name of the tree: each kClass
// node in text order (outer kNoNode), each followed by its kInner parts
// (outer: the part before it, the kClass node for the first). tree.Name(node) is the
// name, at tree.Node(node).nameBegin in the text.
template <typename Visit>
void ForEachClassName(const SignatureTree& tree, Visit&& visit) {
  for (uint32_t i = 0; i < tree.NodeCount(); ++i) {
    if (tree.Node(i).kind != SignatureNode::kClass) continue;
    visit(i, SignatureTree::kNoNode);
    uint32_t outer = i;
    for (uint32_t inner : tree.InnerParts(i)) {
      visit(inner, outer);
      outer = inner;
    }
  }
}

// The binary name of a class node or inner part in internal form, appended
// to `out`: "java/util/Map$Entry" for the part Entry of
// "Ljava/util/Map<TK;TV;>.Entry<TK;TV;>;".
void AppendBinaryName(const SignatureTree& tree, uint32_t node, std::string* out);

// Java's notation, as javap shows declarations, appended to `out`. Names
// keep their bytes, with '.' for '/'.
// A type: "int", "java.util.List<? extends T>[]", "void".
void AppendJava(const SignatureTree& tree, uint32_t node, std::string* out);
// The type parameters: "<K extends java.lang.Number, V extends java.lang.Object>"; nothing
// when there are none.
void AppendJavaTypeParameters(const SignatureTree& tree, std::string* out);
// `types` rendered one after the other, `separator` between them.
void AppendJavaList(const SignatureTree& tree, SignatureNodes types, std::string_view separator,
                    std::string* out);
// A method of a method descriptor or signature named `name`: type
// parameters and a space when there are any, result, name, parameters in
// parentheses, and " throws " and the exceptions when the signature names
// any.
void AppendJavaMethod(const SignatureTree& tree, std::string_view name, std::string* out);

}  // namespace zobr
