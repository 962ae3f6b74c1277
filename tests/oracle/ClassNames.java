// SPDX-License-Identifier: Apache-2.0
import java.io.BufferedOutputStream;
import java.io.ByteArrayInputStream;
import java.io.DataInputStream;
import java.io.FileOutputStream;
import java.io.FileDescriptor;
import java.io.IOException;
import java.io.PrintStream;
import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.List;

/**
 * Prints the name of each class file's own class, as the JDK reads it, for
 * the name tests to compare with ExtractClassName.
 *
 * <pre>java ClassNames [--pool-walk] LIST</pre>
 *
 * LIST holds one path per line; the output holds one line per path, in the
 * same order: the this_class name in internal form, written in the escaped
 * ASCII of ExtractClassName, or "!" and the reason the JDK refused the file.
 *
 * On JDK 24 and later the JDK's own class-file reader (java.lang.classfile)
 * finds the name. It is reached through reflection so that this file also
 * compiles and runs on older JDKs, which walk the constant pool instead and
 * decode the name with DataInputStream.readUTF, the JDK's modified UTF-8
 * decoder. --pool-walk forces the walk, so the two can be compared.
 */
public final class ClassNames {
  private interface Reader {
    String thisClass(byte[] bytes) throws Exception;
  }

  public static void main(String[] args) throws Exception {
    boolean walk = args.length == 2 && args[0].equals("--pool-walk");
    String list = args[args.length - 1];
    if (args.length != (walk ? 2 : 1)) {
      System.err.println("usage: java ClassNames [--pool-walk] LIST");
      System.exit(2);
    }
    walk |= Runtime.version().feature() < 24;
    Reader reader = walk ? ClassNames::walkPool : jdkReader();
    System.err.println("ClassNames: " + (walk ? "constant-pool walk" : "java.lang.classfile")
        + " on JDK " + Runtime.version());
    List<String> paths = Files.readAllLines(Paths.get(list), StandardCharsets.UTF_8);
    PrintStream out = new PrintStream(
        new BufferedOutputStream(new FileOutputStream(FileDescriptor.out), 1 << 16), false, "US-ASCII");
    for (String path : paths) {
      String line;
      try {
        line = escape(reader.thisClass(Files.readAllBytes(Paths.get(path))));
      } catch (Exception | LinkageError e) {
        Throwable cause = e.getCause() != null ? e.getCause() : e;
        line = "!" + escape(String.valueOf(cause));
      }
      out.print(line);
      out.print('\n');
    }
    out.flush();
    if (out.checkError()) System.exit(1);
  }

  // ClassFile.of().parse(bytes).thisClass().asInternalName()
  private static Reader jdkReader() throws Exception {
    Class<?> classFile = Class.forName("java.lang.classfile.ClassFile");
    Object context = classFile.getMethod("of").invoke(null);
    Method parse = classFile.getMethod("parse", byte[].class);
    Method thisClass = Class.forName("java.lang.classfile.ClassModel").getMethod("thisClass");
    Method internalName =
        Class.forName("java.lang.classfile.constantpool.ClassEntry").getMethod("asInternalName");
    return bytes -> (String) internalName.invoke(thisClass.invoke(parse.invoke(context, (Object) bytes)));
  }

  private static String walkPool(byte[] bytes) throws IOException {
    DataInputStream in = new DataInputStream(new ByteArrayInputStream(bytes));
    if (in.readInt() != 0xCAFEBABE) throw new IOException("bad magic");
    in.readUnsignedShort();
    in.readUnsignedShort();
    int count = in.readUnsignedShort();
    String[] texts = new String[count];
    int[] classNames = new int[count];
    for (int i = 1; i < count; i++) {
      int tag = in.readUnsignedByte();
      switch (tag) {
        case 1: texts[i] = in.readUTF(); break;
        case 7: classNames[i] = in.readUnsignedShort(); break;
        case 8: case 16: case 19: case 20: in.skipBytes(2); break;
        case 15: in.skipBytes(3); break;
        case 3: case 4: case 9: case 10: case 11: case 12: case 17: case 18: in.skipBytes(4); break;
        case 5: case 6: in.skipBytes(8); i++; break;
        default: throw new IOException("constant-pool tag " + tag + " at index " + i);
      }
    }
    in.readUnsignedShort();
    int thisClass = in.readUnsignedShort();
    if (thisClass == 0 || thisClass >= count || classNames[thisClass] == 0
        || classNames[thisClass] >= count || texts[classNames[thisClass]] == null) {
      throw new IOException("this_class " + thisClass + " names no class");
    }
    return texts[classNames[thisClass]];
  }

  // The escaped ASCII form ExtractClassName writes: eight backslash escapes,
  // printable ASCII as itself, every other UTF-16 unit as \\uXXXX.
  static String escape(String name) {
    StringBuilder out = new StringBuilder(name.length());
    for (int i = 0; i < name.length(); i++) {
      char c = name.charAt(i);
      switch (c) {
        case '\b': out.append("\\b"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\f': out.append("\\f"); break;
        case '\r': out.append("\\r"); break;
        case '"': out.append("\\\""); break;
        case '\'': out.append("\\'"); break;
        case '\\': out.append("\\\\"); break;
        default:
          if (c >= 0x20 && c < 0x7F) out.append(c);
          else out.append(String.format("\\u%04x", (int) c));
      }
    }
    return out.toString();
  }
}
