// A whole class file from a parsed ClassFile, put together from the pieces'
// own built bytes, for the round-trip checks of the fuzz targets and the
// tests that replay them.
//
// The layout is the format's: the header, constant_pool_count (the pool's
// _count) and the stored form of every non-empty slot, the three u2 of the
// class, then interfaces, fields, methods and attributes, each a u2 count
// and the built forms of its non-empty slots. An empty pool slot is right
// only behind a Long or Double; any other would shift every later index, so
// such a pool cannot be written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ClassFile;

// Appends the class file to `out` and returns true; otherwise returns false
// with the reason in `whyNot` ("pool", "count", "build").
bool AssembleClass(ClassFile& cf, std::vector<uint8_t>* out, std::string* whyNot);
