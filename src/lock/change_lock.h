// SPDX-License-Identifier: MIT
// The lock that makes every changing operation of every process on the
// device, and of every thread in a process, run one at a time.
#ifndef CROND_CHANGE_LOCK_H
#define CROND_CHANGE_LOCK_H

namespace crond {

// Held from construction to destruction: first a mutex of the process, then
// flock(2) on LOCK_PATH.  The file is opened for this hold only: a
// descriptor kept between calls would reach the children a caller forks,
// and one inherited by the restarted crond would hold the lock for as long
// as the daemon runs.
class ChangeLock {
public:
    // Waits up to WAIT_MS for another holder to let go; the exported
    // operations wait the device's LOCK_WAIT_MS.
    explicit ChangeLock(long long wait_ms) noexcept;
    ~ChangeLock();
    ChangeLock(const ChangeLock &) = delete;
    ChangeLock &operator=(const ChangeLock &) = delete;

    // True when held, and also where no lock file can exist at all (a
    // read-only root without one), where the operation runs as a lone caller
    // would.  Otherwise the operation must change nothing and return
    // refusal().
    bool acquired() const { return refusal_ == 0; }
    // CROND_E_BUSY: another holder kept it past the wait; CROND_E_LOCK: the
    // lock file is not one that only this user can hold.
    int refusal() const { return refusal_; }

private:
    enum class Attempt { held, wait, unlocked, refused };
    Attempt try_once() noexcept;

    int fd_ = -1;
    bool mutex_held_ = false;
    int refusal_ = 0;
};

// True while a ChangeLock of this process holds the device-wide lock itself:
// no other process is then inside a changing operation.
bool change_lock_held() noexcept;

} // namespace crond

#endif
