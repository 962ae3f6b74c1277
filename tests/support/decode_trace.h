// SPDX-License-Identifier: Apache-2.0
// A walk of one attribute body through the decode layer's views that writes
// everything they deliver as short words ("idx:7 frame:255/12 L[int]"), so a
// test states what a body decodes to in one string, and what was delivered
// before reading stopped.
#pragma once

#include <string>

#include "attribute_names.h"
#include "cursor.h"

// Walks the body at `in` with the view `id`'s row names, every entry asked
// for, and finishes with FinishBody. The cursor's status and offset say how
// it ended.
std::string TraceBody(zobr::AttributeId id, zobr::detail::ByteCursor& in);
