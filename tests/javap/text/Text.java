// SPDX-License-Identifier: Apache-2.0
package text;

// Names and strings past ASCII, written as escapes so that the source is
// ASCII whatever javac's encoding: Latin and Greek letters, a snowman, a
// character beyond the Basic Multilingual Plane (a surrogate pair), a
// control, a line separator and a right-to-left override; a char element
// value past ASCII.
public class Text {
  public String gr\u00fc\u00dfe = "caf\u00e9 \u03bb \u2603 \ud83d\ude00";
  public static final String CONTROL = "a\u0001b";
  public static final String SEPARATOR = "a\u2028b";
  public static final String OVERRIDE = "a\u202eb";
  public int \u00e4rger(int \u00f6l) { return \u00f6l; }
  public static class \u00c9t\u00e9 {}
  @interface Mark { char value(); }
  @Mark('\u00e9') int marked;
}
