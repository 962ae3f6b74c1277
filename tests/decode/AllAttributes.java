// SPDX-License-Identifier: Apache-2.0
// Compiled by decode_corpus_test with -g -parameters: one source whose
// classes hold every attribute the decode layer reads and every target of a
// type annotation javac writes.
package decode;

import java.io.Closeable;
import java.io.IOException;
import java.io.StringReader;
import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.function.Function;
import java.util.function.Supplier;

@Retention(RetentionPolicy.RUNTIME)
@Target({ElementType.TYPE_USE, ElementType.TYPE_PARAMETER})
@interface T {
  int value() default 0;
}

@Retention(RetentionPolicy.CLASS)
@Target({ElementType.TYPE_USE, ElementType.TYPE_PARAMETER})
@interface Hidden {}

@Retention(RetentionPolicy.RUNTIME)
@interface Every {
  byte b() default 1;
  char c() default 'x';
  short s() default 2;
  int i() default 3;
  long j() default 4L;
  float f() default 5.5f;
  double d() default 6.25;
  boolean z() default true;
  String text() default "seven";
  ElementType kind() default ElementType.FIELD;
  Class<?> type() default void.class;
  Retention nested() default @Retention(RetentionPolicy.SOURCE);
  int[] many() default {1, 2, 3};
}

@Retention(RetentionPolicy.CLASS)
@interface Invisible {}

sealed interface Shape permits Circle, Square {}

record Circle(@T @Every double radius, @Invisible List<@T String> names) implements Shape {}

final class Square implements Shape {}

@Every(text = "class", many = {})
@Invisible
public class AllAttributes<@T X extends @T Comparable<@Hidden X>> extends @T ArrayList<@T String>
    implements @T Closeable {
  @Deprecated public @T int @T [] field = {1};
  static final long CONSTANT = 42L;
  static final String TEXT = "text";
  Map<@T ? extends @T Number, @T ? super Integer> wildcards;
  AllAttributes<X>.@T Inner inner;

  class Inner {}

  public <@T Y extends @T Number> @T String method(
      @Every(i = 9) @T final String parameter, @Invisible int other) throws @T IOException {
    @T String local = parameter;
    Object object = (@T Object) local;
    if (object instanceof @T String s) local = s;
    List<String> list = new @T ArrayList<>();
    Supplier<List<String>> made = @T ArrayList::new;
    Function<Object, String> ref = String::valueOf;
    Runnable lambda = () -> System.out.println(other);
    lambda.run();
    try (@T StringReader reader = new StringReader(local)) {
      reader.read();
    } catch (@T IOException | @T RuntimeException e) {
      local = e.getMessage();
    }
    this.<@T Integer>generic(1);
    new Object() {
      @Override
      public String toString() {
        return parameter;
      }
    };
    return local + list + made + ref + field.length;
  }

  <Z> void generic(Z z) {}

  public void close() {}
}
