// A count of the saves of the configuration file, shared through a small
// mapped file by every process that uses the database, so that a call can
// tell with one memory read whether another process saved since.
#ifndef XMLDBC_CHANGES_H
#define XMLDBC_CHANGES_H

#include <atomic>
#include <cstdint>

namespace xmldbc {

class ChangeCounter {
public:
    // Maps the counter kept in PATH, creating it when missing.  False when
    // it cannot be mapped; callers must then look at the file itself.
    bool open(const char *path);
    bool mapped() const { return word_ != nullptr; }

    // The number of saves so far.
    uint32_t value() const { return std::atomic_ref<uint32_t>(*word_).load(std::memory_order_acquire); }

    // Counts one save (when the counter is writable) and returns the count
    // before it.
    uint32_t bump();

private:
    uint32_t *word_ = nullptr;
    bool writable_ = false;
};

} // namespace xmldbc

#endif
