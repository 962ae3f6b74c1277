// SPDX-License-Identifier: Apache-2.0
// The checks behind the fuzz targets. Each takes one input as libFuzzer
// hands it over and returns an empty string when the library handled it
// correctly, otherwise what went wrong. The fuzzers abort on a non-empty
// result; tests/fuzz_regressions_test.cpp replays the kept inputs through
// the same functions in the ordinary build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// fuzz_parse: ClassFile::Parse on the input; the model's invariants after
// whatever status it gives; every piece builds; parsing the same bytes
// again on the same object gives the same status and model; Clear empties.
// Inside a region (where the index waits and the class's blocks form a run)
// the same status, model and, once built, index tables, chain by chain, and
// no block left after the class; the same for a second Parse of it.
// Then once more with one allocation failing (CountingAlloc as both pairs;
// a hash of the input picks which): status 1 or, when the failure was
// absorbed, the same status and model; the object then parses whole, and
// every block is given back exactly once.
std::string CheckParse(const uint8_t* data, size_t size);

// The invariants CheckParse holds a model to after Parse gave `status` on
// these bytes, when no allocation failed: the status is one of 0, 4 and 6;
// no list holds an empty slot or more than 65535 items; every pool slot
// holds its own index, the layout of its tag and is found by its value in
// the index; and a successful pool has as many slots as its count says.
namespace zobr {
class ClassFile;
}
std::string ModelProblems(zobr::ClassFile& cf, const uint8_t* data, uint32_t size, int status);

// Comparisons the checks make, for the corpus tests too: empty when equal,
// otherwise what differs. SameTables: the index tables of two class files of
// the same pool, chain by chain (bucket counts, chain lengths, the slot and
// hash of every node in order). SameWalk: a walk of a class file's bytes
// against Parse of the same bytes (status, header, pool slots, EntryAt of
// every slot for its tag, Utf8 and Class, with the same stored bytes).
namespace zobr {
class ClassWalk;
}
std::string SameTables(const zobr::ClassFile& a, const zobr::ClassFile& b);
std::string SameWalk(const zobr::ClassFile& cf, int parsed, const zobr::ClassWalk& walk,
                     int walked);

// fuzz_name: the steps of ExtractClassName behind the file with a buffer of
// 11 + data[0] % 64 bytes and the class file from data[1] on. The walk of the
// bytes (ClassWalk, what ExtractClassName uses) must give Parse's status,
// header and pool; then the name written from the walk and from Parse, the
// result and every byte of the buffer, must both equal an independent
// rendering of the name.
std::string CheckName(const uint8_t* data, size_t size);
// The name target's input for a class file and a buffer-size byte.
std::vector<uint8_t> NameInput(uint8_t sizeByte, const std::vector<uint8_t>& classFile);

// fuzz_roundtrip: parse, write the whole class (WriteClassFile), parse the
// written bytes and write them again: the second parse succeeds and both
// writes are equal. Then the writing once more with one of its allocations
// failing (a hash of the input picks which): it fails whole, the next write
// gives the same bytes, and every block is given back exactly once.
std::string CheckRoundTrip(const uint8_t* data, size_t size);

// The resource bound every input must keep: the heap a parse takes at its
// peak, through the class file's pair and the global allocator together
// (bytes of the blocks as malloc_usable_size gives them), is at most
// kModelBytesPerInputByte bytes for each input byte plus kModelBytesConstant,
// and a parse makes at most kModelAllocationsPerInputByte allocations for
// each input byte plus kModelAllocationsConstant, the work of a parse being
// a bounded amount per allocation and per byte read. The constants are what
// the largest structures the format caps cost: a pool of 65,535 slots (which
// a dozen bytes can claim, each slot then empty), 65,535 interfaces, fields
// and methods, 65,535 class attributes. Everything else grows only with the
// bytes that hold it.
constexpr uint64_t kModelBytesPerInputByte = 64;
constexpr uint64_t kModelBytesConstant = uint64_t{16} << 20;
constexpr uint64_t kModelAllocationsPerInputByte = 1;
constexpr uint64_t kModelAllocationsConstant = 400000;
uint64_t ModelMemoryBound(uint64_t size);
uint64_t ModelAllocationBound(uint64_t size);

// Parses the input through a counting pair with the heap meter on and
// checks the bound above: empty, or what exceeded it. Its figures go to
// `*peak` and `*allocations` when given. When the environment variable
// ZOBR_FUZZ_MEMORY_REPORT is set, every new worst ratio of peak heap to
// input size goes to standard error.
std::string CheckModelMemory(const uint8_t* data, size_t size, int64_t* peak = nullptr,
                             uint64_t* allocations = nullptr);

// fuzz_decode: the decode layer on the input directly. Every view reads the
// whole input as an attribute body: it ends with a status of the layer (0,
// 4, 7, 8 or 9), stops inside the bytes, reports references only inside
// them and allocates nothing. The layout walk passes the input in parts that
// follow one another. Then the input is parsed as a class and the
// references view walks whatever the model kept, without allocating. Last,
// CheckCodeAndSignatures on the input.
std::string CheckDecode(const uint8_t* data, size_t size);

// The instruction reader and the signature parser on any bytes, for
// fuzz_decode. data[0] % 6 picks the reader: 0 the instruction reader over
// the rest as a code array, 1 to 5 the signature parser over the rest as a
// text of the form SignatureForm (data[0] % 6 - 1), under both sets of
// rules. Instructions follow each other without gap, each of the length its
// opcode (or its switch table) gives, the cursor behind the last; a reader
// that stops says why, at the failing instruction, with the status of that
// reason. A parsed text's nodes tile it, it writes back the same, every
// rendering runs, and with every class name renamed it parses again into as
// many nodes; a refused text leaves no nodes and a position inside. The
// reader allocates nothing; a parse at most one block, none for a text of up
// to SignatureTree::kInlineNodes bytes or into the caller's nodes.
std::string CheckCodeAndSignatures(const uint8_t* data, size_t size);
// An input of that check: `mode` (as data[0]) then `payload`.
std::vector<uint8_t> DecodeCodeInput(uint8_t mode, const uint8_t* payload, size_t size);
// Such inputs from one class file: of its first few members the descriptor,
// the Signature text and (methods) the code, and the class's own Signature;
// none when it does not parse.
std::vector<std::vector<uint8_t>> DecodeCodeSeeds(const std::vector<uint8_t>& classFile);

// fuzz_dump: the listing layer's walk of the class (private members too)
// through the text and the JSON printer. Neither may crash or read past an
// attribute (the sanitizers watch); the JSON must be one document that a
// strict reader takes (strict_json.h), nested no deeper than the writer's
// bound; both must find the same damage; held to a limit, both are given
// up. Bytes that do not parse give no listing.
std::string CheckDump(const uint8_t* data, size_t size);

struct FuzzTarget {
  const char* name;  // the fuzzer's name, also its directory under fuzz/regressions
  std::string (*check)(const uint8_t* data, size_t size);
};
extern const FuzzTarget kFuzzTargets[5];
