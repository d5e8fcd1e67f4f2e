// The job commands called from programs in every state a device program may
// be in: a umask of 000, SIGCHLD ignored or reaped by a handler of its own,
// other threads calling the library meanwhile, a lock file that someone
// else could hold.  Each state gets exactly the results a quiet caller gets,
// and the saved file, the crontab and the flash copy say the same.
#include <atomic>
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
    device::run({device::helper("dbtool"), "int", "/system_mgr/crond/" + module + "/item#"}, &out);
    for (int i = 1; i <= std::atoi(out.c_str()); i++) {
        std::string run;
        device::run({device::helper("dbtool"), "get",
                     "/system_mgr/crond/" + module + "/item:" + std::to_string(i) + "/run"},
                    &run);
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
    ~Neighbours()
    {
        stop = true;
        for (std::thread &t : threads)
            t.join();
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
    EXPECT_EQ(zombies(), 0);
}

INSTANTIATE_TEST_SUITE_P(States, CallerState, testing::ValuesIn(STATES),
                         [](const testing::TestParamInfo<State> &i) { return std::string(i.param.name); });

} // namespace
