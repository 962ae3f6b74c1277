// The Code attribute: bytecode, handlers and nested attributes, read from
// and built into its wire form.
#include <gtest/gtest.h>

#include <vector>

#include "attribute_helpers.h"
#include "attributes.h"
#include "classfile.h"
#include "counting_alloc.h"

namespace {

class CodeMemory : public CountingTest {};

TEST_F(CodeMemory, BuildNeverCopiesFromAMissingCodeBlock) {
  {
    ClassFile cf(45, 3);
    Count(cf);
    Held<CF::Code> code(kAttrCode, cf);
    code->code_length = 3;  // a length without its block
    code->Build();
    EXPECT_EQ(code->built, nullptr);
    EXPECT_EQ(code->builtLength, 0u);
    code->code_length = 0;
    EXPECT_EQ(code->Size(), 18u);
  }
}

}  // namespace
