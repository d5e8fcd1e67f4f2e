// SPDX-License-Identifier: MIT
// The count of saves that every program using the database watches: nothing
// a file can become harms a running program, a count that another user
// could change is never watched, programs that watch different counts see
// each other's saves, and a program that has no shared memory looks at the
// file instead.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device.h"
#include "xmldbc.h"

namespace {

// Where the counter of saves was kept while it was a mapped file.
constexpr char OLD_COUNTER[] = "/etc/NAS_CFG/.config.xml.changes";
// The size of a segment of the count (changes.cpp).
constexpr size_t SEGMENT_SIZE = 24;
constexpr uint32_t MARK[4] = {0x786d6c64, 0x62632073, 0x61766573, 0x00000001};

std::string get(const std::string &path)
{
    char buf[256];
    return xml_get_str(path.c_str(), sizeof buf, buf) < 0 ? "<missing>" : std::string(buf);
}

void other_program_saves(const std::string &value)
{
    ASSERT_EQ(device::run({device::helper("dbtool"), "set", "/a", value, "save"}), 0);
}

// The System V segments PID has attached (their ids, from its map).
std::set<int> attached(pid_t pid)
{
    std::set<int> ids;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/SYSV") == std::string::npos)
            continue;
        std::istringstream f(line);
        std::string range, perms, offset, dev;
        long inode = -1;
        f >> range >> perms >> offset >> dev >> inode;
        ids.insert(static_cast<int>(inode));
    }
    return ids;
}

// A segment made by user CREATOR, as a program of that user makes one: its
// id, or -1.
int segment_made_by(uid_t creator)
{
    int ids[2];
    if (pipe(ids) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        int id = -1;
        if (setresgid(creator, creator, creator) == 0 && setresuid(creator, creator, creator) == 0)
            id = shmget(IPC_PRIVATE, SEGMENT_SIZE, IPC_CREAT | IPC_EXCL | 0600);
        (void)!write(ids[1], &id, sizeof id);
        _exit(0);
    }
    close(ids[1]);
    int id = -1;
    if (child < 0 || read(ids[0], &id, sizeof id) != sizeof id)
        id = -1;
    close(ids[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return id;
}

// A segment of the count's size, owned by OWNER (root unless said) with
// MODE, made by CREATOR, holding the mark or not, and COUNT; removed with
// the test.
struct Segment {
    int id = -1;
    uint32_t *words = nullptr;

    Segment(mode_t mode, bool mark, uint32_t count, uid_t owner = 0, uid_t creator = 0)
    {
        id = creator == 0 ? shmget(IPC_PRIVATE, SEGMENT_SIZE, IPC_CREAT | IPC_EXCL | 0600) : segment_made_by(creator);
        EXPECT_GE(id, 0) << std::strerror(errno);
        void *p = shmat(id, nullptr, 0);
        EXPECT_NE(p, reinterpret_cast<void *>(-1));
        shmctl(id, IPC_RMID, nullptr);
        words = static_cast<uint32_t *>(p);
        for (int i = 0; i < 4; i++)
            words[i] = mark ? MARK[i] : 0;
        words[4] = count;
        struct shmid_ds ds;
        EXPECT_EQ(shmctl(id, IPC_STAT, &ds), 0);
        ds.shm_perm.mode = mode;
        ds.shm_perm.uid = owner;
        EXPECT_EQ(shmctl(id, IPC_SET, &ds), 0) << std::strerror(errno);
    }
    ~Segment() { shmdt(words); }
    uint32_t count() const { return __atomic_load_n(&words[4], __ATOMIC_SEQ_CST); }
};

// A program that reads /a (printing it), then reads it again and again
// until it holds VALUE; returned once it has made its first call.
std::unique_ptr<device::Process> awaiting(const std::string &value, const std::string &tool = "dbtool")
{
    static int serial = 0;
    const std::string ready = device::temp("ready." + std::to_string(++serial));
    auto p = std::make_unique<device::Process>(
        std::vector<std::string>{device::helper(tool), "get", "/a", "touch", ready, "await", "/a", value});
    for (int i = 0; i < 20000 && !device::exists(ready) && p->running(); i++)
        usleep(1000);
    EXPECT_TRUE(device::exists(ready)) << tool << " did not start";
    return p;
}

// Whatever becomes of the file where the count once was, while programs
// read on and others save between one change of it and the next: every
// program sees each save, and none is killed.
TEST(SaveCounter, NothingAtTheOldCountersPathHarmsARunningProgram)
{
    other_program_saves("0");
    ASSERT_EQ(get("/a"), "0");
    const std::vector<std::pair<std::string, std::string>> shapes = {
        {"a counter of four bytes", "printf '\\001\\000\\000\\000' > " + std::string(OLD_COUNTER)},
        {"truncated", ": > " + std::string(OLD_COUNTER)},
        {"grown", "head -c 1048576 /dev/zero > " + std::string(OLD_COUNTER)},
        {"replaced", "echo x > " + std::string(OLD_COUNTER) + ".new && mv " + OLD_COUNTER + ".new " + OLD_COUNTER},
        {"a folder", "rm -f " + std::string(OLD_COUNTER) + " && mkdir " + OLD_COUNTER},
        {"a link", "rmdir " + std::string(OLD_COUNTER) + " && ln -s /dev/null " + OLD_COUNTER},
        {"a link to nothing", "rm " + std::string(OLD_COUNTER) + " && ln -s /nonexistent " + OLD_COUNTER},
        {"truncated again", "rm " + std::string(OLD_COUNTER) + " && : > " + OLD_COUNTER}};
    std::vector<std::unique_ptr<device::Process>> readers;
    for (int i = 0; i < 3; i++)
        readers.push_back(awaiting(std::to_string(shapes.size())));
    for (size_t i = 0; i < shapes.size(); i++) {
        SCOPED_TRACE(shapes[i].first);
        ASSERT_EQ(device::run({"sh", "-c", shapes[i].second}), 0);
        EXPECT_EQ(get("/a"), std::to_string(i)) << "no save since";
        other_program_saves(std::to_string(i + 1));
        EXPECT_EQ(get("/a"), std::to_string(i + 1));
        for (auto &r : readers)
            EXPECT_TRUE(i + 1 == shapes.size() || r->running()) << "a reader ended early";
    }
    for (auto &r : readers) {
        const device::Result done = r->wait();
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.out, "0");
    }
}

// A segment that another user owns, made, or that anyone may write, could
// be set back to hide a save: no program watches it (a user's segment
// handed to root keeps its creator, and its creator may change it).  Saves
// still count in it (some program of that user may watch it), and never in
// a segment of the same size without the mark.
TEST(SaveCounter, ACountAnotherUserCouldChangeIsNeverWatched)
{
    other_program_saves("0");
    const Segment foreign(0644, true, 7, 1234), handed_to_root(0644, true, 7, 0, 1234), open_to_all(0666, true, 7),
        unmarked(0644, false, 7);
    auto reader = awaiting("1");
    const std::set<int> ids = attached(reader->pid());
    EXPECT_EQ(ids.size(), 1u) << "a reader watches one segment";
    for (const Segment *s : {&foreign, &handed_to_root, &open_to_all, &unmarked})
        EXPECT_EQ(ids.count(s->id), 0u) << "watches segment " << s->id;
    other_program_saves("1");
    const device::Result done = reader->wait();
    EXPECT_EQ(done.status, 0) << done.err;
    // Other programs' saves (other device roots' too) count as well.
    EXPECT_GT(foreign.count(), 7u);
    EXPECT_GT(handed_to_root.count(), 7u);
    EXPECT_GT(open_to_all.count(), 7u);
    EXPECT_EQ(unmarked.count(), 7u);
}

// Two programs that each watch a segment of their own (both made at once,
// or one that the other no longer trusts) see each other's saves.
TEST(SaveCounter, ProgramsWatchingDifferentCountsSeeEachOthersSaves)
{
    other_program_saves("0");
    ASSERT_EQ(get("/a"), "0");
    const std::set<int> mine = attached(getpid());
    ASSERT_EQ(mine.size(), 1u);
    const int id = *mine.begin();
    // Newcomers pass this process's segment over while another user owns
    // it; it stays attached, and saves still count in it.  (Not its mode:
    // programs of other tests may watch the same segment, and look at it.)
    struct shmid_ds ds;
    ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
    const struct shmid_ds before = ds;
    ds.shm_perm.uid = 1234;
    ASSERT_EQ(shmctl(id, IPC_SET, &ds), 0);
    auto reader = awaiting("mine");
    const std::set<int> theirs = attached(reader->pid());
    ds = before;
    ASSERT_EQ(shmctl(id, IPC_SET, &ds), 0);
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_NE(*theirs.begin(), id);

    other_program_saves("theirs");
    EXPECT_EQ(get("/a"), "theirs") << "a save counted in another segment";
    ASSERT_EQ(xml_set_str("/a", "mine"), 0);
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    const device::Result done = reader->wait();
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out, "0");
}

// Each segment is marked for removal once made, so that it goes with the
// last program that watches it; its mode lets every reader of the
// configuration see the count and only its owner change it.
TEST(SaveCounter, ASegmentGoesWithItsLastWatcher)
{
    ASSERT_EQ(get("/a"), "<missing>");
    const std::set<int> mine = attached(getpid());
    ASSERT_EQ(mine.size(), 1u);
    struct shmid_ds ds;
    ASSERT_EQ(shmctl(*mine.begin(), IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0644u);
    EXPECT_NE(ds.shm_perm.mode & SHM_DEST, 0u) << "not marked for removal";
    EXPECT_EQ(ds.shm_segsz, SEGMENT_SIZE);
}

// Without shared memory a program looks at the file at every call, and
// still sees another program's save.
TEST(SaveCounter, AProgramWithoutSharedMemorySeesSaves)
{
    other_program_saves("0");
    auto reader = awaiting("1", "dbtool_no_shm");
    EXPECT_TRUE(attached(reader->pid()).empty());
    other_program_saves("1");
    const device::Result done = reader->wait();
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out, "0");
}

} // namespace
