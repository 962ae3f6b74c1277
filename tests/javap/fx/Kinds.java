// SPDX-License-Identifier: Apache-2.0
package fx;

import java.lang.annotation.*;
import java.util.*;

@Retention(RetentionPolicy.RUNTIME)
@interface All {
  byte b() default 1; char c() default 'x'; short s() default -2; int i() default 3;
  long j() default 4L; float f() default 1.5f; double d() default 2.25; boolean z() default true;
  String str() default "q\"t\n"; Class<?> cls() default int[].class; Class<?> v() default void.class;
  RetentionPolicy e() default RetentionPolicy.SOURCE; Info a() default @Info(level = 1);
  int[] arr() default {}; long[] arr2() default {1, 2};
}

@Target(ElementType.TYPE_USE) @Retention(RetentionPolicy.CLASS) @interface T1 { int value() default 0; }
@Target(ElementType.PARAMETER) @Retention(RetentionPolicy.CLASS) @interface T2 {}

@All(b = 5, c = 'y', s = 7, j = -9, f = Float.NaN, d = Double.NEGATIVE_INFINITY, z = false, str = "é€", cls = String[][].class, arr = {1, 2, 3})
public abstract class Kinds<K extends Number & Comparable<K>, V> extends @T1(1) AbstractMap<K, V> implements @T1(2) Comparable<Kinds<K, V>>, java.io.Serializable {
  protected static volatile transient int counter;
  public Map<String, ? super Integer>[] maps;
  public <@T1 X> Kinds(X seed) throws @T1 Exception { super(); }
  public abstract int compareTo(Kinds<K, V> o);
  public final synchronized void sync(String... rest) {}
  native long nat(@Deprecated int a, @T2 int b);
  <X extends @T1(18) Number> X bound(X x) { return x; }
  @SafeVarargs public static <E> List<E> of(E... items) { return null; }
  public String typeAnn(Object o, @T1(3) List<@T1(4) ? extends @T1(5) Number> xs) throws @T1(6) RuntimeException {
    @T1(7) String s = (@T1(8) String) o;
    if (o instanceof @T1(9) Integer) s = s + new @T1(10) ArrayList<@T1(11) String>();
    try (java.io.@T1(12) StringReader r = new java.io.StringReader(s)) { r.read(); } catch (java.io.@T1(13) IOException ex) { s = null; }
    Runnable run = @T1(14) ArrayList::new;
    Collections.<@T1(15) String>emptyList();
    int[] @T1(16) [] grid = new int[2][];
    Map.@T1(17) Entry<String, String> en = null;
    return s + grid.length + en;
  }
  Object anon() { return new Object() {}; }
  interface Api { default int twice(int x) { return 2 * x; } static void st() {} void plain(); }
  class Inner<Q> { Q q; <R> R id(R r) { return r; } }
}
