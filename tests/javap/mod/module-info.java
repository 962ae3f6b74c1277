// SPDX-License-Identifier: Apache-2.0
module fx.mod {
  requires java.logging;
  requires transitive java.sql;
  requires static java.compiler;
  exports fx.m;
  exports fx.m.internal to java.base, java.sql;
  opens fx.m;
  uses java.util.spi.ToolProvider;
  provides java.util.spi.ToolProvider with fx.m.Tool;
}
