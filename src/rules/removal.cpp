// SPDX-License-Identifier: MIT
#include "removal.h"

#include <cstring>

namespace crond {

bool removal_matches(const char *command, const char *pattern) noexcept
{
    if (!pattern)
        return false;
    if (!command)
        return !*pattern;
    // The library's commands are read no further than the bytes searched,
    // and are searched in place.
    if (strnlen(command, REMOVAL_SEARCHED_BYTES + 1) <= REMOVAL_SEARCHED_BYTES)
        return std::strstr(command, pattern) != nullptr;
    char head[REMOVAL_SEARCHED_BYTES + 1];
    std::memcpy(head, command, REMOVAL_SEARCHED_BYTES);
    head[REMOVAL_SEARCHED_BYTES] = '\0';
    return std::strstr(head, pattern) != nullptr;
}

} // namespace crond
