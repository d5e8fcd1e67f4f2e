// SPDX-License-Identifier: MIT
// The lock every call holds.  Calls come one after another from few
// threads, so the lock is nearly always free: taking and giving it back
// is then one atomic instruction each, and only a thread that finds it
// held sleeps, in the kernel, until it is given back.
#ifndef XMLDBC_LOCK_H
#define XMLDBC_LOCK_H

#include <atomic>

namespace xmldbc {

class CallLock {
public:
    constexpr CallLock() = default;
    CallLock(const CallLock &) = delete;
    CallLock &operator=(const CallLock &) = delete;

    void lock()
    {
        int free = FREE;
        if (!state_.compare_exchange_strong(free, HELD, std::memory_order_acquire, std::memory_order_relaxed))
            wait();
    }

    void unlock()
    {
        if (state_.exchange(FREE, std::memory_order_release) == CONTENDED)
            wake();
    }

private:
    // CONTENDED: held, and a thread may be asleep waiting for it.
    enum : int { FREE = 0, HELD = 1, CONTENDED = 2 };

    void wait();
    void wake();

    std::atomic<int> state_{FREE};
};

} // namespace xmldbc

#endif
