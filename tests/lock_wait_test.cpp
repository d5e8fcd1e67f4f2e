// SPDX-License-Identifier: MIT
// The change lock's bounded wait, measured in short waits.  The library's
// code is compiled into this program, and its calls of the lock's
// constructor reach the wrapper below (the link wraps the constructor's
// symbol): it notes the wait each exported operation asks for,
// crond::LOCK_WAIT_MS, and passes on a short one, so that a holder that
// never lets go costs this test a fraction of a second per call.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <dlfcn.h>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>
#include <xmldbc.h>

#include "../src/device.h"
#include "../src/lock/change_lock.h"
#include "device.h"

using testing::IsEmpty;

namespace {

// Another program removes the lock file between this program's open and its
// flock, once, when set.
bool removed_before_flock = false;
// Every flock fails with this error, when not 0, as on a file system that
// keeps no locks (NFS without its lock daemon says ENOLCK).
int flock_error = 0;

// Another caller puts a good lock file of its own over a bad one, and holds
// it, just before this program's replacement goes in; once, when set.
bool replaced_meanwhile = false;
int other_holder = -1;

// The waits the constructor was asked for, in order.
std::vector<long long> asked;
// The wait passed on instead, when not negative.
long long shortened = -1;

} // namespace

// The lock's own constructor, and the wrapper every call of it reaches.  The
// 32-bit ARM ABI has a constructor return its object; the others ignore it.
extern "C" crond::ChangeLock *__real__ZN5crond10ChangeLockC1Ex(crond::ChangeLock *lock, long long wait_ms);
extern "C" crond::ChangeLock *__wrap__ZN5crond10ChangeLockC1Ex(crond::ChangeLock *lock, long long wait_ms);

extern "C" crond::ChangeLock *__wrap__ZN5crond10ChangeLockC1Ex(crond::ChangeLock *lock, long long wait_ms)
{
    asked.push_back(wait_ms);
    __real__ZN5crond10ChangeLockC1Ex(lock, shortened >= 0 ? shortened : wait_ms);
    return lock;
}

extern "C" int flock(int fd, int op) noexcept
{
    using Flock = int (*)(int, int);
    static const Flock next = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    if (removed_before_flock) {
        removed_before_flock = false;
        unlink(CROND_LOCK_PATH);
    }
    if (flock_error != 0) {
        errno = flock_error;
        return -1;
    }
    return next(fd, op);
}

extern "C" int fchmod(int fd, mode_t mode) noexcept
{
    using Fchmod = int (*)(int, mode_t);
    static const Fchmod next = reinterpret_cast<Fchmod>(dlsym(RTLD_NEXT, "fchmod"));
    if (replaced_meanwhile) {
        replaced_meanwhile = false;
        const char theirs[] = CROND_LOCK_PATH ".theirs";
        other_holder = open(theirs, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (other_holder >= 0 && (next(other_holder, 0600) != 0 || flock(other_holder, LOCK_EX) != 0 ||
                                  rename(theirs, CROND_LOCK_PATH) != 0)) {
            close(other_holder);
            other_holder = -1;
        }
    }
    return next(fd, mode);
}

namespace {

// The device's value, pinned: changing it is a change of what every device
// program may rely on, not a tidy-up.
static_assert(CROND_LOCK_WAIT_SECONDS == 30, "the device's programs wait 30 seconds for one another");
static_assert(crond::LOCK_WAIT_MS % 1000 == 0 && crond::LOCK_WAIT_MS / 1000 == CROND_LOCK_WAIT_SECONDS,
              "the exported operations wait CROND_LOCK_WAIT_SECONDS");

long long ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Another program's hold of the device-wide lock, until released.
class Holder {
public:
    Holder()
    {
        fd_ = open(CROND_LOCK_PATH, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd_, 0) << std::strerror(errno);
        EXPECT_EQ(flock(fd_, LOCK_EX), 0) << std::strerror(errno);
    }
    ~Holder() { release(); }
    void release()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Where no lock file can exist at all: a read-only folder without one.
void no_lock_file_possible()
{
    unlink(CROND_LOCK_PATH);
    ASSERT_EQ(mount(nullptr, "/etc/NAS_CFG", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
}

constexpr long long SHORT_WAIT_MS = 150;
// What a wait may overrun: the last pause before the deadline (at most
// 32 ms) and a loaded machine's scheduling.
constexpr long long OVERRUN_MS = 700;

struct Operation {
    const char *name;
    std::function<int()> call;
    bool gives_result = true; // inc_module_count has none
};

const Operation CHANGING[] = {
    {"inc_module_count", [] { inc_module_count("m"); return 0; }, false},
    {"LIB_do_delete_xml", [] { return LIB_do_delete_xml("m"); }},
    {"LIB_create_xml", [] { return LIB_create_xml("1", "0", "1", "*", "*", "*", "/bin/job", "m"); }},
    {"create_rtc_xml", [] { return create_rtc_xml(); }},
    {"LIB_create_ddns_xml", [] { return LIB_create_ddns_xml(); }},
    {"LIB_create_smart_xml", [] { return LIB_create_smart_xml("1", "0", "1", "*", "*", "*", "/bin/smart", "1"); }},
    {"LIB_do_ctc", [] { return LIB_do_ctc(); }},
    {"LIB_CROND_ADD", [] { return LIB_CROND_ADD(CROND_DAILY, "m", "/bin/job", 0, 0, 1); }},
    {"LIB_CROND_DEL", [] { return LIB_CROND_DEL("m", "job"); }},
    {"LIB_CROND_DELALL", [] { return LIB_CROND_DELALL("m"); }},
};

// Every changing operation asks for the device's wait, and one that does
// not get the lock within it changes nothing, runs nothing and says so.
TEST(LockWait, AHolderThatNeverLetsGoCostsEveryChangingOperationTheWaitAndChangesNothing)
{
    Holder other;
    shortened = SHORT_WAIT_MS;
    for (const Operation &op : CHANGING) {
        SCOPED_TRACE(op.name);
        asked.clear();
        const auto start = std::chrono::steady_clock::now();
        const int r = op.call();
        const long long waited = ms_since(start);
        if (op.gives_result) {
            EXPECT_EQ(r, CROND_E_BUSY);
        }
        EXPECT_THAT(asked, testing::ElementsAre(crond::LOCK_WAIT_MS));
        EXPECT_GE(waited, SHORT_WAIT_MS);
        EXPECT_LT(waited, SHORT_WAIT_MS + OVERRUN_MS);
    }
    EXPECT_EQ(xml_get_int(CROND_LIST_COUNT_PATH), 0) << "nothing listed, not even unsaved";
    EXPECT_FALSE(device::exists(device::CONFIG));
    EXPECT_FALSE(device::exists(device::CRONTAB));
    EXPECT_THAT(device::calls(), IsEmpty()) << "no command runs without the lock";

    // The operations that change nothing take no lock.
    asked.clear();
    EXPECT_EQ(check_input("0", "1", "*", "*", "*"), 1);
    EXPECT_EQ(check_ps("dont_check"), 1);
    EXPECT_THAT(asked, IsEmpty());

    other.release();
    EXPECT_EQ(LIB_CROND_ADD(CROND_DAILY, "m", "/bin/job", 0, 0, 1), 0);
    EXPECT_EQ(device::read(device::CRONTAB), "0 1 * * * /bin/job\n" + device::FIXED_LINES);
    shortened = -1;
}

// A lock file that cannot be locked is no holder to wait for: each
// changing operation refuses at once, changing nothing.
TEST(LockWait, ALockFileThatCannotBeLockedIsRefusedAtOnce)
{
    shortened = 500; // a wrong wait costs half a second, not the device's 30
    for (const int error : {ENOLCK, EOPNOTSUPP, EINVAL}) {
        SCOPED_TRACE(std::strerror(error));
        flock_error = error;
        for (const Operation &op : CHANGING) {
            SCOPED_TRACE(op.name);
            const auto start = std::chrono::steady_clock::now();
            const int r = op.call();
            const long long waited = ms_since(start);
            if (op.gives_result) {
                EXPECT_EQ(r, CROND_E_LOCK);
            }
            EXPECT_LT(waited, OVERRUN_MS) << "a lock no one holds was waited for";
        }
        flock_error = 0;
        EXPECT_EQ(xml_get_int(CROND_LIST_COUNT_PATH), 0);
        EXPECT_FALSE(device::exists(device::CRONTAB));
        EXPECT_THAT(device::calls(), IsEmpty()) << "no command runs without the lock";
    }
    shortened = -1;
}

// Two callers that find one bad lock file: the one whose replacement comes
// second leaves the first one's file, which may be held, where it is.
TEST(LockWait, ABadLockFileAnotherCallerReplacedFirstIsNotReplacedAgain)
{
    device::write(CROND_LOCK_PATH, "", 0644);
    ASSERT_EQ(chmod(CROND_LOCK_PATH, 0644), 0);
    replaced_meanwhile = true;
    shortened = SHORT_WAIT_MS;
    const int r = LIB_do_ctc();
    shortened = -1;
    ASSERT_FALSE(replaced_meanwhile) << "no replacement was made";
    ASSERT_GE(other_holder, 0);
    EXPECT_EQ(r, CROND_E_BUSY) << "a change went on while the other caller held its lock";
    struct stat named, held;
    ASSERT_EQ(fstat(other_holder, &held), 0);
    ASSERT_EQ(lstat(CROND_LOCK_PATH, &named), 0);
    EXPECT_EQ(named.st_ino, held.st_ino) << "the other caller's lock file was replaced";
    close(other_holder);
    other_holder = -1;
    EXPECT_EQ(LIB_do_ctc(), 0);
    EXPECT_FALSE(device::exists(CROND_LOCK_PATH ".new"));
}

TEST(LockWait, AHolderThatNeverLetsGoCostsTheWaitItself)
{
    Holder other;
    for (const long long wait : {0LL, 100LL, 300LL}) {
        SCOPED_TRACE(wait);
        const auto start = std::chrono::steady_clock::now();
        const crond::ChangeLock lock(wait);
        const long long waited = ms_since(start);
        EXPECT_FALSE(lock.acquired());
        EXPECT_EQ(lock.refusal(), CROND_E_BUSY);
        EXPECT_FALSE(crond::change_lock_held());
        EXPECT_GE(waited, wait);
        EXPECT_LT(waited, wait + OVERRUN_MS);
    }
}

TEST(LockWait, AHolderThatLetsGoWithinTheWaitIsWaitedFor)
{
    auto other = std::make_unique<Holder>();
    std::thread letting_go([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other->release();
    });
    const auto start = std::chrono::steady_clock::now();
    {
        const crond::ChangeLock lock(10'000);
        const long long waited = ms_since(start);
        EXPECT_TRUE(lock.acquired());
        EXPECT_TRUE(crond::change_lock_held());
        EXPECT_GE(waited, 200);
        EXPECT_LT(waited, 200 + OVERRUN_MS);
    }
    EXPECT_FALSE(crond::change_lock_held());
    letting_go.join();
}

// The threads of one process take turns through a mutex of the process,
// also where no lock file can exist and the operation runs unlocked: two
// rebuilds there would write one new table of the same name.
TEST(LockWait, ThreadsOfOneProcessTakeTurnsWithOrWithoutALockFile)
{
    for (const bool lock_file : {true, false}) {
        SCOPED_TRACE(lock_file ? "with a lock file" : "where none can exist");
        if (!lock_file)
            no_lock_file_possible();
        std::atomic<int> stage{0};
        std::thread holder([&] {
            const crond::ChangeLock lock(1'000);
            EXPECT_TRUE(lock.acquired());
            EXPECT_EQ(crond::change_lock_held(), lock_file);
            stage = 1;
            while (stage != 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (stage != 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            const auto start = std::chrono::steady_clock::now();
            const crond::ChangeLock second(SHORT_WAIT_MS);
            EXPECT_FALSE(second.acquired()) << "two threads held the lock at once";
            EXPECT_EQ(second.refusal(), CROND_E_BUSY);
            EXPECT_GE(ms_since(start), SHORT_WAIT_MS);
        }
        stage = 2;
        holder.join();
        const crond::ChangeLock after(SHORT_WAIT_MS);
        EXPECT_TRUE(after.acquired());
    }
}

// Where the manual page and the README tell a reader how long the library
// waits, they give CROND_LOCK_WAIT_SECONDS: a change of it fails here until
// each sentence says the new wait.
TEST(LockWait, TheManualPageAndTheReadmeGiveTheWaitTheOperationsAskFor)
{
    // The words before and after the number of seconds.
    struct Sentence {
        const char *file;
        const char *before, *after;
    };
    const Sentence SENTENCES[] = {
        {CRONDCTL_MANUAL, "The library waits up to ", " seconds for the lock"},
        {CRONDCTL_MANUAL, "library waits for that program as it always does, up to its own ", " seconds"},
        {CRONDCTL_MANUAL, "wait is at most _SECONDS_ + ", " seconds."},
        {CRONDCTL_MANUAL, "Without *--wait*, the library's ", " seconds."},
        {PROJECT_README, "The thirteen exports keep their ", " seconds"},
        {PROJECT_README, "the library waits for it as always, up to ", " seconds"},
        {PROJECT_README, "the whole wait is at most SECONDS + ", "."},
        {PROJECT_README, "A call that cannot have the lock within ", " seconds changes"},
        {PROJECT_README, "every changing operation asks for the device's ", " seconds"},
    };
    // Lines are joined, and every run of blanks made one space: a sentence
    // may break anywhere.
    const auto text_of = [](const char *file) {
        std::ifstream in(file);
        EXPECT_TRUE(in) << file;
        std::string text;
        for (char c; in.get(c);) {
            const bool blank = c == ' ' || c == '\t' || c == '\n';
            if (!blank)
                text += c;
            else if (!text.empty() && text.back() != ' ')
                text += ' ';
        }
        return text;
    };
    const std::string manual = text_of(CRONDCTL_MANUAL), readme = text_of(PROJECT_README);
    for (const Sentence &s : SENTENCES) {
        SCOPED_TRACE(s.before);
        const std::string &text = std::string(s.file) == CRONDCTL_MANUAL ? manual : readme;
        const size_t at = text.find(s.before);
        ASSERT_NE(at, std::string::npos) << "no longer in " << s.file;
        size_t end = at + std::strlen(s.before);
        const size_t digits = end;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            end++;
        ASSERT_GT(end, digits) << "no number after it in " << s.file;
        EXPECT_EQ(text.compare(end, std::strlen(s.after), s.after), 0) << s.file;
        EXPECT_EQ(std::stoi(text.substr(digits, end - digits)), CROND_LOCK_WAIT_SECONDS) << s.file;
    }
}

// The lock is had on the file that has the name: a lock on one removed
// between the open and the flock would exclude nobody who opens the name
// anew.
TEST(LockWait, ALockFileRemovedBeforeItIsLockedIsOpenedAgain)
{
    device::write(CROND_LOCK_PATH, "", 0600);
    removed_before_flock = true;
    const crond::ChangeLock lock(SHORT_WAIT_MS);
    ASSERT_TRUE(lock.acquired());
    EXPECT_FALSE(removed_before_flock) << "the lock file was not removed between the open and the flock";
    const int fd = open(CROND_LOCK_PATH, O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "the lock file has its name again";
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), -1) << "another program could take the lock meanwhile";
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(fd);
}

} // namespace
