// SPDX-License-Identifier: Apache-2.0
// The blocks a class file takes for itself, inside the region whose run it
// owns (h/region.h, Runs): the model's operations that allocate much for a
// class (Parse, building the index, the find-or-adds, WriteClassFile) run
// inside a ClassScope, so their blocks go with the run. A block taken
// outside one is a stranger's to the run, which costs only speed: the class
// then releases its blocks one by one at its end.
#pragma once

#include "classfile.h"
#include "region.h"

namespace zobr::detail {

class ClassScope {
 public:
  explicit ClassScope(ClassFile& cf) : _serving(cf.RunRegionHere(), &cf) {}

 private:
  Region::Serving _serving;
};

}  // namespace zobr::detail
