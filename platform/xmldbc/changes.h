// SPDX-License-Identifier: MIT
// A count of the saves of the configuration file, shared by every process
// that uses the database, so that a call can tell with one memory read
// whether another process saved since.
//
// The count lives in System V shared memory, not in a mapped file: a file
// loses its pages when someone truncates it (a restore tool, "cp" over it),
// and the next read of the mapping kills the process with SIGBUS; a segment
// cannot be truncated, replaced, grown or made a link, and nothing outside
// a process can take its attachment away.  Each process watches one
// segment that it finds, or makes, and every save counts itself in every
// segment there is, so that a process misses no save whichever it watches.
// Each segment is marked for removal as soon as it is made and vanishes
// with the last process that has it attached.
#ifndef XMLDBC_CHANGES_H
#define XMLDBC_CHANGES_H

#include <atomic>
#include <cstdint>

namespace xmldbc {

class ChangeCounter {
public:
    // Attaches a segment to watch, making one when none is found.  False
    // when System V shared memory cannot be had; callers must then look at
    // the file itself.
    bool open();
    bool mapped() const { return word_ != nullptr; }

    // The number of saves so far, as the watched segment counts them.
    uint32_t value() const { return std::atomic_ref<uint32_t>(*word_).load(std::memory_order_acquire); }

    // Counts one save in every segment this process may write, and returns
    // the watched segment's count before it.
    uint32_t bump();

private:
    uint32_t *word_ = nullptr;
    int id_ = -1;
    bool writable_ = false;
};

} // namespace xmldbc

#endif
