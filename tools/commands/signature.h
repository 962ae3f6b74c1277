// SPDX-License-Identifier: Apache-2.0
// Generic signatures (the Signature attribute's text) in Java's notation,
// as javap shows them in declarations: "<T extends java.lang.Comparable<?
// super T>> T max(java.util.List<? extends T>)".
#pragma once

#include <string>
#include <vector>

namespace zobr::cli {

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

}  // namespace zobr::cli
