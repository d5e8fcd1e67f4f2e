// SPDX-License-Identifier: MIT
#include "lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace xmldbc {

// The kernel waits on the int itself.  On an ARMv5 core the compiler cannot
// promise lock-free atomics (it calls the kernel's helpers for them), but
// they are, and the int is still where the futex looks.
static_assert(sizeof(std::atomic<int>) == sizeof(int));

// Marks the lock contended before sleeping, so that whoever holds it wakes
// a sleeper when giving it back; a thread that then finds it free takes it
// as contended, since others may still sleep.
void CallLock::wait()
{
    while (state_.exchange(CONTENDED, std::memory_order_acquire) != FREE)
        syscall(SYS_futex, reinterpret_cast<int *>(&state_), FUTEX_WAIT_PRIVATE, CONTENDED, nullptr, nullptr, 0);
}

void CallLock::wake()
{
    syscall(SYS_futex, reinterpret_cast<int *>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace xmldbc
