// SPDX-License-Identifier: Apache-2.0
// Which JDK the tool asks about the Java platform, when the user names
// none: the one javap and the JDK's other tools would be, $JAVA_HOME, else
// the JDK whose `java` is first on PATH.
#pragma once

#include <string>

namespace zobr::cli {

// The JDK's home directory (the one that holds bin/ and lib/); false with
// the reason when neither $JAVA_HOME nor a `java` on PATH leads to one.
bool FindJdkHome(std::string* home, std::string* error);

}  // namespace zobr::cli
