// SPDX-License-Identifier: MIT
#include "removal.h"

#include <cstring>

namespace crond {

bool removal_matches(const char *command, const char *pattern) noexcept
{
    if (!pattern)
        return false;
    const char *searched = command ? command : "";
    return memmem(searched, strnlen(searched, REMOVAL_SEARCHED_BYTES), pattern, std::strlen(pattern)) != nullptr;
}

} // namespace crond
