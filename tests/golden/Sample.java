// SPDX-License-Identifier: Apache-2.0
// Compiled with `javac -g Sample.java` (JDK 17) into the Sample*.class files
// beside it, whose listings the dump tests compare with Sample*.dump.
package golden;

import java.io.IOException;
import java.util.List;
import java.util.function.IntSupplier;

public class Sample<T extends Comparable<T>> implements Runnable, Cloneable {
  public static final int ANSWER = 42;
  static final long BIG = 1L << 40;
  static final float HALF = 0.5f;
  static final double TINY = 1e-300;
  static final String TEXT = "caf\u00e9\n\"quoted\"";
  private volatile transient List<T> items;
  protected int[][] grid = new int[3][4];

  static {
    System.setProperty("golden", TEXT);
  }

  public Sample(List<T> items) {
    this.items = items;
  }

  @Override
  public void run() {
    synchronized (this) {
      items.clear();
    }
  }

  static int classify(int n, String word) throws IOException {
    switch (n) {
      case 1: return 10;
      case 2: return 20;
      case 3: return 30;
      default: break;
    }
    switch (n) {
      case -100: return 1;
      case 7000: return 2;
      default: break;
    }
    try {
      if (word == null) throw new IOException("no word");
      return word.length();
    } catch (IllegalStateException | IndexOutOfBoundsException e) {
      return -1;
    } finally {
      n += 200;
    }
  }

  IntSupplier counter(int start) {
    long wide = start * 3L;
    double scaled = wide * 2.5;
    return () -> (int) (scaled + items.size());
  }

  class Inner {
    int value() { return grid.length; }
  }
}
