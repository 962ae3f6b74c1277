// SPDX-License-Identifier: Apache-2.0
// The Java notation of the library's signature trees against the one the
// dump showed before them (the oracle of signature_oracle.h), for the
// tests that hold them equal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "java_text.h"
#include "signature_oracle.h"
#include "signatures.h"

namespace signature_rendering {

inline std::string Escaped(std::string_view raw) {
  return zobr::EscapeText(reinterpret_cast<const uint8_t*>(raw.data()),
                               static_cast<uint32_t>(raw.size()));
}

inline std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

// The pieces of a declaration the dump takes from a descriptor or
// signature, or "refused", as one text: the oracle's functions on the
// escaped text, or the tree parsed under the listing's rules from the raw
// bytes and escaped after rendering.
inline std::string Today(std::string_view raw, zobr::SignatureForm form) {
  using namespace signature_oracle;
  const std::string text = Escaped(raw);
  std::string out, params, result;
  switch (form) {
    case zobr::SignatureForm::kFieldDescriptor: return JavaFieldType(text, &out) ? out : "refused";
    case zobr::SignatureForm::kMethodDescriptor:
      return JavaMethodType(text, &params, &result) ? params + " | " + result : "refused";
    case zobr::SignatureForm::kFieldSignature:
      return ParseFieldSignature(text, &out) ? out : "refused";
    case zobr::SignatureForm::kClassSignature: {
      JavaClassSignature c;
      if (!ParseClassSignature(text, &c)) return "refused";
      return c.typeParameters + " | " + c.superclass + " | " + Joined(c.interfaces, ", ");
    }
    case zobr::SignatureForm::kMethodSignature: {
      JavaMethodSignature m;
      if (!ParseMethodSignature(text, &m)) return "refused";
      return m.typeParameters + " | " + Joined(m.parameters, ", ") + " | " + m.result + " | " +
             Joined(m.exceptions, ", ");
    }
  }
  return "";
}

inline std::string Library(std::string_view raw, zobr::SignatureForm form,
                           zobr::SignatureTree* tree) {
  using namespace zobr;
  if (tree->Parse(raw, form, SignatureRules::kListing) != kParseOk) return "refused";
  std::string out;
  const std::string bar = " | ";
  switch (form) {
    case SignatureForm::kFieldDescriptor:
    case SignatureForm::kFieldSignature: AppendJava(*tree, tree->Type(), &out); break;
    case SignatureForm::kMethodDescriptor:
      AppendJavaList(*tree, tree->Parameters(), ", ", &out);
      out += bar;
      AppendJava(*tree, tree->Result(), &out);
      break;
    case SignatureForm::kClassSignature:
      AppendJavaTypeParameters(*tree, &out);
      out += bar;
      AppendJava(*tree, tree->Superclass(), &out);
      out += bar;
      AppendJavaList(*tree, tree->Interfaces(), ", ", &out);
      break;
    case SignatureForm::kMethodSignature:
      AppendJavaTypeParameters(*tree, &out);
      out += bar;
      AppendJavaList(*tree, tree->Parameters(), ", ", &out);
      out += bar;
      AppendJava(*tree, tree->Result(), &out);
      out += bar;
      AppendJavaList(*tree, tree->Exceptions(), ", ", &out);
      break;
  }
  return Escaped(out);
}

}  // namespace signature_rendering
