// SPDX-License-Identifier: Apache-2.0
import java.io.BufferedReader;
import java.io.BufferedWriter;
import java.io.FileReader;
import java.io.IOException;
import java.io.OutputStreamWriter;

/**
 * Prints Float.toString and Double.toString of bit patterns, for the tests
 * that compare the dump's numbers with the JDK's (JDK 19 or later: their
 * shortest-digits algorithm).
 *
 * <pre>java JavaNumbers LIST</pre>
 *
 * LIST holds one value per line, "F" and eight hexadecimal digits (the bits
 * of a float) or "D" and sixteen (a double); the output holds one line per
 * value, in the same order.
 */
public final class JavaNumbers {
  public static void main(String[] args) throws IOException {
    try (BufferedReader in = new BufferedReader(new FileReader(args[0]));
        BufferedWriter out = new BufferedWriter(new OutputStreamWriter(System.out), 1 << 16)) {
      for (String line; (line = in.readLine()) != null; ) {
        long bits = Long.parseUnsignedLong(line.substring(2), 16);
        if (line.charAt(0) == 'F') {
          out.write(Float.toString(Float.intBitsToFloat((int) bits)));
        } else {
          out.write(Double.toString(Double.longBitsToDouble(bits)));
        }
        out.write('\n');
      }
    }
  }
}
