// SPDX-License-Identifier: Apache-2.0
// Builds a small class from nothing and writes it to DIR/Hello.class:
//
//   public class Hello {
//     static final String GREETING = "Hello, world! (a class written by zobr)";
//     public Hello() { super(); }
//     public static void main(String[] args) { System.out.println(GREETING); }
//   }
//
// Version 45.3 needs no StackMapTable, so the code below is all a method
// holds. Run it with `java -cp DIR Hello`.
//
//   usage: zobr_hello [DIR]
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "attributes.h"
#include "classfile.h"
#include "members.h"
#include "writer.h"

using namespace zobr;

namespace {

const char kGreeting[] = "Hello, world! (a class written by zobr)";

// Every operation below returns null only when memory runs out; an example
// has no better answer than to stop.
[[noreturn]] void OutOfMemory(const char* what) {
  std::fprintf(stderr, "zobr_hello: %s: out of memory\n", what);
  std::exit(1);
}

template <typename T>
T* Need(T* result, const char* what) {
  if (!result) OutOfMemory(what);
  return result;
}

void Check(bool ok, const char* what) {
  if (!ok) OutOfMemory(what);
}

uint16_t Index(const CPEntry* entry) { return static_cast<uint16_t>(entry->index); }

uint16_t Utf8(ClassFile& cf, const char* text) { return Index(Need(cf.AddUtf8(text), text)); }

uint16_t Class(ClassFile& cf, const char* name) {
  return Index(Need(cf.AddClass(Utf8(cf, name)), name));
}

uint16_t NameAndType(ClassFile& cf, const char* name, const char* descriptor) {
  return Index(Need(cf.AddNameAndType(Utf8(cf, name), Utf8(cf, descriptor)), name));
}

uint16_t Fieldref(ClassFile& cf, const char* owner, const char* name, const char* descriptor) {
  return Index(Need(cf.AddFieldref(Class(cf, owner), NameAndType(cf, name, descriptor)), name));
}

uint16_t Methodref(ClassFile& cf, const char* owner, const char* name, const char* descriptor) {
  return Index(Need(cf.AddMethodref(Class(cf, owner), NameAndType(cf, name, descriptor)), name));
}

// An instruction with a constant-pool index behind its opcode.
struct Instruction {
  uint8_t bytes[3];
  uint16_t count;
};

Instruction WithIndex(uint8_t opcode, uint16_t index) {
  return {{opcode, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)}, 3};
}

Instruction Plain(uint8_t opcode) { return {{opcode, 0, 0}, 1}; }

enum : uint8_t {
  kAload0 = 0x2a,
  kReturn = 0xb1,
  kGetstatic = 0xb2,
  kInvokevirtual = 0xb6,
  kInvokespecial = 0xb7,
};

void AddMethod(ClassFile& cf, uint16_t flags, const char* name, const char* descriptor,
               uint16_t maxStack, uint16_t maxLocals, std::initializer_list<Instruction> code) {
  MethodInfo* method = Need(cf.NewMethod(), name);
  Check(method->Set(flags, name, descriptor), name);
  auto* body = static_cast<CF::Code*>(Need(method->NewAttribute(kAttrCode), "Code"));
  body->max_stack = maxStack;
  body->max_locals = maxLocals;
  for (const Instruction& instruction : code)
    Check(body->AppendCode(instruction.bytes, instruction.count), "code");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: zobr_hello [DIR]\n");
    return 2;
  }
  const std::string dir = argc == 2 ? argv[1] : ".";

  ClassFile cf(45, 3);
  cf.access_flags = 0x21;  // ACC_PUBLIC | ACC_SUPER
  cf.this_class = Class(cf, "Hello");
  cf.super_class = Class(cf, "java/lang/Object");

  FieldInfo* field = Need(cf.NewField(), "GREETING");
  Check(field->Set(0x18, "GREETING", "Ljava/lang/String;"), "GREETING");
  auto* value =
      static_cast<CF::ConstantValue*>(Need(field->NewAttribute(kAttrConstantValue), "value"));
  // ConstantValue::Set takes numbers; a String constant is interned here.
  value->constantvalue_index = Index(Need(cf.AddString(Utf8(cf, kGreeting)), "greeting"));

  AddMethod(cf, 0x0001, "<init>", "()V", 1, 1,
            {Plain(kAload0),
             WithIndex(kInvokespecial, Methodref(cf, "java/lang/Object", "<init>", "()V")),
             Plain(kReturn)});
  AddMethod(
      cf, 0x0009, "main", "([Ljava/lang/String;)V", 2, 1,
      {WithIndex(kGetstatic, Fieldref(cf, "java/lang/System", "out", "Ljava/io/PrintStream;")),
       WithIndex(kGetstatic, Fieldref(cf, "Hello", "GREETING", "Ljava/lang/String;")),
       WithIndex(kInvokevirtual,
                 Methodref(cf, "java/io/PrintStream", "println", "(Ljava/lang/String;)V")),
       Plain(kReturn)});

  auto* source = static_cast<CF::SourceFile*>(Need(cf.NewAttribute(kAttrSourceFile), "source"));
  Check(source->Set("Hello.java"), "Hello.java");

  uint8_t* bytes;
  uint32_t size;
  const int status = WriteClassFile(cf, &bytes, &size);
  if (status != kWriteOk) {
    std::fprintf(stderr, "zobr_hello: cannot write the class: %s\n", WriteStatusText(status));
    return 1;
  }
  const std::string path = dir + "/Hello.class";
  FILE* out = std::fopen(path.c_str(), "wb");
  const bool written = out && std::fwrite(bytes, 1, size, out) == size;
  const bool closed = out && std::fclose(out) == 0;
  cf.Release(bytes);
  if (!written || !closed) {
    std::perror(("zobr_hello: " + path).c_str());
    return 1;
  }
  std::printf("wrote %s (%u bytes)\n", path.c_str(), size);
  return 0;
}
