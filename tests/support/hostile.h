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
