// SPDX-License-Identifier: Apache-2.0
// Defines and links every class of the jars named on the command line, in
// class-path order (the first of two classes of one name wins), and prints
// one line per class: its binary name and "linked", or the class of the
// error that stopped it. Linking verifies the class (under -Xverify:all
// every class); initialising it is not asked, so no static initialiser
// runs. With STEP > 1 only every STEP-th class is tried.
//   java -Xverify:all LinkEveryClass.java STEP JAR...
import java.io.File;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;

public class LinkEveryClass {
  public static void main(String[] args) throws Exception {
    int step = Integer.parseInt(args[0]);
    List<URL> urls = new ArrayList<>();
    Set<String> names = new LinkedHashSet<>();
    for (int i = 1; i < args.length; i++) {
      urls.add(new File(args[i]).toURI().toURL());
      try (JarFile jar = new JarFile(args[i])) {
        for (Enumeration<JarEntry> e = jar.entries(); e.hasMoreElements(); ) {
          String name = e.nextElement().getName();
          if (!name.endsWith(".class") || name.startsWith("META-INF/")
              || name.endsWith("module-info.class"))
            continue;
          names.add(name.substring(0, name.length() - 6).replace('/', '.'));
        }
      }
    }
    // The platform loader as parent: nothing of this program's class path
    // can answer for the jars' classes.
    URLClassLoader loader =
        new URLClassLoader(urls.toArray(new URL[0]), ClassLoader.getPlatformClassLoader());
    StringBuilder out = new StringBuilder();
    int index = 0;
    for (String name : names) {
      if (index++ % step != 0) continue;
      String result = "linked";
      try {
        Class<?> c = Class.forName(name, false, loader);
        // Reflection on the members links the class first, and linking
        // verifies it.
        c.getDeclaredFields();
        c.getDeclaredMethods();
      } catch (Throwable t) {
        result = t.getClass().getName();
      }
      out.append(name).append(' ').append(result).append('\n');
    }
    System.out.print(out);
  }
}
