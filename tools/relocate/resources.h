// SPDX-License-Identifier: Apache-2.0
// The names and texts of a jar beyond its classes that name classes: the
// entry names themselves, META-INF/services files (their names and their
// lines) and the manifest's class attributes.
#pragma once

#include <string>
#include <string_view>

#include "renamer.h"

namespace zobr::cli {

enum class EntryKind { kClass, kDirectory, kServices, kManifest, kArchive, kResource };

// What the entry of that name is to a relocation; archives only when
// nested archives are relocated (`nested`).
EntryKind KindOfEntry(std::string_view name, bool nested);

// The entry's name in the output: a class entry by its class, a resource
// by its directory, a services file by the service it names, each inside
// a multi-release layer (META-INF/versions/N/) alike; the rest of META-INF
// stays. False when the name stays.
bool MapEntryName(const Renamer& renamer, std::string_view name, std::string* out);

// A services file with every provider named on its lines renamed;
// comments, blank lines and spacing stay. False when nothing changes.
bool MapServices(const Renamer& renamer, std::string_view text, std::string* out);
// Adds to `merged` the lines of `more` that it does not hold yet, for
// services files of one name from several inputs.
void MergeServices(std::string* merged, std::string_view more);

// The manifest with the classes its main section names (Main-Class,
// Launcher-Agent-Class, Premain-Class, Agent-Class) renamed; every other
// byte stays, and a renamed attribute is wrapped at 72 bytes as the JAR
// format requires. False when nothing changes.
bool MapManifest(const Renamer& renamer, std::string_view text, std::string* out);

}  // namespace zobr::cli
