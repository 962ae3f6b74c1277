// SPDX-License-Identifier: Apache-2.0
// Files mapped into memory whose readers survive the file being cut short
// under them. A touch of a page the file lost raises SIGBUS; for a mapping
// watched here, the handler puts a page of zeros in its place, so that the
// read in progress (inside libzip, a copy, an inflate) ends normally, and
// marks the mapping cut. Whoever reads it then checks the mark and gives up
// cleanly, and the run ends having written what it had done. One handler
// serves every mapping of the process: readers of mapped files use this
// rather than a handler of their own.
#pragma once

#include <cstddef>

namespace zobr::cli {

// Watches [start, start + size); the slot that stands for it, or -1 when
// every slot is taken (the mapping is then better not used).
int WatchMapping(const void* start, size_t size);
// Stops watching, before the mapping goes.
void ForgetMapping(int slot);
// True once a page of the mapping was found gone.
bool MappingCutShort(int slot);

}  // namespace zobr::cli
