// SPDX-License-Identifier: Apache-2.0
#include "type_names.h"

#include "signatures.h"

namespace zobr::cli {

namespace {

// Parses `text` in the first form its kind allows that takes it, into the
// thread's tree, which keeps the block a long text needed for the next.
const SignatureTree* Parse(std::string_view text, TypeText kind) {
  // The tree returned is overwritten by the next Parse on the same thread. A callback that runs
  // while it is being walked must therefore not parse another text through these functions.
  thread_local SignatureTree tree;
  SignatureForm forms[5];
  int count = 0;
  const char first = text.empty() ? '\0' : text[0];
  switch (kind) {
    case TypeText::kDescriptor:
      forms[count++] =
          first == '(' ? SignatureForm::kMethodDescriptor : SignatureForm::kFieldDescriptor;
      break;
    case TypeText::kSignature:
      // A '<' can open the signature of a generic method or of a generic class, so both forms are
      // tried; a '(' leaves only the method.
      if (first == '(' || first == '<') forms[count++] = SignatureForm::kMethodSignature;
      if (first != '(') {
        forms[count++] = SignatureForm::kFieldSignature;
        forms[count++] = SignatureForm::kClassSignature;
      }
      break;
    case TypeText::kAny:
      for (SignatureForm form : {SignatureForm::kFieldDescriptor, SignatureForm::kMethodDescriptor,
                                 SignatureForm::kFieldSignature, SignatureForm::kMethodSignature,
                                 SignatureForm::kClassSignature})
        forms[count++] = form;
      break;
  }
  for (int i = 0; i < count; ++i)
    if (tree.Parse(text, forms[i]) == kParseOk) return &tree;
  return nullptr;
}

class Mapping : public ClassNameMap {
 public:
  explicit Mapping(const RenameFn& map) : _map(map) {}
  std::string_view Map(std::string_view name) override {
    // A name mapped to itself does not count as a change.
    if (!_map(name, &_renamed) || _renamed == name) return name;
    changed = true;
    // The view points into the one buffer this object reuses, so the next renamed name overwrites
    // it.
    return _renamed;
  }
  bool changed = false;

 private:
  const RenameFn& _map;
  std::string _renamed;
};

}  // namespace

bool RewriteTypeNames(std::string_view text, TypeText kind, const RenameFn& map, std::string* out,
                      bool* changed) {
  *changed = false;
  const SignatureTree* tree = Parse(text, kind);
  if (!tree) return false;
  if (out) {
    Mapping mapping(map);
    out->clear();
    WriteSignature(*tree, mapping, out);
    *changed = mapping.changed;
    return true;
  }
  // Only whether a name would be renamed: no text is made.
  std::string name, renamed;
  bool any = false;
  // The visitor cannot end the walk, so once a renamed name is found the remaining visits return
  // at once.
  ForEachClassName(*tree, [&](uint32_t node, uint32_t) {
    if (any) return;
    name.clear();
    AppendBinaryName(*tree, node, &name);
    any = map(name, &renamed) && renamed != name;
  });
  *changed = any;
  return true;
}

bool TypeNamesIn(std::string_view text, TypeText kind, std::vector<std::string>* names) {
  const SignatureTree* tree = Parse(text, kind);
  if (!tree) return false;
  ForEachClassName(*tree, [&](uint32_t node, uint32_t) {
    // The name is built in place at the end of the list. Earlier entries stay, and a class named
    // twice is listed twice.
    names->emplace_back();
    AppendBinaryName(*tree, node, &names->back());
  });
  return true;
}

}  // namespace zobr::cli
