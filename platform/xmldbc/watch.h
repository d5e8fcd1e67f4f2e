// SPDX-License-Identifier: MIT
// Noticing that another process saved the configuration file.  Each save
// counts itself in memory that every process shares (changes.h), so that
// the check costs one memory read while nobody saved; without the counter,
// the file itself is looked at.
#ifndef XMLDBC_WATCH_H
#define XMLDBC_WATCH_H

#include <cstdint>

#include "changes.h"
#include "file.h"

namespace xmldbc {

class SaveWatch {
public:
    // Before the file is read: the count is taken first, so that a save in
    // between only makes the next call look at the file again.
    void loading();
    // After the file was read (or found missing: an empty stamp).
    void loaded(const FileStamp &stamp) { stamp_ = stamp; }

    // True while the shared counter shows that no process saved since this
    // one last looked; false without a counter, or once it moved.
    bool quiet()
    {
        if (!changes_.mapped())
            return false;
        const uint32_t now = changes_.value();
        if (now == seen_)
            return true;
        seen_ = now;
        return false;
    }

    // As quiet(), without taking note of a save: true while no process
    // saved since this one last looked.
    bool still() const { return changes_.mapped() && changes_.value() == seen_; }

    // Whether the file is other than this process last read or wrote it:
    // in any way, or in its text (a change of the inode alone, such as a
    // second name a save made and took back, does not count).
    bool file_changed(const char *path) const { return !(stamp_of(path) == stamp_); }
    bool text_changed(const char *path) const { return !stamp_of(path).same_text(stamp_); }

    // Whether the file existed when it was last read or written.
    bool file_exists() const { return stamp_.exists; }

    // After a save of this process.
    void saved(const char *path);

private:
    ChangeCounter changes_;
    uint32_t seen_ = 0;
    FileStamp stamp_;
};

} // namespace xmldbc

#endif
