#include "watch.h"

namespace xmldbc {

void SaveWatch::loading(const char *changes_path)
{
    if (changes_.open(changes_path))
        seen_ = changes_.value();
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
