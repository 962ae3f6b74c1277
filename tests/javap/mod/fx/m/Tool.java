// SPDX-License-Identifier: Apache-2.0
package fx.m;
public class Tool implements java.util.spi.ToolProvider {
  public String name() { return "t"; }
  public int run(java.io.PrintWriter o, java.io.PrintWriter e, String... a) { return 0; }
}
