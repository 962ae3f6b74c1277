// SPDX-License-Identifier: Apache-2.0
package fx;

// Code whose stack map needs every kind of frame and verification type.
class Frames {
  final Object held;
  Frames(boolean flag) { this(flag ? "yes" : null); }
  Frames(Object held) { this.held = held; }

  static Frames make(boolean flag, long wide, double real) {
    Object none = null;
    if (wide > 0) none = "x";
    return new Frames(flag ? wide + real : real - wide);
  }

  @Info(meta = @java.lang.annotation.Retention(java.lang.annotation.RetentionPolicy.SOURCE), tags = {})
  static int loop(int[] values, long scale, double[][] grid) {
    int total = 0;
    for (int v : values) {
      total += v;
      if (v > 100) {
        int a = v * 2, b = a * 3, c = b * 4, d = c * 5, e = d * 6, f = e * 7, g = f * 8, h = g * 9;
        total += a + b + c + d + e + f + g + h + a * b * c * d * e * f * g * h + (int) scale;
        total += a + b + c + d + e + f + g + h + a * b * c * d * e * f * g * h + (int) scale;
        total += a + b + c + d + e + f + g + h + a * b * c * d * e * f * g * h + (int) scale;
      }
    }
    try {
      total += grid.length;
    } catch (RuntimeException ex) {
      int a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8;
      total += a + b + c + d + e + f + g + h + a * b * c * d * e * f * g * h;
      total += a + b + c + d + e + f + g + h + a * b * c * d * e * f * g * h;
      total += a + b + c + d + e + f + g + h + a * b * c * d * e * f * g * h;
      total += a + b + c + d + e + f + g + h + a * b * c * d * e * f * g * h;
      total += a + b + c + d + e + f + g + h + a * b * c * d * e * f * g * h;
    }
    return total;
  }

  static String nested(Object o) {
    String s = o == null ? "null" : o instanceof String t ? t : o.toString();
    return s + (o == null ? 1L : 2.0);
  }
}
