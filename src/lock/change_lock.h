// The lock that makes every changing operation of every process on the
// device run one at a time.
#ifndef CROND_CHANGE_LOCK_H
#define CROND_CHANGE_LOCK_H

namespace crond {

// Held from construction to destruction.  The file is opened for this hold
// only: a descriptor kept between calls would reach the children a caller
// forks, and one inherited by the restarted crond would hold the lock for
// as long as the daemon runs.
class ChangeLock {
public:
    ChangeLock() noexcept;
    ~ChangeLock();
    ChangeLock(const ChangeLock &) = delete;
    ChangeLock &operator=(const ChangeLock &) = delete;

    // False when another holder kept the lock past the wait: the operation
    // must then change nothing.  True when held, and also when no lock file
    // can be opened at all, where the operation runs as a lone caller would.
    bool acquired() const { return acquired_; }

private:
    int fd_ = -1;
    bool acquired_ = false;
};

} // namespace crond

#endif
