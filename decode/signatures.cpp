// SPDX-License-Identifier: Apache-2.0
#include "signatures.h"

#include <cstdlib>
#include <cstring>

#include "cursor.h"

namespace zobr {

namespace {

using Node = SignatureNode;

// Bytes that end a name. Identifiers of signatures hold none of
// ". ; [ / < > :"; the listing's rules let '/' stand anywhere in them.
enum : uint8_t {
  // The values are separate bits, so one table byte can say for a character which kinds of name it
  // ends, and a caller tests for one kind with a single mask.
  kEndsIdentifier = 1,
  kEndsListingName = 2,
  kEndsBinaryPart = 4,
  kEndsDescriptorName = 8,
};

// Built at compile time and indexed by the byte as unsigned, so bytes from 0x80 up stay in range;
// they carry no bits and pass as part of a name. ';' ends all four kinds and holds 15, while '/'
// holds 5: it ends an identifier and a binary part but not a listing name.
struct NameEnds {
  uint8_t of[256] = {};
  constexpr NameEnds() {
    for (char c : {'.', ';', '[', '/', '<', '>', ':'}) of[uint8_t(c)] |= kEndsIdentifier;
    for (char c : {'.', ';', '[', '<', '>', ':'}) of[uint8_t(c)] |= kEndsListingName;
    // A part of a binary name in a descriptor.
    for (char c : {'.', ';', '[', '/'}) of[uint8_t(c)] |= kEndsBinaryPart;
    // The listing's class name in a descriptor: anything up to ';'.
    of[uint8_t(';')] |= kEndsDescriptorName;
  }
};
constexpr NameEnds kNameEnds;

// 'V' is left out on purpose: void is accepted just where a rule asks for it, as the result of a
// method.
bool IsBaseType(uint8_t c) {
  switch (c) {
    case 'B':
    case 'C':
    case 'D':
    case 'F':
    case 'I':
    case 'J':
    case 'S':
    case 'Z': return true;
    default: return false;
  }
}

const char* BaseTypeName(uint8_t c) {
  switch (c) {
    case 'B': return "byte";
    case 'C': return "char";
    case 'D': return "double";
    case 'F': return "float";
    case 'I': return "int";
    case 'J': return "long";
    case 'S': return "short";
    case 'Z': return "boolean";
    case 'V': return "void";
    default: return "";
  }
}

}  // namespace

// A recursive-descent parser over the text through a cursor. Recursion
// follows the nesting of arrays and type arguments, which the rules bound.
class SignatureParser {
 public:
  // The parser writes straight into the tree's node array and reads the text in place. The cast of
  // the size relies on Parse having turned away texts longer than kMaxText.
  SignatureParser(SignatureTree& tree, std::string_view text, SignatureRules rules)
      : _tree(tree),
        _text(text),
        _in(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
            &_status),
        _size(static_cast<uint32_t>(text.size())),
        _listing(rules == SignatureRules::kListing),
        _maxDepth(_listing ? 64 : 255) {}

  // The class and method signature rules check for the end of the text themselves; the other forms
  // need AtEnd here so that trailing bytes are an error.
  int Run(SignatureForm form) {
    bool ok = false;
    switch (form) {
      case SignatureForm::kFieldDescriptor: ok = FieldType() && AtEnd(); break;
      case SignatureForm::kMethodDescriptor: ok = MethodDescriptor() && AtEnd(); break;
      case SignatureForm::kFieldSignature: ok = ReferenceType(0) && AtEnd(); break;
      case SignatureForm::kClassSignature: ok = ClassSignature(); break;
      case SignatureForm::kMethodSignature: ok = MethodSignature(); break;
    }
    // Covers a false result for which no rule recorded a failure, such as a form outside the
    // switch, so that a failed run cannot return kParseOk.
    if (!ok && _failure == kParseOk) FailAt(_in.Offset());
    if (ok) {
      // The node count reaches the tree on success alone; until then the parser keeps its own.
      _tree._count = _count;
      return kParseOk;
    }
    _tree._errorOffset = _errorAt;
    return _failure;
  }

 private:
  bool AtEnd() { return _in.Remaining() == 0 || Fail(); }
  bool More() const { return _in.Remaining() > 0; }
  // The byte at the front; 0 at the end (which no rule takes for a byte of
  // its own).
  uint8_t Peek() const { return _in.PeekU1(); }
  bool Take(uint8_t c) {
    // A mismatch leaves the cursor where it was and records no failure, so callers can use this to
    // try an optional byte. Expect is the variant that makes the byte mandatory.
    if (!More() || Peek() != c) return false;
    _in.Skip(1);
    return true;
  }
  bool Expect(uint8_t c) { return Take(c) || Fail(); }
  // Node offsets are 16 bits wide, so this depends on the length limit that Parse applies before
  // it makes a parser.
  uint16_t Pos() const { return static_cast<uint16_t>(_in.Offset()); }

  bool Fail() { return FailAt(_in.Offset()); }
  // A text that breaks the grammar at `offset`, or (`status`) otherwise
  // cannot be taken there.
  bool FailAt(uint32_t offset, int status = kParseBadSignature) {
    // The first failure wins. Rules return false all the way up the recursion, and a later report
    // from an outer rule must not replace the offset of the innermost one.
    if (_failure == kParseOk) {
      _failure = status;
      _errorAt = offset;
    }
    return false;
  }

  // Appends a node that begins here; kNoNode when no room can be had.
  uint32_t Open(Node::Kind kind, uint8_t tag = 0) {
    // Growing moves the nodes to another block, so a Node reference does not survive a call that
    // may open one. That is why the rules hold indices and go through At again after parsing a
    // nested type.
    if (_count == _tree._capacity && !Grow()) return SignatureTree::kNoNode;
    Node& n = _tree._nodes[_count];
    n.kind = kind;
    n.tag = tag;
    // The name range starts out empty, so a node that has no name yields an empty view rather than
    // leftovers of an earlier parse.
    n.begin = n.end = n.nameBegin = n.nameEnd = Pos();
    n.size = 1;
    return _count++;
  }
  bool Close(uint32_t i) {
    Node& n = _tree._nodes[i];
    n.end = Pos();
    // Nodes lie in the order they were opened, parents before children, so all nodes added since
    // `i` are its descendants. For "[[I" the sizes are 3, 2 and 1. Adding a node's size to its
    // index gives its next sibling, which the tree's accessors rely on.
    n.size = static_cast<uint16_t>(_count - i);
    return true;
  }
  Node& At(uint32_t i) { return _tree._nodes[i]; }

  // Every node begins at a byte of its own: one node a byte of the text is
  // room enough for any parse of it.
  bool Grow() {
    // A buffer supplied by the caller is not replaced: running out of nodes there ends the parse
    // with kParseNoMemory.
    if (_tree._external || _size <= _tree._capacity) {
      if (_failure == kParseOk) {
        _failure = kParseNoMemory;
        _errorAt = _in.Offset();
      }
      return false;
    }
    // Goes to the upper bound in one step, so a parse grows at most once.
    auto* block = static_cast<Node*>(std::malloc(sizeof(Node) * _size));
    if (!block) {
      _failure = kParseNoMemory;
      _errorAt = _in.Offset();
      return false;
    }
    // Nodes already opened keep their indices in the new block, so indices held by rules further
    // up the recursion stay valid.
    std::memcpy(block, _tree._nodes, sizeof(Node) * _count);
    // The block being left is freed only if an earlier growth allocated it.
    if (_tree._owned) std::free(_tree._nodes);
    _tree._nodes = block;
    // The larger block stays with the tree, and a later Parse of a text no longer than this one
    // needs no new allocation.
    _tree._capacity = _size;
    _tree._owned = true;
    return true;
  }

  // A run of bytes none of which has `ends`, at least one; its end goes to
  // the node's nameEnd.
  bool Name(uint8_t ends) {
    uint32_t n = 0;
    const uint32_t left = _in.Remaining();
    while (n < left && !(kNameEnds.of[_in.LookU1(n)] & ends)) ++n;
    // Refuses empty names, as in "L;" or between the two slashes of "La//b;".
    if (n == 0) return Fail();
    _in.Skip(n);
    return true;
  }
  // What ends an identifier of a signature under the rules in force.
  uint8_t Identifier() const { return _listing ? kEndsListingName : kEndsIdentifier; }

  // A node of `kind` for the lead byte at the front and the name after it:
  // one run of bytes without `ends`, or with `parts` several between single
  // slashes. Its index, or kNoNode.
  uint32_t Named(Node::Kind kind, uint8_t ends, bool parts) {
    // The node is returned still open: the caller must parse what follows the name and then Close
    // it. For "Ljava/lang/String;" begin is 0, the name runs from 1 to 17, and Close after the ';'
    // sets end to 18.
    const uint32_t i = Open(kind);
    if (i == SignatureTree::kNoNode) return i;
    _in.Skip(1);
    At(i).nameBegin = Pos();
    // After a slash another part is required, so "La/;" fails at the ';'. This works because the
    // `ends` passed along with `parts` include '/'.
    do {
      if (!Name(ends)) return SignatureTree::kNoNode;
    } while (parts && Take('/'));
    At(i).nameEnd = Pos();
    return i;
  }

  // The listing has always refused a parameter or array component that it
  // would show as "void".
  bool ShownAsVoid(uint32_t i) const {
    const Node& n = _tree._nodes[i];
    if (n.kind == Node::kBase) return n.tag == 'V';
    // A class with type arguments or inner parts has a size above 1 and would show as more than
    // its bare name, so it is let through. "Lvoid;" and "Tvoid;" are caught by the comparison
    // below.
    if (n.kind != Node::kTypeVariable && !(n.kind == Node::kClass && n.size == 1)) return false;
    return _text.substr(n.nameBegin, n.nameEnd - n.nameBegin) == "void";
  }

  // A node for the one byte at the front, which it consumes.
  bool Single(Node::Kind kind, uint8_t tag) {
    const uint32_t i = Open(kind, tag);
    if (i == SignatureTree::kNoNode) return false;
    _in.Skip(1);
    return Close(i);
  }

  // FieldType of a descriptor: "[" * n, then a base type or "L" name ";".
  bool FieldType() {
    // The arrays are opened in a loop, one after another, so their indices are first, first + 1
    // and so on, with the element type right behind them.
    const uint32_t first = _count;
    uint32_t dims = 0;
    while (More() && Peek() == '[') {
      // The 255th '[' is accepted and the 256th fails.
      if (++dims > 255) return Fail();
      if (Open(Node::kArray) == SignatureTree::kNoNode) return false;
      _in.Skip(1);
    }
    if (!More()) return Fail();
    const uint8_t c = Peek();
    if (IsBaseType(c)) {
      if (!Single(Node::kBase, c)) return false;
    } else if (c == 'L') {
      const uint32_t i = _listing ? Named(Node::kClass, kEndsDescriptorName, false)
                                  : Named(Node::kClass, kEndsBinaryPart, true);
      if (i == SignatureTree::kNoNode || !Expect(';')) return false;
      Close(i);
    } else {
      return Fail();
    }
    // The arrays can be closed only now, since each one extends to the end of the element type.
    // For "[[J" nodes 0 and 1 get sizes 3 and 2, and both end at 3.
    for (uint32_t k = dims; k-- > 0;) Close(first + k);
    return true;
  }

  // "(" {FieldType} ")" (FieldType | "V").
  bool MethodDescriptor() {
    if (!Expect('(')) return false;
    // Taken before the first parameter is parsed, so it is the index of that parameter's node if
    // there is one; with "()" the count stays 0 and the index is not used as a parameter.
    _tree._middle = _count;
    uint32_t slots = 0;
    while (!Take(')')) {
      if (!More()) return Fail();
      const uint32_t i = _count;
      if (!FieldType()) return false;
      const Node& n = At(i);
      // A long or double counts as two slots, so "(JI)V" comes to 3. An array of them counts as
      // one, because the node looked at is the array and not its element.
      slots += n.kind == Node::kBase && (n.tag == 'J' || n.tag == 'D') ? 2 : 1;
      // The error points at the parameter that crossed the limit, not at the cursor, which is
      // already past it.
      if (!_listing && slots > 255) return FailAt(n.begin);
      ++_tree._middleCount;
    }
    _tree._result = _count;
    // FieldType refuses 'V', so void has to be picked out before it is called.
    if (More() && Peek() == 'V') return Single(Node::kBase, 'V');
    return FieldType();
  }

  // A base type, a reference type, or (for a method's result) V.
  bool JavaType(int depth, bool voidToo) {
    if (!More()) return Fail();
    const uint8_t c = Peek();
    if (IsBaseType(c) || (voidToo && c == 'V')) return Single(Node::kBase, c);
    return ReferenceType(depth);
  }

  // ClassTypeSignature, TypeVariableSignature or ArrayTypeSignature. Depth
  // counts the arrays and type-argument lists around the type.
  bool ReferenceType(int depth) {
    // Checked before descending, to bound the native stack. The outermost type has depth 0, and a
    // depth equal to _maxDepth is still accepted. The status differs from that of a grammar error.
    if (depth > _maxDepth) return FailAt(_in.Offset(), kParseTooDeep);
    if (!More()) return Fail();
    switch (Peek()) {
      case 'L': return ClassType(depth);
      case 'T': return TypeVariable();
      case '[': {
        const uint32_t i = Open(Node::kArray);
        if (i == SignatureTree::kNoNode) return false;
        _in.Skip(1);
        // The component's own node will be the next one opened, so its index is known before it is
        // parsed.
        const uint32_t component = _count;
        if (!JavaType(depth + 1, false)) return false;
        if (_listing && ShownAsVoid(component)) return FailAt(At(component).begin);
        return Close(i);
      }
      default: return Fail();
    }
  }

  bool TypeVariable() {
    const uint32_t i = Named(Node::kTypeVariable, Identifier(), false);
    return i != SignatureTree::kNoNode && Expect(';') && Close(i);
  }

  // "L" class name [type arguments] {"." identifier [type arguments]} ";".
  bool ClassType(int depth) {
    // Under the listing's rules '/' does not end the name, so the package and class are read as
    // one run; otherwise they are read part by part, which also rejects empty parts.
    const uint32_t i = Named(Node::kClass, Identifier(), !_listing);
    if (i == SignatureTree::kNoNode) return false;
    if (More() && Peek() == '<' && !TypeArguments(depth + 1)) return false;
    // Inner parts are siblings, not nested in each other: all are children of the class and come
    // after its type arguments. "La/B<TT;>.C;" gives a class of size 3 at 0, its argument at 1 and
    // the inner part at 2. TypeArguments and InnerParts of the tree depend on this order.
    while (More() && Peek() == '.') {
      const uint32_t inner = Named(Node::kInner, Identifier(), false);
      if (inner == SignatureTree::kNoNode) return false;
      if (More() && Peek() == '<' && !TypeArguments(depth + 1)) return false;
      Close(inner);
    }
    return Expect(';') && Close(i);
  }

  // "<" TypeArgument {TypeArgument} ">", each "*", "+" or "-" and a
  // reference type, or a reference type.
  bool TypeArguments(int depth) {
    _in.Skip(1);
    // The body runs before '>' is looked for, so an empty list "<>" fails.
    do {
      if (!More()) return Fail();
      const uint8_t c = Peek();
      if (c == '*') {
        // '*' takes no bound and remains a node of size 1, which is how the writers know there is
        // no child to visit.
        if (!Single(Node::kWildcard, c)) return false;
      } else if (c == '+' || c == '-') {
        const uint32_t i = Open(Node::kWildcard, c);
        if (i == SignatureTree::kNoNode) return false;
        _in.Skip(1);
        if (!ReferenceType(depth)) return false;
        Close(i);
      } else if (!ReferenceType(depth)) {
        return false;
      }
    } while (!Take('>'));
    return true;
  }

  // ["<" TypeParameter {TypeParameter} ">"], each identifier ":" [class
  // bound] {":" interface bound}.
  bool TypeParameters() {
    // The list is optional: without a '<' this succeeds and consumes nothing.
    if (!More() || Peek() != '<') return true;
    _in.Skip(1);
    do {
      if (!More()) return Fail();
      // Type parameters are parsed before anything else in a signature, so their nodes begin at
      // index 0. There is no lead byte to skip here, which is why Named is not used.
      const uint32_t i = Open(Node::kTypeParameter);
      if (i == SignatureTree::kNoNode) return false;
      At(i).nameBegin = Pos();
      if (!Name(Identifier())) return false;
      At(i).nameEnd = Pos();
      if (!Expect(':')) return false;
      // The class bound may be absent ("T::Ljava/lang/Runnable;"). The
      // grammar lets any type parameter go without one; the listing has
      // only ever taken it for absent before another ':'.
      const uint8_t c = More() ? Peek() : 0;
      // "<T:>" shows the difference: '>' starts no reference type, so the grammar's rules take the
      // class bound as absent and accept it, while the listing's rules insist on parsing a type
      // there and fail.
      const bool classBound = _listing ? c != ':' : (c == 'L' || c == 'T' || c == '[');
      if (classBound) {
        if (!ReferenceType(0)) return false;
        // Records that the first bound is a class bound. Without it, writing the signature back
        // could not tell "T:" from "T::".
        At(i).tag = 1;
      }
      while (Take(':'))
        if (!ReferenceType(0)) return false;
      Close(i);
      ++_tree._typeParameterCount;
    } while (!Take('>'));
    return true;
  }

  // The types a class extends or implements and a method throws: class
  // types (or, thrown, type variables), or under the listing's rules any
  // reference type.
  bool Declared(bool variableToo) {
    if (!_listing && !(More() && (Peek() == 'L' || (variableToo && Peek() == 'T')))) return Fail();
    return ReferenceType(0);
  }

  bool ClassSignature() {
    if (!TypeParameters()) return false;
    // For a class signature the middle run is the single superclass; for the method forms it is
    // the parameters. The tree's accessors check the form to tell them apart.
    _tree._middle = _count;
    if (!Declared(false)) return false;
    _tree._middleCount = 1;
    _tree._rest = _count;
    // Interfaces have no separator and run to the end of the text, so this loop leaves nothing
    // over for AtEnd to check.
    while (More()) {
      if (!Declared(false)) return false;
      ++_tree._restCount;
    }
    return true;
  }

  bool MethodSignature() {
    if (!TypeParameters() || !Expect('(')) return false;
    _tree._middle = _count;
    while (!Take(')')) {
      const uint32_t i = _count;
      if (!JavaType(0, false)) return false;
      // The check needs the closed node, so it follows the parse, and the error is placed back at
      // the start of the parameter.
      if (_listing && ShownAsVoid(i)) return FailAt(At(i).begin);
      ++_tree._middleCount;
    }
    _tree._result = _count;
    if (!JavaType(0, true)) return false;
    _tree._rest = _count;
    // The '^' belongs to no node; the thrown type's node begins at the byte after it.
    while (Take('^')) {
      if (!Declared(true)) return false;
      ++_tree._restCount;
    }
    return AtEnd();
  }

  SignatureTree& _tree;
  std::string_view _text;
  int _status = kParseOk;
  detail::ByteCursor _in;
  uint32_t _size;
  // Must stay declared before _maxDepth, whose initializer reads it, since members are initialized
  // in declaration order.
  bool _listing;
  int _maxDepth;
  uint32_t _count = 0;
  int _failure = kParseOk;
  uint32_t _errorAt = 0;
};

// The caller keeps ownership of the buffer and must keep it alive as long as the tree uses it. At
// most `capacity` nodes can be parsed into it.
SignatureTree::SignatureTree(SignatureNode* nodes, uint32_t capacity)
    : _nodes(nodes), _capacity(capacity), _external(true) {}

SignatureTree::~SignatureTree() {
  if (_owned) std::free(_nodes);
}

// A tree can be parsed into again and again; each call discards the earlier result. The text is
// kept as a view and names are slices of it, so its bytes must outlive the use of the tree.
int SignatureTree::Parse(std::string_view text, SignatureForm form, SignatureRules rules) {
  _form = form;
  _text = text;
  _count = 0;
  _errorOffset = 0;
  _typeParameterCount = _middle = _middleCount = _rest = _restCount = 0;
  _result = kNoNode;
  // An overlong text is refused before any node is made, with the limit itself as the error
  // offset.
  if (text.size() > kMaxText) {
    _errorOffset = kMaxText;
    _status = kParseBadSignature;
  } else {
    _status = SignatureParser(*this, text, rules).Run(form);
  }
  // A rule may have set counts and indices before the failure. Clearing them makes the accessors
  // report nothing instead of a half-built tree; the error offset is kept.
  if (_status != kParseOk) {
    _count = 0;
    _typeParameterCount = _middle = _middleCount = _rest = _restCount = 0;
    _result = kNoNode;
  }
  return _status;
}

std::string_view SignatureTree::Name(uint32_t i) const {
  const SignatureNode& n = _nodes[i];
  return _text.substr(n.nameBegin, n.nameEnd - n.nameBegin);
}

std::string_view SignatureTree::TextOf(uint32_t i) const {
  const SignatureNode& n = _nodes[i];
  return _text.substr(n.begin, n.end - n.begin);
}

// Hops from child to child by subtree size, so grandchildren are stepped over and not counted. A
// leaf gives an empty range.
SignatureNodes SignatureTree::Children(uint32_t i) const {
  uint32_t count = 0;
  const uint32_t end = i + _nodes[i].size;
  for (uint32_t c = i + 1; c < end; c += _nodes[c].size) ++count;
  return {_nodes, i + 1, count};
}

SignatureNodes SignatureTree::TypeArguments(uint32_t i) const {
  uint32_t count = 0;
  const uint32_t end = i + _nodes[i].size;
  // A class's arguments are the children ahead of its first inner part. For an inner part, whose
  // children are just its own arguments, the loop runs to the end.
  for (uint32_t c = i + 1; c < end && _nodes[c].kind != SignatureNode::kInner; c += _nodes[c].size)
    ++count;
  return {_nodes, i + 1, count};
}

SignatureNodes SignatureTree::InnerParts(uint32_t i) const {
  const uint32_t end = i + _nodes[i].size;
  // Steps over the class's own arguments; from the first inner part on, the remaining children are
  // all inner parts.
  uint32_t c = i + 1;
  while (c < end && _nodes[c].kind != SignatureNode::kInner) c += _nodes[c].size;
  const uint32_t first = c;
  uint32_t count = 0;
  for (; c < end; c += _nodes[c].size) ++count;
  return {_nodes, first, count};
}

bool SignatureTree::IsMethod() const {
  return _form == SignatureForm::kMethodDescriptor || _form == SignatureForm::kMethodSignature;
}

SignatureNodes SignatureTree::Parameters() const {
  return IsMethod() ? SignatureNodes(_nodes, _middle, _middleCount) : SignatureNodes();
}

uint32_t SignatureTree::Result() const { return IsMethod() ? _result : kNoNode; }

SignatureNodes SignatureTree::Exceptions() const {
  return _form == SignatureForm::kMethodSignature ? SignatureNodes(_nodes, _rest, _restCount)
                                                  : SignatureNodes();
}

uint32_t SignatureTree::Superclass() const {
  // After a failed parse _middle is 0, which would pass for a real node, so the count is checked
  // as well.
  return _form == SignatureForm::kClassSignature && _count > 0 ? _middle : kNoNode;
}

SignatureNodes SignatureTree::Interfaces() const {
  return _form == SignatureForm::kClassSignature ? SignatureNodes(_nodes, _rest, _restCount)
                                                 : SignatureNodes();
}

uint32_t SignatureTree::Type() const {
  const bool field =
      _form == SignatureForm::kFieldDescriptor || _form == SignatureForm::kFieldSignature;
  // A field form has a single type at the root, and the root is the first node opened.
  return field && _count > 0 ? 0 : kNoNode;
}

namespace {

// Writes nodes back in the grammar they were parsed from; with a map, class
// names pass through it.
class Writer {
 public:
  // A null map means names are copied as they were parsed.
  Writer(const SignatureTree& tree, ClassNameMap* map, std::string* out)
      : _tree(tree), _map(map), _out(*out) {}

  void Whole() {
    const SignatureNodes parameters = _tree.TypeParameters();
    // Descriptors have no type parameters, so they pass this by. So does a tree whose parse
    // failed, and for that one the cases below write nothing either.
    if (!parameters.empty()) {
      _out += '<';
      for (uint32_t p : parameters) Write(p);
      _out += '>';
    }
    switch (_tree.Form()) {
      case SignatureForm::kFieldDescriptor:
      case SignatureForm::kFieldSignature:
        if (_tree.Type() != SignatureTree::kNoNode) Write(_tree.Type());
        break;
      case SignatureForm::kMethodDescriptor:
      case SignatureForm::kMethodSignature:
        if (_tree.Result() == SignatureTree::kNoNode) break;
        _out += '(';
        for (uint32_t p : _tree.Parameters()) Write(p);
        _out += ')';
        Write(_tree.Result());
        for (uint32_t e : _tree.Exceptions()) {
          _out += '^';
          Write(e);
        }
        break;
      case SignatureForm::kClassSignature:
        if (_tree.Superclass() == SignatureTree::kNoNode) break;
        Write(_tree.Superclass());
        for (uint32_t i : _tree.Interfaces()) Write(i);
        break;
    }
  }

  void Write(uint32_t i) {
    const SignatureNode& n = _tree.Node(i);
    switch (n.kind) {
      case SignatureNode::kBase: _out += static_cast<char>(n.tag); return;
      case SignatureNode::kClass: return Class(i);
      case SignatureNode::kInner: return;  // written by its class
      case SignatureNode::kTypeVariable:
        _out += 'T';
        _out += _tree.Name(i);
        _out += ';';
        return;
      // The component's node directly follows the array's, so no child lookup is needed.
      case SignatureNode::kArray: _out += '['; return Write(i + 1);
      case SignatureNode::kWildcard:
        _out += static_cast<char>(n.tag);
        if (n.size > 1) Write(i + 1);
        return;
      case SignatureNode::kTypeParameter: {
        // ":" before every bound, and one more before the first when the
        // class bound is absent.
        _out += _tree.Name(i);
        _out += ':';
        bool first = true;
        for (uint32_t bound : _tree.Children(i)) {
          // With the tag set, "T:La;:Lb;" gets its second ':' before the second bound. With the
          // tag at 0, "T::Lb;" gets it before the first.
          if (!first || !n.tag) _out += ':';
          first = false;
          Write(bound);
        }
        return;
      }
    }
  }

 private:
  void Arguments(uint32_t part) {
    const SignatureNodes arguments = _tree.TypeArguments(part);
    // Nothing is written for an empty list, since "<>" would not parse again.
    if (arguments.empty()) return;
    _out += '<';
    for (uint32_t a : arguments) Write(a);
    _out += '>';
  }

  void Class(uint32_t i) {
    _out += 'L';
    if (!_map) {
      _out += _tree.Name(i);
      Arguments(i);
      for (uint32_t inner : _tree.InnerParts(i)) {
        _out += '.';
        _out += _tree.Name(inner);
        Arguments(inner);
      }
      _out += ';';
      return;
    }
    std::string binary(_tree.Name(i));
    // Copied into a string of its own because `binary` grows below: a map that hands back a view
    // of its argument would otherwise leave this one dangling.
    std::string renamed(_map->Map(binary));
    _out += renamed;
    Arguments(i);
    for (uint32_t inner : _tree.InnerParts(i)) {
      // The map is asked about the inner class by its full binary name, so for "La/B.C;" it gets
      // "a/B" and then "a/B$C".
      binary += '$';
      binary += _tree.Name(inner);
      const std::string_view whole = _map->Map(binary);
      _out += '.';
      // If the new name still sits under the renamed outer class, exactly the rest is written:
      // "x/Y$Z$1" under "x/Y" gives "Z$1", keeping a '$' that belongs to the inner name.
      if (whole.size() > renamed.size() && whole.compare(0, renamed.size(), renamed) == 0 &&
          whole[renamed.size()] == '$') {
        _out += whole.substr(renamed.size() + 1);
      } else {
        // The mapped name does not extend the outer one, so its last '$' part stands in: "q/W$V"
        // gives "V".
        const size_t dollar = whole.rfind('$');
        _out += dollar == std::string_view::npos ? whole : whole.substr(dollar + 1);
      }
      // The next inner part is compared with this part's mapped name, not with the outermost one.
      renamed.assign(whole);
      Arguments(inner);
    }
    _out += ';';
  }

  const SignatureTree& _tree;
  ClassNameMap* _map;
  std::string& _out;
};

void AppendDotted(std::string_view name, std::string* out) {
  // Text already in `out` may hold slashes of its own, so only the appended part is changed.
  const size_t start = out->size();
  out->append(name);
  for (size_t k = start; k < out->size(); ++k)
    if ((*out)[k] == '/') (*out)[k] = '.';
}

void JavaArguments(const SignatureTree& tree, uint32_t part, std::string* out) {
  const SignatureNodes arguments = tree.TypeArguments(part);
  if (arguments.empty()) return;
  *out += '<';
  // AppendJavaList calls AppendJava for each argument, which comes back here for nested arguments;
  // the recursion ends because parsing bounded the depth.
  AppendJavaList(tree, arguments, ", ", out);
  *out += '>';
}

}  // namespace

void WriteSignature(const SignatureTree& tree, std::string* out) {
  Writer(tree, nullptr, out).Whole();
}

void WriteSignature(const SignatureTree& tree, ClassNameMap& map, std::string* out) {
  Writer(tree, &map, out).Whole();
}

void AppendBinaryName(const SignatureTree& tree, uint32_t node, std::string* out) {
  // An index past the last node appends nothing, as does a node that is neither a class nor an
  // inner part.
  if (node >= tree.NodeCount()) return;
  if (tree.Node(node).kind == SignatureNode::kClass) {
    out->append(tree.Name(node));
    return;
  }
  if (tree.Node(node).kind != SignatureNode::kInner) return;
  // An inner part is a child of its class, the nearest class before it
  // whose nodes reach past it.
  uint32_t c = node;
  // A class inside the type arguments also lies before the part but ends short of it. In
  // "La/B<Lc/D;>.C;" the part is node 2: node 1 reaches just to 2 and is passed over, node 0 with
  // size 3 reaches past it, and the result is "a/B$C".
  while (c-- > 0) {
    const SignatureNode& n = tree.Node(c);
    if (n.kind == SignatureNode::kClass && c + n.size > node) break;
  }
  out->append(tree.Name(c));
  for (uint32_t inner : tree.InnerParts(c)) {
    *out += '$';
    out->append(tree.Name(inner));
    // Stops at the part asked for: for the first inner part of "La/B.C.D;" the result is "a/B$C",
    // without D.
    if (inner == node) break;
  }
}

void AppendJava(const SignatureTree& tree, uint32_t node, std::string* out) {
  const SignatureNode& n = tree.Node(node);
  switch (n.kind) {
    case SignatureNode::kBase: *out += BaseTypeName(n.tag); return;
    case SignatureNode::kClass:
      AppendDotted(tree.Name(node), out);
      JavaArguments(tree, node, out);
      for (uint32_t inner : tree.InnerParts(node)) {
        *out += '.';
        AppendDotted(tree.Name(inner), out);
        JavaArguments(tree, inner, out);
      }
      return;
    // An inner part is written by the class that holds it, so asking for one directly appends
    // nothing.
    case SignatureNode::kInner: return;
    case SignatureNode::kTypeVariable: out->append(tree.Name(node)); return;
    case SignatureNode::kArray:
      // The component goes first and each array adds its brackets on the way back, so "[[I"
      // becomes "int[][]".
      AppendJava(tree, node + 1, out);
      *out += "[]";
      return;
    case SignatureNode::kWildcard:
      // Has to return before the general case, since an unbounded wildcard has no node after it
      // that belongs to it.
      if (n.tag == '*') {
        *out += '?';
        return;
      }
      *out += n.tag == '+' ? "? extends " : "? super ";
      AppendJava(tree, node + 1, out);
      return;
    case SignatureNode::kTypeParameter: {
      out->append(tree.Name(node));
      bool first = true;
      // The first bound gets "extends" whether it is a class or an interface, so the tag that the
      // signature writer needs plays no part here.
      for (uint32_t bound : tree.Children(node)) {
        *out += first ? " extends " : " & ";
        first = false;
        AppendJava(tree, bound, out);
      }
      return;
    }
  }
}

void AppendJavaList(const SignatureTree& tree, SignatureNodes types, std::string_view separator,
                    std::string* out) {
  bool first = true;
  for (uint32_t t : types) {
    if (!first) out->append(separator);
    first = false;
    AppendJava(tree, t, out);
  }
}

void AppendJavaTypeParameters(const SignatureTree& tree, std::string* out) {
  const SignatureNodes parameters = tree.TypeParameters();
  if (parameters.empty()) return;
  *out += '<';
  AppendJavaList(tree, parameters, ", ", out);
  *out += '>';
}

void AppendJavaMethod(const SignatureTree& tree, std::string_view name, std::string* out) {
  // Covers both a form without a result and a failed parse: `out` is left as it was.
  if (tree.Result() == SignatureTree::kNoNode) return;
  const size_t start = out->size();
  AppendJavaTypeParameters(tree, out);
  // The space is added only if type parameters were written, judged by growth because `out` may
  // already hold text. "<T:Ljava/lang/Object;>(TT;I)V" with the name "f" gives "<T extends
  // java.lang.Object> void f(T, int)".
  if (out->size() != start) *out += ' ';
  AppendJava(tree, tree.Result(), out);
  *out += ' ';
  out->append(name);
  *out += '(';
  AppendJavaList(tree, tree.Parameters(), ", ", out);
  *out += ')';
  if (!tree.Exceptions().empty()) {
    *out += " throws ";
    AppendJavaList(tree, tree.Exceptions(), ", ", out);
  }
}

}  // namespace zobr
