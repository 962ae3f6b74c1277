// SPDX-License-Identifier: Apache-2.0
package fx;

import java.lang.annotation.*;
import java.util.*;
import java.util.function.*;

@Retention(RetentionPolicy.RUNTIME)
@Target({ElementType.TYPE, ElementType.METHOD, ElementType.FIELD, ElementType.PARAMETER})
@interface Info {
  String value() default "none";
  int level() default 3;
  ElementType kind() default ElementType.TYPE;
  Class<?> type() default Object.class;
  String[] tags() default {"a", "b"};
  Retention meta() default @Retention(RetentionPolicy.CLASS);
}

@Retention(RetentionPolicy.CLASS)
@Repeatable(Notes.class)
@interface Note { String value(); }

@Retention(RetentionPolicy.CLASS)
@interface Notes { Note[] value(); }

@Target({ElementType.TYPE_USE, ElementType.TYPE_PARAMETER})
@Retention(RetentionPolicy.RUNTIME)
@interface NonNull {}

public sealed interface Shapes permits Shapes.Circle, Shapes.Square, Shapes.Poly {
  record Circle(double radius) implements Shapes {}
  record Square(@Info("side") double side) implements Shapes {}
  final class Poly implements Shapes {
    @Info(value = "pts", level = 7, tags = {"x"}, type = String.class, kind = ElementType.FIELD)
    final List<@NonNull int[]> points = new ArrayList<>();
    @Deprecated(since = "9", forRemoval = true)
    public static final long SEED = 42L;
    @Note("one") @Note("two")
    <T extends Comparable<? super T> & java.io.Serializable> T max(@NonNull List<? extends T> items, @Info final int limit) throws java.io.IOException, IllegalStateException {
      T best = null;
      for (T t : items) if (best == null || t.compareTo(best) > 0) best = t;
      return best;
    }
  }

  static double area(Shapes s) {
    return switch (s) {
      case Circle c when c.radius() > 10 -> 0;
      case Circle c -> Math.PI * c.radius() * c.radius();
      case Square q -> q.side() * q.side();
      case Poly p -> p.points.size();
    };
  }

  static int code(String name) {
    switch (name) {
      case "alpha": return 1;
      case "beta": return 2;
      default: return name.length();
    }
  }

  enum Color { RED, GREEN { @Override public String toString() { return "g"; } }, BLUE;
    static Color parse(String s) { return valueOf(s.toUpperCase()); } }

  static String describe(Object o, int n, long l) {
    Runnable r = () -> System.out.println(o);
    r.run();
    Function<String, Integer> f = String::length;
    Supplier<List<String>> mk = ArrayList::new;
    class Local { int twice() { return n * 2; } }
    Object anon = new Object() { public String toString() { return "anon" + n; } };
    return "o=" + o + " n=" + n + " l=" + l + f.apply("abc") + mk.get() + new Local().twice() + anon;
  }
}
