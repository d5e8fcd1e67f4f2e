// SPDX-License-Identifier: MIT
// Root's crontab replaced as a whole, never rewritten in place.
#ifndef CROND_TABLE_FILE_H
#define CROND_TABLE_FILE_H

#include <cstdio>

#include "../device.h"

namespace crond {

// A new table written beside the live one and renamed over it, so that the
// daemon reads either the old table or the whole new one, also after a
// crash or a power cut.  Mode 0600 whatever the caller's umask: any user who
// could write this file could run commands as root.
class NewTable {
public:
    NewTable() = default;
    NewTable(const NewTable &) = delete;
    NewTable &operator=(const NewTable &) = delete;
    // Removes the new file unless it has replaced the table.
    ~NewTable();

    // Creates the new, empty file; false when it cannot be made.
    bool create() noexcept;
    FILE *stream() const noexcept { return stream_; }
    // Writes the file out, syncs it, renames it over the table and syncs the
    // folder; false when any of it failed.  Only a failed sync of the folder
    // leaves the new table in place (it may then not survive a power cut).
    bool replace() noexcept;

private:
    int dir_ = -1;
    FILE *stream_ = nullptr;
    char name_[sizeof CRONTAB_NEW_PREFIX + INT_CHARS_MAX] = "";
    bool renamed_ = false;
};

// Copies the static fragment to the top of STREAM, with a line end after its
// last line; true also when there is no fragment.
bool copy_fragment(FILE *stream) noexcept;

// Removes the new tables of rebuilds that died before their rename.  Only
// for a holder of the change lock: no other rebuild can be running then.
void remove_dead_tables() noexcept;

} // namespace crond

#endif
