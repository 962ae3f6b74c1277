// SPDX-License-Identifier: Apache-2.0
// Small generators of big hostile class files: each makes a file whose size
// and shape its parameters set, so a test can make a megabyte of hostile
// input without keeping it in the tree.
#pragma once

#include <cstdint>
#include <vector>

// a/B holding `attributes` class attributes of one table kind
// (LineNumberTable when `localVariables` is false, else LocalVariableTable),
// each of attribute_length 2 with a count of `count`, and behind them the
// bytes of `count` entries. A reader that bounds a table by the end of the
// file rather than by attribute_length decodes those entries once per
// attribute: attributes x count entries from attributes + count of input.
std::vector<uint8_t> AmplifiedTables(bool localVariables, uint32_t attributes, uint16_t count);

// a/B with one method whose Code holds a Code that holds a Code ... `levels`
// deep (18 bytes a level), each exactly as long as it says, and one byte
// behind the class, so that writing the class back differs at its end.
std::vector<uint8_t> NestedCode(uint32_t levels);

// About `size` bytes that cost the model as much memory per byte as a file
// can: a pool of 65,535 slots of small distinct entries (Class entries, the
// cheapest to write and as dear to hold as any), then methods each holding
// up to 65,535 empty attributes the model keeps as bytes.
std::vector<uint8_t> DenseClass(uint32_t size);

// a/B whose listing is far longer than the file: `references` interfaces
// naming one class, and one method of `references` ldc_w of one string,
// class name and string each `textLength` bytes of \x01 (six characters
// each when shown).
std::vector<uint8_t> RepeatedReferences(uint16_t references, uint16_t textLength);

// a/B with one class annotation whose one element is an array of `values`
// strings, all the same Utf8 of `textLength` bytes of \x01: its source
// form is one line of values x textLength x 6 characters, and the JSON
// shows it again at each level.
std::vector<uint8_t> RepeatedAnnotationValues(uint16_t values, uint16_t textLength);

// Archives whose shape, not their size, is what costs a reader of nested
// archives: each is the bytes of the outermost archive.

// A jar holding `classes` classes a/C0, a/C1, ..., each about `classBytes`
// bytes of honest class file (names and strings that compress as real
// ones do), deflated.
std::vector<uint8_t> JarOfClasses(uint32_t classes, uint32_t classBytes = 60);

// A tree of archives `levels` deep below the outermost one, each holding
// `fanOut` nested jars and those of the last level one small class each:
// fanOut^levels archives at the bottom. With `shared`, the central records
// of a level all point at one stored copy of the next level, a few hundred
// bytes a level; otherwise each nested jar is an honest deflated copy.
std::vector<uint8_t> FanOutJar(uint32_t levels, uint32_t fanOut, bool shared);

// `levels` jars nested one in the next, each named with `nameLength` bytes
// and deflated; the innermost holds `classes` small classes.
std::vector<uint8_t> LongNamedNesting(uint32_t levels, uint32_t nameLength, uint32_t classes);

// A fat jar as Spring Boot writes one: `jars` nested jars, stored, each
// about `jarBytes` bytes of honest classes, and no classes of its own.
std::vector<uint8_t> FatJar(uint32_t jars, uint32_t jarBytes);
