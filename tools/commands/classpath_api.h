// SPDX-License-Identifier: Apache-2.0
// What a class refers to in the Java SE API, judged against one release of
// it as recorded in a JDK's ct.sym: the references the release does not
// have, and those it deprecates for removal.
//
// A reference is every CONSTANT_Class, Fieldref, Methodref and
// InterfaceMethodref (MethodHandle constants name one of these), every
// class in the descriptors of those, of MethodType and (Invoke)Dynamic
// constants and of the class's own fields and methods, the supertypes, and
// the JDK methods the class's own methods override. A member is looked up
// as the JVM resolves it, through the release's own class hierarchy; one
// the class reaches through itself (this.m() on an inherited method) is
// looked up through its supertypes. A class the release lacks counts only
// when it belongs to the JDK: its package is one of the release's, or some
// release has the class.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "classfile.h"
#include "ctsym.h"

namespace zobr::cli {

struct ApiFinding {
  enum Kind { kMissing, kRemoval };
  Kind kind = kMissing;
  // How the class uses it: "extends", "implements", "overrides", "signature"
  // (a type of its own field or method), "reference" (a pool constant).
  const char* use = "reference";
  // java/util/List, java/lang/String.isBlank()Z, java/lang/System.out:Ljava/io/PrintStream;
  std::string reference;
  // For a member the class reaches through itself: the JDK class where the
  // look-up went on (its superclass), else empty.
  std::string through;
  int since = 0;  // kMissing: the first later release that has it; 0 none
  int last = 0;   // kMissing: the last earlier release that had it; 0 none
  // A class the release lacks may come from the class path instead: the
  // finding holds only when no root has a class of this name.
  std::string unlessDefined;
};

// What the check reads of a class: its name, supertypes and members, and
// the pool constants that name other classes and members, in pool order.
// The texts are views of the parsed class's pool, or of the object's own
// copy of them once Keep has made one, so that a check can wait for the
// API without the parsed class.
struct ClassRefs {
  struct Member {
    std::string_view name, descriptor;
    uint16_t access_flags = 0;
    bool isField = false;
    uint32_t descriptorIndex = 0;  // of the pool
  };
  struct Constant {
    uint32_t tag = 0;        // a CONSTANT_Class, MethodType, (Invoke)Dynamic or *ref
    std::string_view owner;  // a Class's name, a reference's class
    std::string_view name;   // a reference's member
    std::string_view descriptor;
    uint32_t descriptorIndex = 0;  // of the pool; 0 for a Class
  };
  std::string_view thisName, superName;
  std::vector<std::string_view> interfaces;
  uint16_t access_flags = 0;
  uint32_t poolCount = 0;
  std::vector<Member> members;
  std::vector<Constant> constants;

  // Views of `cf`'s texts, valid while it lives; what was read before goes.
  void Read(const ClassFile& cf);
  // A copy whose texts are its own, in one block.
  ClassRefs Kept() const;
  // The bytes Keep holds (or would).
  size_t TextBytes() const;

 private:
  void Keep();
  std::shared_ptr<char[]> _texts;
};

class ApiChecker {
 public:
  // `sym` holds `release`; its classes are read as they are asked for (Load
  // them first for speed).
  ApiChecker(CtSym* sym, int release);
  // Appends the findings for one class, each reference once, in the order
  // the class holds them. Safe on several threads at once.
  void Check(const ClassRefs& refs, std::vector<ApiFinding>* out) const;
  int Release() const { return _release; }

 private:
  struct History {
    int since = 0;
    int last = 0;
  };
  // The releases nearest to this one that have a member, found by asking
  // each; remembered per reference, as many classes make the same one.
  History MemberHistory(const std::string& key, const ApiClass* self, std::string_view owner,
                        int tag, std::string_view name, std::string_view descriptor) const;

  CtSym* _sym;
  int _release;
  const ApiRelease* _api;
  mutable std::mutex _mutex;
  mutable std::unordered_map<std::string, History> _histories;
};

}  // namespace zobr::cli
