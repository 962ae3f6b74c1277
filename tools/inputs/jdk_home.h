// SPDX-License-Identifier: Apache-2.0
// Finding the JDK whose own classes a command reads when a class is named
// with no class path, as javap finds them: the JDK that `--system DIR`
// names, else the one of $JAVA_HOME, else the one of the `java` on PATH.
#pragma once

#include <string>

namespace zobr::cli {

struct JdkHome {
  std::string dir;  // the JDK's home directory
  // Where it came from, for messages: "--system", "JAVA_HOME", or "the java
  // on PATH (/usr/bin/java)".
  std::string source;
};

// The JDK's home: `system` when not empty; else $JAVA_HOME when set and not
// empty; else the directory above the `bin` that holds the first
// executable `java` on PATH, its symbolic links followed to the real file
// (/usr/bin/java -> /usr/lib/jvm/java-17-openjdk-amd64/bin/java gives
// /usr/lib/jvm/java-17-openjdk-amd64). The first of these that is given is
// taken, or refused when it is no directory: a wrong JAVA_HOME is reported,
// not passed over. False with one line of reason when none is found.
bool FindJdkHome(const std::string& system, JdkHome* home, std::string* error);

// The runtime image (lib/modules) of the JDK FindJdkHome finds; false with
// one line of reason when there is no JDK, or the JDK has no image (as
// none before JDK 9 has).
bool FindSystemImage(const std::string& system, std::string* image, std::string* error);

}  // namespace zobr::cli
