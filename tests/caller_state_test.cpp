// The job commands called from programs in every state a device program may
// be in: a umask of 000, SIGCHLD ignored or reaped by a handler of its own,
// other threads calling the library meanwhile, a lock file that someone
// else could hold.  Each state gets exactly the results a quiet caller gets,
// and the saved file, the crontab and the flash copy say the same.
#include <atomic>
#include <dlfcn.h>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>
#include <xmldbc.h>

#include "device.h"

namespace {

// The children of this process that have ended and were never reaped.
int zombies()
{
    int n = 0;
    DIR *d = opendir("/proc");
    while (const dirent *e = d ? readdir(d) : nullptr) {
        std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        if (!std::getline(in, line) || line.rfind(')') == std::string::npos)
            continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state;
        long ppid;
        rest >> state >> ppid;
        n += state == 'Z' && ppid == getpid();
    }
    if (d)
        closedir(d);
    return n;
}

// The test's own look at the saved file, from another process: it waits for
// that process itself, whatever the state under test did to SIGCHLD.
int dbtool(const std::vector<std::string> &args, std::string *out = nullptr)
{
    struct sigaction dfl = {}, saved;
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &dfl, &saved);
    std::vector<std::string> command = {device::helper("dbtool")};
    command.insert(command.end(), args.begin(), args.end());
    const int r = device::run(command, out);
    sigaction(SIGCHLD, &saved, nullptr);
    return r;
}

void reap_all(int)
{
    const int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
}

// The saved file holds a job with COMMAND.
bool saved_job(const std::string &module, const std::string &command)
{
    std::string out;
    dbtool({"int", "/system_mgr/crond/" + module + "/item#"}, &out);
    for (int i = 1; i <= std::atoi(out.c_str()); i++) {
        std::string run;
        dbtool({"get", "/system_mgr/crond/" + module + "/item:" + std::to_string(i) + "/run"}, &run);
        if (run == command)
            return true;
    }
    return false;
}

bool crontab_holds(const std::string &command)
{
    return device::exists(device::CRONTAB) &&
           device::read(device::CRONTAB).find(" " + command + "\n") != std::string::npos;
}

mode_t mode_of(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? st.st_mode & 07777 : 0;
}

// Another program, which takes no lock, saves a change of its own.
void another_program_saves()
{
    ASSERT_EQ(dbtool({"set", "/net/gw", "10.0.0.1", "save"}), 0);
}

// The Nth write of this program to the database, from the next one, is
// followed at once by another program's save; 0 for none.
int save_at_write = 0;

} // namespace

// Stands between the library and the database, as another program's save
// would come between two writes of an item.
extern "C" int xml_set_str(const char *path, const char *value)
{
    using Set = int (*)(const char *, const char *);
    static const Set next = reinterpret_cast<Set>(dlsym(RTLD_NEXT, "xml_set_str"));
    const int r = next(path, value);
    if (save_at_write > 0 && --save_at_write == 0)
        another_program_saves();
    return r;
}

namespace {

struct State {
    const char *name;
    std::function<void()> enter;
    int result; // of every job command
};

// Threads that call the operations that take no lock, for as long as the
// job commands run.
struct Neighbours {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    void start()
    {
        threads.emplace_back([this] {
            while (!stop)
                check_ps("crond");
        });
        threads.emplace_back([this] {
            FILE *out = std::fopen("/dev/null", "w");
            while (!stop) {
                do_module(out, "backup");
                check_input("0", "3", "*", "*", "1");
            }
            std::fclose(out);
        });
    }
    // Before the program ends: the database must not go away under them.
    void finish()
    {
        stop = true;
        for (std::thread &t : threads)
            t.join();
        threads.clear();
    }
};
Neighbours neighbours;

const State STATES[] = {
    {"Quiet", [] {}, 0},
    {"Umask000", [] { umask(0); }, 0},
    {"SigchldIgnored", [] { signal(SIGCHLD, SIG_IGN); }, 0},
    {"SigchldReapedByAHandler",
     [] {
         struct sigaction sa = {};
         sa.sa_handler = reap_all;
         sa.sa_flags = SA_RESTART;
         sigaction(SIGCHLD, &sa, nullptr);
     },
     0},
    {"OtherThreadsCallingTheLibrary", [] { neighbours.start(); }, 0},
    {"LockFileReadableByAll",
     [] {
         device::write(CROND_LOCK_PATH, "", 0644);
         chmod(CROND_LOCK_PATH, 0644);
     },
     0},
    // Its own unsaved change, and another program's save before the call:
    // both reach the file.
    {"UnsavedChangeAndAnotherProgramsSave",
     [] {
         ASSERT_EQ(xml_set_str("/net/ip", "10.0.0.2"), 0);
         another_program_saves();
     },
     0},
    // The first job command writes the list entry and the item's seven
    // nodes: another program saves after each of them in turn.
    {"AnotherProgramSavesAfterWrite1", [] { save_at_write = 1; }, 0},
    {"AnotherProgramSavesAfterWrite2", [] { save_at_write = 2; }, 0},
    {"AnotherProgramSavesAfterWrite3", [] { save_at_write = 3; }, 0},
    {"AnotherProgramSavesAfterWrite4", [] { save_at_write = 4; }, 0},
    {"AnotherProgramSavesAfterWrite5", [] { save_at_write = 5; }, 0},
    {"AnotherProgramSavesAfterWrite6", [] { save_at_write = 6; }, 0},
    {"AnotherProgramSavesAfterWrite7", [] { save_at_write = 7; }, 0},
    {"AnotherProgramSavesAfterWrite8", [] { save_at_write = 8; }, 0},
    {"LockPathALink", [] { symlink("/etc/NAS_CFG/elsewhere", CROND_LOCK_PATH); }, CROND_E_LOCK},
};

void PrintTo(const State &s, std::ostream *out)
{
    *out << s.name;
}

class CallerState : public testing::TestWithParam<State> {};

TEST_P(CallerState, GetsTheResultsOfAQuietCallerAndAConsistentDevice)
{
    const State &s = GetParam();
    device::write(device::FRAGMENT, "0 1 * * * /usr/sbin/static.sh\n");
    s.enter();
    const bool done = s.result == 0;

    EXPECT_EQ(LIB_CROND_ADD(CROND_WEEKLY, "backup", "/usr/bin/backup --full", 1, 0, 3), s.result);
    EXPECT_EQ(LIB_CROND_ADD(CROND_DAILY, "backup", "/usr/bin/backup --quick", 0, 0, 4), s.result);
    EXPECT_EQ(LIB_CROND_ADD(CROND_MONTHLY, "media", "/usr/sbin/media-scan", 0, 15, 2), s.result);
    EXPECT_EQ(saved_job("backup", "/usr/bin/backup --full"), done);
    EXPECT_EQ(crontab_holds("/usr/bin/backup --full"), done);

    EXPECT_EQ(LIB_CROND_DEL("backup", "--quick"), s.result);
    EXPECT_FALSE(saved_job("backup", "/usr/bin/backup --quick"));
    EXPECT_FALSE(crontab_holds("/usr/bin/backup --quick"));
    EXPECT_EQ(saved_job("backup", "/usr/bin/backup --full"), done);

    EXPECT_EQ(LIB_CROND_DELALL("media"), s.result);
    EXPECT_FALSE(saved_job("media", "/usr/sbin/media-scan"));
    EXPECT_FALSE(crontab_holds("/usr/sbin/media-scan"));

    if (done) {
        // The whole item, each of its nodes, in the file.
        std::string item;
        for (const char *node : {"method", "1", "2", "3", "4", "5", "run"}) {
            std::string value;
            EXPECT_EQ(dbtool({"get", std::string("/system_mgr/crond/backup/item:1/") + node}, &value), 0) << node;
            item += value + "|";
        }
        EXPECT_EQ(item, "2|0|3|*|*|1|/usr/bin/backup --full|");
        const std::string name = s.name;
        if (name.rfind("AnotherProgram", 0) == 0 || name.rfind("UnsavedChange", 0) == 0) {
            std::string other;
            EXPECT_EQ(dbtool({"get", "/net/gw"}, &other), 0);
            EXPECT_EQ(other, "10.0.0.1") << "another program's change is kept";
        }
        if (name.rfind("UnsavedChange", 0) == 0) {
            std::string own;
            EXPECT_EQ(dbtool({"get", "/net/ip"}, &own), 0);
            EXPECT_EQ(own, "10.0.0.2") << "the program's own unsaved change is carried over, not dropped";
        }
        EXPECT_EQ(device::read(device::CRONTAB),
                  "0 1 * * * /usr/sbin/static.sh\n0 3 * * 1 /usr/bin/backup --full\n" + device::FIXED_LINES);
        EXPECT_EQ(device::read(device::FLASH_COPY), device::read(device::CONFIG));
        EXPECT_EQ(mode_of(device::CRONTAB), 0600u);
        EXPECT_EQ(mode_of(CROND_LOCK_PATH), 0600u);
    } else {
        EXPECT_FALSE(device::exists(device::CONFIG));
        EXPECT_FALSE(device::exists(device::CRONTAB));
        EXPECT_THAT(device::calls(), testing::IsEmpty());
    }
    neighbours.finish();
    EXPECT_EQ(zombies(), 0);
}

INSTANTIATE_TEST_SUITE_P(States, CallerState, testing::ValuesIn(STATES),
                         [](const testing::TestParamInfo<State> &i) { return std::string(i.param.name); });

} // namespace
