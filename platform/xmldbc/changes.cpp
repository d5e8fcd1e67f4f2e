// SPDX-License-Identifier: MIT
#include "changes.h"

#include <atomic>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace xmldbc {
namespace {

// A segment of the counter: a mark that tells it from other programs'
// segments of the same size, and the count.  Words of 32 bits only: an
// ARMv5 core has no lock-free atomics wider than that.
struct Segment {
    uint32_t mark[4];
    uint32_t count;
    uint32_t spare;
};

constexpr uint32_t MARK[4] = {0x786d6c64, 0x62632073, 0x61766573, 0x00000001}; // "xmldbc saves", 1

void *const NOT_ATTACHED = reinterpret_cast<void *>(-1);

bool marked(Segment *s)
{
    for (int i = 0; i < 4; i++)
        if (std::atomic_ref<uint32_t>(s->mark[i]).load(std::memory_order_seq_cst) != MARK[i])
            return false;
    return true;
}

// Calls F(id, segment's state) for each segment of the counter's size that
// this process may look at, until F returns true.
template <typename F> void each_segment(F &&f)
{
    struct shm_info info;
    const int last = shmctl(0, SHM_INFO, reinterpret_cast<struct shmid_ds *>(&info));
    for (int i = 0; i <= last; i++) {
        struct shmid_ds ds;
        const int id = shmctl(i, SHM_STAT, &ds);
        if (id >= 0 && ds.shm_segsz == sizeof(Segment) && f(id, ds))
            return;
    }
}

// A segment whose count no one but root and this user can change: any
// other could hide a save from this process.  Its creator counts, not only
// its owner: a user can hand a segment of its own to root (IPC_SET), but no
// one can change who made it.
bool trusted(const struct shmid_ds &ds)
{
    const uid_t me = geteuid();
    const uid_t owner = ds.shm_perm.uid, creator = ds.shm_perm.cuid;
    return (owner == 0 || owner == me) && (creator == 0 || creator == me) && (ds.shm_perm.mode & 022) == 0;
}

} // namespace

bool ChangeCounter::open()
{
    if (word_)
        return true;
    each_segment([this](int id, const struct shmid_ds &ds) {
        if (!trusted(ds))
            return false;
        bool writable = true;
        void *p = shmat(id, nullptr, 0);
        if (p == NOT_ATTACHED) {
            // A reader without the right to save still sees other saves.
            writable = false;
            p = shmat(id, nullptr, SHM_RDONLY);
        }
        if (p == NOT_ATTACHED)
            return false;
        if (!marked(static_cast<Segment *>(p))) {
            shmdt(p);
            return false;
        }
        word_ = &static_cast<Segment *>(p)->count;
        id_ = id;
        writable_ = writable;
        return true;
    });
    if (word_)
        return true;
    // Readable by everyone who reads the configuration, written only by its
    // owner; the mode is not the umask's to narrow.
    const int id = shmget(IPC_PRIVATE, sizeof(Segment), IPC_CREAT | IPC_EXCL | 0644);
    if (id < 0)
        return false;
    void *p = shmat(id, nullptr, 0);
    // Gone with the last process that has it attached, however this one ends.
    shmctl(id, IPC_RMID, nullptr);
    if (p == NOT_ATTACHED)
        return false;
    Segment *s = static_cast<Segment *>(p);
    // Stored in order with all else: a save that does not see the mark yet
    // came before this process reads the file.
    for (int i = 0; i < 4; i++)
        std::atomic_ref<uint32_t>(s->mark[i]).store(MARK[i], std::memory_order_seq_cst);
    word_ = &s->count;
    id_ = id;
    writable_ = true;
    return true;
}

uint32_t ChangeCounter::bump()
{
    const uint32_t before = !word_       ? 0
                            : writable_ ? std::atomic_ref<uint32_t>(*word_).fetch_add(1, std::memory_order_seq_cst)
                                        : value();
    // Other processes may watch other segments (two made at once, or one
    // found where this process trusts none).
    each_segment([this](int id, const struct shmid_ds &) {
        if (id == id_)
            return false;
        void *p = shmat(id, nullptr, 0);
        if (p == NOT_ATTACHED)
            return false;
        Segment *s = static_cast<Segment *>(p);
        if (marked(s))
            std::atomic_ref<uint32_t>(s->count).fetch_add(1, std::memory_order_seq_cst);
        shmdt(p);
        return false;
    });
    return before;
}

} // namespace xmldbc
