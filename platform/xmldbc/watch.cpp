// SPDX-License-Identifier: MIT
#include "watch.h"

namespace xmldbc {

void SaveWatch::loading()
{
    if (changes_.open())
        seen_ = changes_.value();
}

void SaveWatch::saved(const char *path)
{
    stamp_ = stamp_of(path);
    // Had another process saved in between, its count shows, and the next
    // call looks at the file.
    const uint32_t before = changes_.bump();
    if (changes_.mapped() && before == seen_)
        seen_++;
}

} // namespace xmldbc
