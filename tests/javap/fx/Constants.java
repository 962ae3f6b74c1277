// SPDX-License-Identifier: Apache-2.0
package fx;

import java.util.*;

// A constant of every kind, with the characters a literal escapes, and a
// member of every access, for javap's -constants and access filters.
public class Constants<T extends Object & Comparable<T>, U> extends Object {
  public static final int INT = Integer.MIN_VALUE;
  public static final long LONG = Long.MAX_VALUE;
  protected static final float FLOAT_NAN = Float.NaN, FLOAT_TINY = Float.MIN_VALUE, FLOAT = 1e10f;
  protected static final double DOUBLE_INF = Double.NEGATIVE_INFINITY, DOUBLE = 0.1, SMALL = 1e-5;
  static final boolean YES = true, NO = false;
  static final byte BYTE = -128;
  static final short SHORT = 32767;
  static final char NUL = '\0', NEWLINE = '\n', QUOTE = '\'', DOUBLE_QUOTE = '"', BACKSLASH = '\\';
  static final char E_ACUTE = '\u00e9', DEL = '\u007f', TAB = '\t', LETTER = 'x';
  private static final String TEXT = "a'b\"c\\d\te\0f\u00e9g\u1234\u007fh\b\f\r: done";
  public static final String EMPTY = "";
  final int notStatic = 5;
  public static final Object NOT_CONSTANT = null;
  public List<T> items = new ArrayList<>();
  protected U last;
  Map<T, U> byKey;
  private int hidden;

  public Constants() {}
  protected Constants(U first) { last = first; }
  Constants(int n) { hidden = n; }
  private Constants(long n) { hidden = (int) n; }

  public <V extends Object> V same(V value) { return value; }
  protected static <W extends Runnable & AutoCloseable> void run(W w) throws Exception {
    try (W resource = w) {
      resource.run();
    }
  }
  int sum(int... values) {
    int total = 0;
    for (int v : values) total += v;
    return total;
  }
  private void touch() { hidden++; }
}
