#include "changes.h"

#include <atomic>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xmldbc {

bool ChangeCounter::open(const char *path)
{
    if (word_)
        return true;
    bool writable = true;
    int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // A reader without the right to save still sees other saves.
        writable = false;
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return false;
    }
    struct stat st;
    // Mode 0644 whatever the umask: every process that reads the
    // configuration, whoever runs it, must see the saves; only the owner
    // (root, who saves) may count them, for whoever could write the counter
    // could hide a save from the others or make them all load again and
    // again.  It is made 0600 and opened up after, so that it is never
    // wider than that on the way.
    if (writable && fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 07777) != 0644)
        fchmod(fd, 0644);
    // The counter's page is reserved on disk before it is mapped: a page
    // that a full filesystem cannot back would kill the process with
    // SIGBUS at its first touch.  Reserving it again is harmless, and a
    // reader that cannot reserve maps only a file whose page is there.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (writable ? posix_fallocate(fd, 0, sizeof *word_) != 0
                  : st.st_size < static_cast<off_t>(sizeof *word_) ||
                        st.st_blocks * 512 < static_cast<blkcnt_t>(sizeof *word_))) {
        ::close(fd);
        return false;
    }
    void *p = mmap(nullptr, sizeof *word_, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
        return false;
    word_ = static_cast<uint32_t *>(p);
    writable_ = writable;
    return true;
}

uint32_t ChangeCounter::bump()
{
    if (!writable_)
        return value();
    return std::atomic_ref<uint32_t>(*word_).fetch_add(1, std::memory_order_acq_rel);
}

} // namespace xmldbc
