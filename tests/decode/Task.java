// SPDX-License-Identifier: Apache-2.0
package decode;

public class Task implements Runnable {
  public void run() {}
}
