// SPDX-License-Identifier: Apache-2.0
#include "decode_trace.h"

#include "annotations.h"
#include "class_attributes.h"
#include "decode.h"
#include "member_attributes.h"
#include "module_attributes.h"
#include "stack_map.h"

using namespace zobr;

namespace {

// Turns one attribute body into a line of words by running the matching decode view over it.
// TraceBody chooses the view by the reader kind in the attribute's row, and the view advances the
// caller's cursor as entries are asked for. Words are appended as entries arrive, so a walk that
// stops early keeps what came before. Annotation values arrive through visitor callbacks instead,
// which write to the same Out.
std::string N(uint32_t v) { return std::to_string(v); }

// Joins words with single spaces, with none before the first.
class Out {
 public:
  Out& operator<<(const std::string& word) {
    if (!text.empty()) text += ' ';
    text += word;
    return *this;
  }
  std::string text;
};

// Writes annotations as nested brackets. Type 5 with one pair, named 6 and holding int constant 7,
// gives "@5(1 6= I7 )". It keeps a reference to the Out, which must outlive it.
class ElementTrace : public ElementVisitor {
 public:
  explicit ElementTrace(Out& out) : _out(out) {}
  void BeginAnnotation(const AnnotationHeader& h) override {
    _out << "@" + N(h.type_index) + "(" + N(h.num_element_value_pairs);
  }
  void Pair(uint16_t name, uint32_t) override { _out << N(name) + "="; }
  void EndAnnotation() override { _out << ")"; }
  void Value(const ElementValue& v) override {
    const std::string tag(1, static_cast<char>(v.tag));
    switch (v.tag) {
      case 'e': _out << tag + N(v.type_name_index) + "." + N(v.const_name_index); break;
      case 'c': _out << tag + N(v.class_info_index); break;
      // A nested annotation or an array writes only its opening here; its contents and closing
      // bracket come from later callbacks. An array of two ints reads "[2 I7 I8 ]".
      case '@': _out << tag; break;
      case '[': _out << "[" + N(v.num_values); break;
      default:
        // An unknown tag is written as a number, since its byte may not be printable.
        if (IsElementTag(v.tag))
          _out << tag + N(v.const_value_index);
        else
          _out << "bad-tag:" + N(v.tag);
    }
  }
  void EndArray() override { _out << "]"; }

 private:
  Out& _out;
};

// Only object and uninitialized types carry an operand, a pool index or a pc; the others are just
// their tag, as in "t1".
std::string Type(const VerificationType& t) {
  if (t.tag == kItemObject) return "obj" + N(t.cpool_index);
  if (t.tag == kItemUninitialized) return "new" + N(t.pc);
  return "t" + N(t.tag);
}

void IndexList(IndexListView& list, Out& out) {
  // The stated count goes out before any entry, so a list cut short shows fewer "idx:" words than
  // its "n:" promises.
  out << "n:" + N(list.Count());
  uint16_t index;
  while (list.Next(&index)) out << "idx:" + N(index);
}

// Lists name index and length only; the nested bodies are not decoded.
void Nested(AttributeListView& list, Out& out) {
  out << "attrs:" + N(list.Count());
  RawAttribute a;
  while (list.Next(&a)) out << "attr:" + N(a.name_index) + "/" + N(a.length);
}

}  // namespace

std::string TraceBody(AttributeId id, detail::ByteCursor& in) {
  Out out;
  switch (AttributeRowOf(id).reader) {
    case AttributeReader::kNone:
    case AttributeReader::kBytes: {
      const uint8_t* bytes;
      uint32_t length;
      ReadBytesAttribute(in, &bytes, &length);
      out << "bytes:" + N(length);
      break;
    }
    case AttributeReader::kEmpty: break;
    case AttributeReader::kIndex:
    case AttributeReader::kFlags: {
      const uint16_t v = in.ReadU2();
      // Without this check a body too short for the index would still write an "idx:" word.
      if (in.Ok()) out << "idx:" + N(v);
      break;
    }
    case AttributeReader::kIndexList: {
      IndexListView list(in);
      IndexList(list, out);
      break;
    }
    case AttributeReader::kCode: {
      CodeView code(in);
      // The view reads the limits when constructed, so if that fails there are no numbers to
      // write. The break leaves only the switch, and FinishBody still runs.
      if (!in.Ok()) break;
      out << "code:" + N(code.max_stack) + "/" + N(code.max_locals) + "/" + N(code.code_length);
      ExceptionTableEntry h;
      while (code.NextHandler(&h))
        out << "h:" + N(h.start_pc) + "-" + N(h.end_pc) + ">" + N(h.handler_pc) + "/" +
                   N(h.catch_type);
      // The attributes lie behind the exception table, so they can be read only once every handler
      // has been.
      if (in.Ok()) Nested(code.Attributes(), out);
      break;
    }
    case AttributeReader::kLineNumbers: {
      LineNumberView lines(in);
      LineNumber l;
      while (lines.Next(&l)) out << N(l.start_pc) + ":" + N(l.line_number);
      break;
    }
    case AttributeReader::kLocalVariables: {
      LocalVariableView locals(in);
      LocalVariable l;
      while (locals.Next(&l))
        out << "lv:" + N(l.start_pc) + "+" + N(l.length) + "/" + N(l.name_index) + "/" +
                   N(l.descriptor_index) + "@" + N(l.index);
      break;
    }
    case AttributeReader::kInnerClasses: {
      InnerClassesView classes(in);
      InnerClass c;
      while (classes.Next(&c))
        out << "ic:" + N(c.inner_class_info_index) + "/" + N(c.outer_class_info_index) + "/" +
                   N(c.inner_name_index) + "/" + N(c.inner_class_access_flags);
      break;
    }
    case AttributeReader::kEnclosingMethod: {
      EnclosingMethod m;
      ReadEnclosingMethod(in, &m);
      out << "em:" + N(m.class_index) + "." + N(m.method_index);
      break;
    }
    case AttributeReader::kBootstrapMethods: {
      BootstrapMethodsView methods(in);
      BootstrapMethod m;
      // A method's arguments lie between it and the next method, so the inner loop drains them
      // before Next is called again.
      while (methods.Next(&m)) {
        out << "bsm:" + N(m.bootstrap_method_ref) + "/" + N(m.num_bootstrap_arguments);
        uint16_t a;
        while (methods.NextArgument(&a)) out << "arg:" + N(a);
      }
      break;
    }
    case AttributeReader::kMethodParameters: {
      MethodParametersView parameters(in);
      MethodParameter p;
      while (parameters.Next(&p)) out << "p:" + N(p.name_index) + "/" + N(p.access_flags);
      break;
    }
    case AttributeReader::kStackMapTable: {
      StackMapView frames(in);
      StackMapFrame f;
      while (frames.Next(&f)) {
        out << "frame:" + N(f.frame_type) + "/" + N(f.offset_delta);
        VerificationType t;
        // "L[" is two characters long, so a longer string already holds a type and needs a comma
        // first: "L[t1,obj7]".
        std::string locals = "L[";
        while (frames.NextLocal(&t)) locals += (locals.size() > 2 ? "," : "") + Type(t);
        out << locals + "]";
        uint16_t count;
        // The stack follows the locals in a frame. If it can't be started, the walk ends with this
        // frame's locals already written.
        if (!frames.BeginStack(&count)) break;
        std::string stack = "S[";
        while (frames.NextStack(&t)) stack += (stack.size() > 2 ? "," : "") + Type(t);
        out << stack + "]";
      }
      break;
    }
    case AttributeReader::kAnnotations: {
      ElementTrace trace(out);
      AnnotationsView annotations(in);
      // The loop body is empty because the visitor writes the words during Next.
      while (annotations.Next(trace)) {
      }
      break;
    }
    case AttributeReader::kParameterAnnotations: {
      ElementTrace trace(out);
      ParameterAnnotationsView parameters(in);
      uint16_t count;
      while (parameters.NextParameter(&count)) {
        out << "param:" + N(count);
        while (parameters.NextAnnotation(trace)) {
        }
      }
      break;
    }
    case AttributeReader::kTypeAnnotations: {
      ElementTrace trace(out);
      TypeAnnotationsView annotations(in);
      TypeAnnotation t;
      // Next delivers the target and path; Walk must then consume the annotation itself before the
      // following Next. A local variable target reads like "target:64{0,4,1}/path", with a
      // ":kind.index" added for each path step.
      while (annotations.Next(&t)) {
        std::string target = "target:" + N(t.target_type);
        for (uint32_t i = 0; i < t.table_length; ++i) {
          const LocalVarTarget v = t.LocalVar(i);
          target += "{" + N(v.start_pc) + "," + N(v.length) + "," + N(v.index) + "}";
        }
        target += "/path";
        for (uint32_t i = 0; i < t.path_length; ++i) {
          const TypePathStep s = t.PathStep(i);
          target += ":" + N(s.type_path_kind) + "." + N(s.type_argument_index);
        }
        out << target;
        if (!annotations.Walk(trace)) break;
      }
      break;
    }
    case AttributeReader::kElementValue: {
      ElementTrace trace(out);
      WalkElementValue(in, trace);
      break;
    }
    case AttributeReader::kRecord: {
      RecordView record(in);
      RecordComponent c;
      // Each component's attributes are listed before the next component is asked for, as they lie
      // between the two.
      while (record.Next(&c)) {
        out << "rc:" + N(c.name_index) + "/" + N(c.descriptor_index);
        Nested(record.Attributes(), out);
      }
      break;
    }
    case AttributeReader::kModule: {
      ModuleView module(in);
      if (!in.Ok()) break;
      out << "mod:" + N(module.header.module_name_index) + "/" + N(module.header.module_flags) +
                 "/" + N(module.header.module_version_index);
      // Indexed by the section number, which starts at 1, so slot 0 is only a filler.
      static const char* const kNames[] = {"", "requires", "exports", "opens", "uses", "provides"};
      // Sections are opened in the order the body stores them. The three loops below run for each
      // section and rely on the view to deliver only entries of the open one.
      for (int s = 1; s <= 5; ++s) {
        uint16_t count;
        if (!module.Begin(static_cast<ModuleSection>(s), &count)) break;
        out << std::string(kNames[s]) + ":" + N(count);
        ModuleRequires r;
        while (module.NextRequires(&r))
          out << N(r.requires_index) + "/" + N(r.requires_flags) + "/" +
                     N(r.requires_version_index);
        ModuleTargets t;
        while (module.NextTargets(&t)) {
          // An entry with index 12, no flags and two targets reads "12/0>2 to:5 to:6".
          out << N(t.index) + "/" + N(t.flags) + ">" + N(t.count);
          uint16_t target;
          while (module.NextTarget(&target)) out << "to:" + N(target);
        }
        uint16_t uses;
        while (module.NextUses(&uses)) out << N(uses);
      }
      break;
    }
    case AttributeReader::kModuleHashes: {
      ModuleHashesView hashes(in);
      out << "alg:" + N(hashes.algorithm_index) + " n:" + N(hashes.Count());
      ModuleHash h;
      while (hashes.Next(&h)) out << "hash:" + N(h.module_name_index) + "/" + N(h.hash_length);
      break;
    }
  }
  // Every case ends here, including those that broke off early, so the cursor's final status
  // always comes from after this call.
  FinishBody(in);
  return out.text;
}
