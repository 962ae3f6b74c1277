// SPDX-License-Identifier: Apache-2.0
// The Java notation of descriptors and generic signatures as zobr dump
// made it before the decode layer had signature trees: a parser of its own
// over the escaped text. Kept for the tests as an oracle of what the
// listing shows, independent of the trees it is now made from.
#pragma once

#include <string>
#include <vector>

namespace signature_oracle {

struct JavaClassSignature {
  std::string typeParameters;  // "<K extends java.lang.Number, V>" or empty
  std::string superclass;
  std::vector<std::string> interfaces;
};

struct JavaMethodSignature {
  std::string typeParameters;
  std::vector<std::string> parameters;
  std::string result;
  std::vector<std::string> exceptions;  // empty when the signature names none
};

// Each is false when the text is not one well-formed signature of its kind.
bool ParseClassSignature(const std::string& signature, JavaClassSignature* out);
bool ParseMethodSignature(const std::string& signature, JavaMethodSignature* out);
bool ParseFieldSignature(const std::string& signature, std::string* out);

// The Java form of a field descriptor ("java.lang.String[]"); false when it
// is no single well-formed field type.
bool JavaFieldType(const std::string& descriptor, std::string* out);
// The parameter list and return type of a method descriptor: params gets
// "int, java.lang.String[]", result "void". False when malformed.
bool JavaMethodType(const std::string& descriptor, std::string* params, std::string* result);

}  // namespace signature_oracle
