#include "watch.h"

namespace xmldbc {

void SaveWatch::loading(const char *changes_path)
{
    if (changes_.open(changes_path))
        seen_ = changes_.value();
}

bool SaveWatch::quiet()
{
    if (!changes_.mapped())
        return false;
    const uint32_t now = changes_.value();
    if (now == seen_)
        return true;
    seen_ = now;
    return false;
}

void SaveWatch::saved(const char *path)
{
    stamp_ = stamp_of(path);
    // Had another process saved in between, its count shows, and the next
    // call looks at the file.
    if (changes_.mapped() && changes_.bump() == seen_)
        seen_++;
}

} // namespace xmldbc
