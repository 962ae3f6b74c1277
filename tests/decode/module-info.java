// SPDX-License-Identifier: Apache-2.0
// The module of decode_corpus_test's classes: requires, exports, opens, uses
// and provides, each with something in it.
module decode.attributes {
  requires transitive java.logging;
  requires static java.sql;
  exports decode to java.base;
  opens decode;
  uses java.lang.Runnable;
  provides java.lang.Runnable with decode.Task;
}
