// SPDX-License-Identifier: MIT
// Which jobs a removal by pattern takes (LIB_CROND_DEL), so that crondctl
// counts the jobs the library removes.
#ifndef CROND_REMOVAL_H
#define CROND_REMOVAL_H

#include <cstddef>

#include <crond_device.h>

namespace crond {

// How much of a command the removal searches: as much as a command may hold.
inline constexpr size_t REMOVAL_SEARCHED_BYTES = CROND_COMMAND_MAX;

// True when PATTERN stands in the first REMOVAL_SEARCHED_BYTES bytes of
// COMMAND; an empty pattern takes every job, and a job without a command
// (null) is searched as an empty one, as the library reads a missing node.
// A longer command is searched only that far: a cut can only miss a match,
// never add one.
bool removal_matches(const char *command, const char *pattern) noexcept;

} // namespace crond

#endif
