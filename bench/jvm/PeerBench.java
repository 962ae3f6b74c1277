// SPDX-License-Identifier: Apache-2.0
// PeerBench: the JVM's own class-file libraries on the classes that
// zobr_corpus_bench reads, so that the two can be compared in one run.
//
//   java -cp ASM_JARS:DIR PeerBench [--passes N] [--warmup N] [--names [--threads N]] PATH...
//
// Each PATH is a class file or a directory searched for *.class files; the
// files are sorted by path as bytes, as the corpus benchmark sorts them, and
// loaded into memory once. Rows:
//   (i)   ASM ClassReader -> ClassNode, accept with flags 0: the whole tree
//   (ii)  ASM ClassReader -> ClassWriter(reader, 0) -> toByteArray; and,
//         beneath it, the same with a writer that copies nothing
//         (ClassWriter(0)), and the tree of (i) written by ClassWriter(0)
//   (iii) java.lang.classfile: parse, then walk every constant, element,
//         member, attribute and code element, so that nothing is left for
//         the library's laziness to skip
//   (iv)  this_class's name through ASM's ClassReader, the file read from
//         disk (page cache) by Files.readAllBytes; and the same from memory
// With --names only the rows (iv), on N threads (default 1) that take the
// files in chunks of 64, as scripts/bench-name.sh sets them beside
// `zobr name -j N`.
// Every time is the median of N passes (default 5), taken after W warm-up
// passes (default 3) of every row, so that the compiler has done its work;
// the rows take their passes in turn, as the corpus benchmark's do.
import java.io.IOException;
import java.lang.classfile.AccessFlags;
import java.lang.classfile.Annotation;
import java.lang.classfile.AnnotationElement;
import java.lang.classfile.AnnotationValue;
import java.lang.classfile.Attribute;
import java.lang.classfile.BootstrapMethodEntry;
import java.lang.classfile.ClassElement;
import java.lang.classfile.ClassFile;
import java.lang.classfile.ClassFileVersion;
import java.lang.classfile.ClassModel;
import java.lang.classfile.CodeElement;
import java.lang.classfile.FieldElement;
import java.lang.classfile.FieldModel;
import java.lang.classfile.Instruction;
import java.lang.classfile.Interfaces;
import java.lang.classfile.MethodElement;
import java.lang.classfile.MethodModel;
import java.lang.classfile.Superclass;
import java.lang.classfile.TypeAnnotation;
import java.lang.classfile.attribute.*;
import java.lang.classfile.constantpool.*;
import java.lang.classfile.instruction.*;
import java.lang.management.GarbageCollectorMXBean;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.IntToLongFunction;
import java.util.stream.Stream;
import org.objectweb.asm.ClassReader;
import org.objectweb.asm.ClassWriter;
import org.objectweb.asm.tree.ClassNode;

public final class PeerBench {
  // Everything each row reads ends up here, so that no work can be dropped
  // as unused; printed at the end.
  static long sink;

  interface Row {
    // Runs over every class once; returns how many went through.
    int pass();
  }

  static List<Path> files = new ArrayList<>();
  static byte[][] classes;

  public static void main(String[] args) throws IOException {
    int passes = 5;
    int warmup = 3;
    List<String> inputs = new ArrayList<>();
    for (int i = 0; i < args.length; ++i) {
      if (args[i].equals("--passes") && i + 1 < args.length) {
        passes = Math.max(1, Integer.parseInt(args[++i]));
      } else if (args[i].equals("--warmup") && i + 1 < args.length) {
        warmup = Math.max(0, Integer.parseInt(args[++i]));
      } else if (args[i].equals("--threads") && i + 1 < args.length) {
        threads = Math.max(1, Integer.parseInt(args[++i]));
      } else if (args[i].equals("--names")) {
        namesOnly = true;
      } else if (args[i].equals("-h") || args[i].equals("--help")) {
        System.out.println(
            "usage: PeerBench [--passes N] [--warmup N] [--names [--threads N]] PATH...");
        return;
      } else {
        inputs.add(args[i]);
      }
    }
    if (inputs.isEmpty()) {
      System.err.println(
          "usage: PeerBench [--passes N] [--warmup N] [--names [--threads N]] PATH...");
      System.exit(2);
    }
    collect(inputs);
    if (files.isEmpty()) {
      System.err.println("PeerBench: no class files");
      System.exit(2);
    }
    classes = new byte[files.size()][];
    long bytes = 0;
    for (int i = 0; i < classes.length; ++i) {
      classes[i] = Files.readAllBytes(files.get(i));
      bytes += classes[i].length;
    }

    String[] labels = {
      "(i)   ASM ClassReader -> ClassNode",
      "(ii)  ASM ClassReader -> ClassWriter",
      "      ClassWriter(0), nothing copied",
      "      ClassNode of (i) -> ClassWriter(0)",
      "(iii) class-file API, walked whole",
      "(iv)  this_class name (ASM), from disk",
      "      the same, from memory",
    };
    Row[] rows = {
      PeerBench::asmTree,
      PeerBench::asmReadWrite,
      PeerBench::asmReadWriteNoCopy,
      PeerBench::asmTreeWrite,
      PeerBench::classFileApi,
      () -> onThreads(PeerBench::nameFromDisk),
      () -> onThreads(PeerBench::nameFromMemory),
    };
    if (namesOnly) {
      String on = threads == 1 ? ", 1 thread" : ", " + threads + " threads";
      labels = new String[] {labels[5] + on, labels[6]};
      rows = new Row[] {rows[5], rows[6]};
    }
    int[] ok = new int[rows.length];
    for (int pass = 0; pass < warmup; ++pass) for (Row row : rows) row.pass();
    double[][] times = new double[rows.length][passes];
    for (int pass = 0; pass < passes; ++pass) {
      for (int r = 0; r < rows.length; ++r) {
        // Each pass starts from the same heap: the garbage of the one
        // before is not collected on its time.
        System.gc();
        long start = System.nanoTime();
        ok[r] = rows[r].pass();
        times[r][pass] = (System.nanoTime() - start) * 1e-9;
      }
    }

    int n = classes.length;
    System.out.printf(
        "JVM peer benchmark: %d class files, %.1f MB (%.0f bytes per class on average)%n",
        n, bytes / 1e6, (double) bytes / n);
    System.out.printf("medians of %d passes after %d warm-up passes of every row%n", passes, warmup);
    List<String> gcs = new ArrayList<>();
    for (GarbageCollectorMXBean gc : ManagementFactory.getGarbageCollectorMXBeans())
      gcs.add(gc.getName());
    System.out.printf(
        "jvm: %s %s, %d processors available, max heap %d MB, collectors: %s%n%n",
        System.getProperty("java.vm.name"), System.getProperty("java.vm.version"),
        Runtime.getRuntime().availableProcessors(), Runtime.getRuntime().maxMemory() >> 20,
        String.join(", ", gcs));
    System.out.printf("  %-44s %9s %8s %8s %7s%n", "", "files/s", "MB/s", "ns/file", "ok");
    for (int r = 0; r < rows.length; ++r) {
      double t = median(times[r]);
      System.out.printf(
          "  %-44s %9.0f %8.1f %8.0f %7d%n", labels[r], n / t, bytes / t / 1e6, t / n * 1e9, ok[r]);
    }
    System.out.printf("%n  (checksum of what was read: %d)%n", sink);
    if (pool != null) pool.shutdown();
  }

  static int threads = 1;
  static boolean namesOnly = false;
  static ExecutorService pool;

  // Runs `one` on every class, on `threads` threads that take the next 64
  // classes as they finish; `one` gives 0 for a class that failed and the
  // length of what it read otherwise. Returns how many went through.
  static int onThreads(IntToLongFunction one) {
    if (threads == 1) {
      int ok = 0;
      for (int i = 0; i < classes.length; ++i) {
        long got = one.applyAsLong(i);
        sink += got;
        ok += got > 0 ? 1 : 0;
      }
      return ok;
    }
    if (pool == null) pool = Executors.newFixedThreadPool(threads);
    AtomicInteger next = new AtomicInteger();
    List<Future<long[]>> parts = new ArrayList<>();
    for (int t = 0; t < threads; ++t) {
      parts.add(
          pool.submit(
              () -> {
                long[] mine = new long[2];  // classes that went through, what they read
                for (int begin; (begin = next.getAndAdd(64)) < classes.length; ) {
                  for (int i = begin; i < Math.min(classes.length, begin + 64); ++i) {
                    long got = one.applyAsLong(i);
                    mine[0] += got > 0 ? 1 : 0;
                    mine[1] += got;
                  }
                }
                return mine;
              }));
    }
    int ok = 0;
    for (Future<long[]> part : parts) {
      try {
        long[] mine = part.get();
        ok += (int) mine[0];
        sink += mine[1];
      } catch (Exception e) {
        throw new RuntimeException(e);
      }
    }
    return ok;
  }

  // -------------------------------------------------------------- inputs

  static void collect(List<String> inputs) throws IOException {
    for (String input : inputs) {
      Path path = Path.of(input);
      if (Files.isDirectory(path)) {
        try (Stream<Path> walk = Files.walk(path)) {
          walk.filter(p -> isClassFile(p) && Files.isRegularFile(p)).forEach(files::add);
        }
      } else if (Files.isRegularFile(path)) {
        files.add(path);
      } else {
        System.err.println("PeerBench: " + input + ": not a file or directory");
      }
    }
    // By the bytes of the path, as std::sort orders std::string.
    files.sort(
        (a, b) ->
            Arrays.compareUnsigned(
                a.toString().getBytes(StandardCharsets.UTF_8),
                b.toString().getBytes(StandardCharsets.UTF_8)));
  }

  // A name that is more than the extension alone, as a path's extension is
  // taken in C++.
  static boolean isClassFile(Path p) {
    String name = p.getFileName().toString();
    return name.length() > 6 && name.endsWith(".class");
  }

  static double median(double[] v) {
    double[] s = v.clone();
    Arrays.sort(s);
    int n = s.length;
    return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  }

  // ---------------------------------------------------------------- rows

  static int asmTree() {
    int ok = 0;
    for (byte[] bytes : classes) {
      try {
        ClassNode node = new ClassNode();
        new ClassReader(bytes).accept(node, 0);
        sink += node.methods.size() + node.fields.size();
        ++ok;
      } catch (RuntimeException e) {
        // A class this ASM cannot read (a newer version): not counted.
      }
    }
    return ok;
  }

  // The writer is given the reader, so ASM copies the constant pool and the
  // bytes of every method that reaches it unchanged: its fastest path.
  static int asmReadWrite() {
    int ok = 0;
    for (byte[] bytes : classes) {
      try {
        ClassReader reader = new ClassReader(bytes);
        ClassWriter writer = new ClassWriter(reader, 0);
        reader.accept(writer, 0);
        sink += writer.toByteArray().length;
        ++ok;
      } catch (RuntimeException e) {
        // Not counted, as above.
      }
    }
    return ok;
  }

  // Without the reader the writer gets no pool to copy and no method bytes
  // to take over: every constant and instruction goes through the visitor.
  static int asmReadWriteNoCopy() {
    int ok = 0;
    for (byte[] bytes : classes) {
      try {
        ClassWriter writer = new ClassWriter(0);
        new ClassReader(bytes).accept(writer, 0);
        sink += writer.toByteArray().length;
        ++ok;
      } catch (RuntimeException e) {
        // Not counted, as above.
      }
    }
    return ok;
  }

  // A model built whole and then written whole.
  static int asmTreeWrite() {
    int ok = 0;
    for (byte[] bytes : classes) {
      try {
        ClassNode node = new ClassNode();
        new ClassReader(bytes).accept(node, 0);
        ClassWriter writer = new ClassWriter(0);
        node.accept(writer);
        sink += writer.toByteArray().length;
        ++ok;
      } catch (RuntimeException e) {
        // Not counted, as above.
      }
    }
    return ok;
  }

  static int classFileApi() {
    int ok = 0;
    ClassFile context = ClassFile.of();
    for (byte[] bytes : classes) {
      try {
        walkClass(context.parse(bytes));
        ++ok;
      } catch (IllegalArgumentException e) {
        // Not counted, as above.
      }
    }
    return ok;
  }

  // The length of the name plus one, 0 when it could not be read.
  static long nameFromDisk(int i) {
    try {
      return new ClassReader(Files.readAllBytes(files.get(i))).getClassName().length() + 1;
    } catch (IOException | RuntimeException e) {
      return 0;
    }
  }

  static long nameFromMemory(int i) {
    try {
      return new ClassReader(classes[i]).getClassName().length() + 1;
    } catch (RuntimeException e) {
      return 0;
    }
  }

  // ------------------------------------------- the class-file API, whole

  static void walkClass(ClassModel model) {
    for (PoolEntry entry : model.constantPool()) walkEntry(entry);
    sink += model.thisClass().index();
    for (ClassElement element : model) {
      switch (element) {
        case AccessFlags flags -> sink += flags.flagsMask();
        case ClassFileVersion version -> sink += version.majorVersion() + version.minorVersion();
        case Superclass superclass -> sink += superclass.superclassEntry().index();
        case Interfaces interfaces -> {
          for (ClassEntry entry : interfaces.interfaces()) sink += entry.index();
        }
        case FieldModel field -> walkField(field);
        case MethodModel method -> walkMethod(method);
        case Attribute<?> attribute -> walkAttribute(attribute);
        default -> ++sink;
      }
    }
  }

  static void walkField(FieldModel field) {
    sink += field.fieldName().index() + field.fieldType().index();
    for (FieldElement element : field) {
      switch (element) {
        case AccessFlags flags -> sink += flags.flagsMask();
        case Attribute<?> attribute -> walkAttribute(attribute);
        default -> ++sink;
      }
    }
  }

  static void walkMethod(MethodModel method) {
    sink += method.methodName().index() + method.methodType().index();
    for (MethodElement element : method) {
      switch (element) {
        case AccessFlags flags -> sink += flags.flagsMask();
        case Attribute<?> attribute -> walkAttribute(attribute);
        default -> ++sink;
      }
    }
  }

  // The instructions and the pseudo-instructions (labels, line numbers,
  // local variables, handlers) that the code's tables become, then the
  // code's attributes that are not already seen as pseudo-instructions.
  static void walkCode(CodeAttribute code) {
    sink += code.maxStack() + code.maxLocals() + code.codeLength();
    for (CodeElement element : code) {
      switch (element) {
        case Instruction instruction -> walkInstruction(code, instruction);
        case LabelTarget target -> sink += code.labelToBci(target.label());
        case LineNumber line -> sink += line.line();
        case LocalVariable variable ->
            sink += variable.slot() + variable.name().index() + variable.type().index();
        case LocalVariableType variable ->
            sink += variable.slot() + variable.name().index() + variable.signature().index();
        case ExceptionCatch handler ->
            sink +=
                code.labelToBci(handler.handler())
                    + code.labelToBci(handler.tryStart())
                    + code.labelToBci(handler.tryEnd())
                    + handler.catchType().map(ClassEntry::index).orElse(0);
        case CharacterRange range -> sink += range.characterRangeStart();
        case Attribute<?> attribute -> {
          // Listed below with the others.
        }
        default -> ++sink;
      }
    }
    for (Attribute<?> attribute : code.attributes()) {
      switch (attribute) {
        case LineNumberTableAttribute a -> {}
        case LocalVariableTableAttribute a -> {}
        case LocalVariableTypeTableAttribute a -> {}
        case CharacterRangeTableAttribute a -> {}
        default -> walkAttribute(attribute, code);
      }
    }
  }

  static void walkInstruction(CodeAttribute code, Instruction instruction) {
    sink += instruction.opcode().bytecode() + instruction.sizeInBytes();
    switch (instruction) {
      case LoadInstruction i -> sink += i.slot();
      case StoreInstruction i -> sink += i.slot();
      case IncrementInstruction i -> sink += i.slot() + i.constant();
      case BranchInstruction i -> sink += code.labelToBci(i.target());
      case ConstantInstruction.LoadConstantInstruction i -> sink += i.constantEntry().index();
      case ConstantInstruction.ArgumentConstantInstruction i -> sink += i.constantValue();
      case FieldInstruction i -> sink += i.field().index();
      case InvokeInstruction i -> sink += i.method().index() + i.count();
      case InvokeDynamicInstruction i -> sink += i.invokedynamic().index();
      case NewObjectInstruction i -> sink += i.className().index();
      case NewReferenceArrayInstruction i -> sink += i.componentType().index();
      case NewPrimitiveArrayInstruction i -> sink += i.typeKind().ordinal();
      case NewMultiArrayInstruction i -> sink += i.arrayType().index() + i.dimensions();
      case TypeCheckInstruction i -> sink += i.type().index();
      case LookupSwitchInstruction i -> {
        sink += code.labelToBci(i.defaultTarget());
        for (SwitchCase c : i.cases()) sink += c.caseValue() + code.labelToBci(c.target());
      }
      case TableSwitchInstruction i -> {
        sink += i.lowValue() + i.highValue() + code.labelToBci(i.defaultTarget());
        for (SwitchCase c : i.cases()) sink += c.caseValue() + code.labelToBci(c.target());
      }
      case DiscontinuedInstruction.JsrInstruction i -> sink += code.labelToBci(i.target());
      case DiscontinuedInstruction.RetInstruction i -> sink += i.slot();
      default -> {}
    }
  }

  static void walkEntry(PoolEntry entry) {
    sink += entry.tag();
    switch (entry) {
      case Utf8Entry e -> sink += e.stringValue().length();
      case ClassEntry e -> sink += e.name().index();
      case StringEntry e -> sink += e.utf8().index();
      case IntegerEntry e -> sink += e.intValue();
      case FloatEntry e -> sink += Float.floatToRawIntBits(e.floatValue());
      case LongEntry e -> sink += e.longValue();
      case DoubleEntry e -> sink += Double.doubleToRawLongBits(e.doubleValue());
      case NameAndTypeEntry e -> sink += e.name().index() + e.type().index();
      case MemberRefEntry e -> sink += e.owner().index() + e.nameAndType().index();
      case MethodHandleEntry e -> sink += e.kind() + e.reference().index();
      case MethodTypeEntry e -> sink += e.descriptor().index();
      case ConstantDynamicEntry e -> sink += e.bootstrap().bsmIndex() + e.nameAndType().index();
      case InvokeDynamicEntry e -> sink += e.bootstrap().bsmIndex() + e.nameAndType().index();
      case ModuleEntry e -> sink += e.name().index();
      case PackageEntry e -> sink += e.name().index();
      default -> ++sink;
    }
  }

  static void walkAttribute(Attribute<?> attribute) {
    walkAttribute(attribute, null);
  }

  // `code` is the Code attribute that holds this one, if any: its labels
  // are offsets in that code.
  static void walkAttribute(Attribute<?> attribute, CodeAttribute code) {
    sink += attribute.attributeName().index();
    switch (attribute) {
      case CodeAttribute a -> walkCode(a);
      case StackMapTableAttribute a -> {
        for (StackMapFrameInfo frame : a.entries()) {
          sink += frame.frameType() + code.labelToBci(frame.target());
          for (StackMapFrameInfo.VerificationTypeInfo type : frame.locals()) walkType(code, type);
          for (StackMapFrameInfo.VerificationTypeInfo type : frame.stack()) walkType(code, type);
        }
      }
      case LineNumberTableAttribute a -> {
        for (LineNumberInfo line : a.lineNumbers()) sink += line.startPc() + line.lineNumber();
      }
      case LocalVariableTableAttribute a -> {
        for (LocalVariableInfo v : a.localVariables())
          sink += v.startPc() + v.length() + v.slot() + v.name().index() + v.type().index();
      }
      case LocalVariableTypeTableAttribute a -> {
        for (LocalVariableTypeInfo v : a.localVariableTypes())
          sink += v.startPc() + v.length() + v.slot() + v.name().index() + v.signature().index();
      }
      case CharacterRangeTableAttribute a -> sink += a.characterRangeTable().size();
      case ExceptionsAttribute a -> {
        for (ClassEntry e : a.exceptions()) sink += e.index();
      }
      case ConstantValueAttribute a -> sink += a.constant().index();
      case SignatureAttribute a -> sink += a.signature().index();
      case SourceFileAttribute a -> sink += a.sourceFile().index();
      case SourceDebugExtensionAttribute a -> sink += a.contents().length;
      case SourceIDAttribute a -> sink += a.sourceId().index();
      case CompilationIDAttribute a -> sink += a.compilationId().index();
      case InnerClassesAttribute a -> {
        for (InnerClassInfo c : a.classes())
          sink +=
              c.innerClass().index()
                  + c.outerClass().map(ClassEntry::index).orElse(0)
                  + c.innerName().map(Utf8Entry::index).orElse(0)
                  + c.flagsMask();
      }
      case EnclosingMethodAttribute a ->
          sink +=
              a.enclosingClass().index()
                  + a.enclosingMethod().map(NameAndTypeEntry::index).orElse(0);
      case NestHostAttribute a -> sink += a.nestHost().index();
      case NestMembersAttribute a -> {
        for (ClassEntry e : a.nestMembers()) sink += e.index();
      }
      case PermittedSubclassesAttribute a -> {
        for (ClassEntry e : a.permittedSubclasses()) sink += e.index();
      }
      case BootstrapMethodsAttribute a -> {
        for (BootstrapMethodEntry m : a.bootstrapMethods()) {
          sink += m.bootstrapMethod().index();
          for (LoadableConstantEntry e : m.arguments()) sink += e.index();
        }
      }
      case MethodParametersAttribute a -> {
        for (MethodParameterInfo p : a.parameters())
          sink += p.name().map(Utf8Entry::index).orElse(0) + p.flagsMask();
      }
      case RecordAttribute a -> {
        for (RecordComponentInfo c : a.components()) {
          sink += c.name().index() + c.descriptor().index();
          for (Attribute<?> inner : c.attributes()) walkAttribute(inner);
        }
      }
      case RuntimeVisibleAnnotationsAttribute a -> walkAnnotations(a.annotations());
      case RuntimeInvisibleAnnotationsAttribute a -> walkAnnotations(a.annotations());
      case RuntimeVisibleParameterAnnotationsAttribute a -> {
        for (List<Annotation> list : a.parameterAnnotations()) walkAnnotations(list);
      }
      case RuntimeInvisibleParameterAnnotationsAttribute a -> {
        for (List<Annotation> list : a.parameterAnnotations()) walkAnnotations(list);
      }
      case RuntimeVisibleTypeAnnotationsAttribute a -> walkTypeAnnotations(a.annotations());
      case RuntimeInvisibleTypeAnnotationsAttribute a -> walkTypeAnnotations(a.annotations());
      case AnnotationDefaultAttribute a -> walkValue(a.defaultValue());
      case ModuleAttribute a -> {
        sink += a.moduleName().index() + a.moduleFlagsMask();
        for (ModuleRequireInfo r : a.requires()) sink += r.requires().index() + r.requiresFlagsMask();
        for (ModuleExportInfo e : a.exports()) {
          sink += e.exportedPackage().index() + e.exportsFlagsMask();
          for (ModuleEntry to : e.exportsTo()) sink += to.index();
        }
        for (ModuleOpenInfo o : a.opens()) {
          sink += o.openedPackage().index() + o.opensFlagsMask();
          for (ModuleEntry to : o.opensTo()) sink += to.index();
        }
        for (ClassEntry u : a.uses()) sink += u.index();
        for (ModuleProvideInfo p : a.provides()) {
          sink += p.provides().index();
          for (ClassEntry with : p.providesWith()) sink += with.index();
        }
      }
      case ModulePackagesAttribute a -> {
        for (PackageEntry p : a.packages()) sink += p.index();
      }
      case ModuleMainClassAttribute a -> sink += a.mainClass().index();
      case ModuleHashesAttribute a -> {
        sink += a.algorithm().index();
        for (ModuleHashInfo h : a.hashes()) sink += h.moduleName().index() + h.hash().length;
      }
      case ModuleResolutionAttribute a -> sink += a.resolutionFlags();
      case ModuleTargetAttribute a -> sink += a.targetPlatform().index();
      case UnknownAttribute a -> sink += a.contents().length;
      default -> ++sink;  // Deprecated, Synthetic: nothing inside
    }
  }

  static void walkType(CodeAttribute code, StackMapFrameInfo.VerificationTypeInfo type) {
    sink += type.tag();
    switch (type) {
      case StackMapFrameInfo.ObjectVerificationTypeInfo t -> sink += t.className().index();
      case StackMapFrameInfo.UninitializedVerificationTypeInfo t ->
          sink += code.labelToBci(t.newTarget());
      default -> {}
    }
  }

  static void walkAnnotations(List<Annotation> annotations) {
    for (Annotation annotation : annotations) walkAnnotation(annotation);
  }

  static void walkAnnotation(Annotation annotation) {
    sink += annotation.className().index();
    for (AnnotationElement element : annotation.elements()) {
      sink += element.name().index();
      walkValue(element.value());
    }
  }

  static void walkTypeAnnotations(List<TypeAnnotation> annotations) {
    for (TypeAnnotation annotation : annotations) {
      sink += annotation.targetInfo().targetType().ordinal() + annotation.targetPath().size();
      walkAnnotation(annotation.annotation());
    }
  }

  static void walkValue(AnnotationValue value) {
    sink += value.tag();
    switch (value) {
      case AnnotationValue.OfConstant v -> sink += v.constant().index();
      case AnnotationValue.OfClass v -> sink += v.className().index();
      case AnnotationValue.OfEnum v -> sink += v.className().index() + v.constantName().index();
      case AnnotationValue.OfAnnotation v -> walkAnnotation(v.annotation());
      case AnnotationValue.OfArray v -> {
        for (AnnotationValue inner : v.values()) walkValue(inner);
      }
    }
  }
}
