// SPDX-License-Identifier: MIT
// The job commands called from programs in every state a device program may
// be in: a umask of 000, SIGCHLD ignored or reaped by a handler of its own,
// other threads calling the library meanwhile, a lock file that someone
// else could hold, an environment, folder, signals, limits and descriptors
// of its own, a reader of its output that went away, a worker it forks in
// the middle of a call.  Each state gets exactly the results a quiet caller
// gets, the saved file, the crontab and the flash copy say the same, and
// every program the library started ran in the state of the device's
// running crond, never in the caller's.
#include <atomic>
#include <dlfcn.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <fcntl.h>
#include <map>
#include <optional>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>
#include <xmldbc.h>

#include "device.h"

namespace {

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

// The Nth write, likewise, is followed by a worker that another thread
// forks: it makes a changing call of its own, says its result and waits.
int fork_at_write = 0;
pid_t worker = 0;
int worker_result_fd = -1;
std::thread forker;

void fork_a_worker(int (*call)() = [] { return LIB_CROND_DEL("nobody", "x"); })
{
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    std::thread([&] {
        worker = fork();
        if (worker == 0) {
            close(result[0]);
            const int r = call();
            (void)!write(result[1], &r, sizeof r);
            for (;;)
                pause();
        }
    }).join();
    close(result[1]);
    worker_result_fd = result[0];
}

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
    if (fork_at_write > 0 && --fork_at_write == 0)
        fork_a_worker();
    return r;
}

namespace {

struct State {
    const char *name;
    std::function<void()> enter;
    int result; // of every job command
    std::function<void()> leave = {}; // after the last call, before the checks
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

void no_restart(int) {}

// Standard output and error of the test, kept aside while a row takes them.
int saved_out = -1, saved_err = -1;

void put_back_output()
{
    std::fflush(stdout);
    std::clearerr(stdout);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
}

void set_soft_limit(int resource, rlim_t value)
{
    rlimit l;
    getrlimit(resource, &l);
    l.rlim_cur = value;
    setrlimit(resource, &l);
}

// Programs named as the device's, which the caller's PATH and folder would
// find first: each leaves a mark.
std::string impostors()
{
    const std::string dir = device::temp("impostors");
    mkdir(dir.c_str(), 0755);
    for (const char *name : {"crond", "killall", "access_mtd", "sh"})
        device::write(dir + "/" + name, "#!/bin/sh\ntouch " + dir + "/ran\n", 0755);
    return dir;
}

const std::string start_path = std::getenv("PATH") ? std::getenv("PATH") : "";
// The device crond's PATH: folders only root can write, as on a device.
constexpr char DEVICE_PATH[] = "/run/device-programs/bin:/run/device-root/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// A flash copy that takes a while: SLOW_MARK exists while it runs.
constexpr char SLOW_MARK[] = "/run/device-programs/slow-copy-running";
void slow_flash_copy()
{
    const std::string script = "/run/device-programs/slow-access_mtd";
    device::write(script,
                  std::string("#!/bin/sh\n: > ") + SLOW_MARK + "\nsleep 1\nrm -f " + SLOW_MARK +
                      "\nPATH=${PATH#*:} exec access_mtd \"$@\"\n",
                  0755);
    device::write("/run/device-programs/next-access_mtd", script + "\n");
}

// Waits (a few seconds at most) for SLOW_MARK to appear.
bool slow_copy_started()
{
    for (int i = 0; i < 5000; i++) {
        if (access(SLOW_MARK, F_OK) == 0)
            return true;
        usleep(1000);
    }
    return false;
}

// A SIGTERM handler of the caller's, as a CGI's web server would make it
// run: it notes whether it ran while the device's program did.
std::atomic<int> sigterms{0}, sigterms_during_copy{0};
void on_sigterm(int)
{
    sigterms++;
    if (access(SLOW_MARK, F_OK) == 0)
        sigterms_during_copy++;
}
std::thread sigterm_sender;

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
    {"EnvironmentOfItsOwn",
     [] {
         setenv("TZ", "Asia/Tokyo", 1);
         setenv("SHELL", "/bin/false", 1);
         setenv("LD_LIBRARY_PATH", "/nonexistent", 1);
         setenv("PATH", (impostors() + ":" + start_path).c_str(), 1);
     },
     0,
     [] {
         unsetenv("TZ");
         unsetenv("SHELL");
         unsetenv("LD_LIBRARY_PATH");
         setenv("PATH", start_path.c_str(), 1);
         EXPECT_FALSE(device::exists(device::temp("impostors/ran"))) << "a program of the caller's PATH ran";
     }},
    {"WorkingFolderOnADataDisk",
     [] {
         const std::string disk = impostors();
         ASSERT_EQ(mount("data-disk", disk.c_str(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
         (void)impostors(); // on the disk now
         ASSERT_EQ(chdir(disk.c_str()), 0);
         setenv("PATH", (".:" + start_path).c_str(), 1);
     },
     0,
     [] {
         setenv("PATH", start_path.c_str(), 1);
         EXPECT_FALSE(device::exists(device::temp("impostors/ran"))) << "a program of the caller's folder ran";
         ASSERT_EQ(chdir("/"), 0);
         EXPECT_EQ(umount(device::temp("impostors").c_str()), 0) << "the disk is held: " << std::strerror(errno);
     }},
    {"SigtermAndSigpipeIgnored",
     [] {
         signal(SIGTERM, SIG_IGN);
         signal(SIGPIPE, SIG_IGN);
     },
     0},
    {"EverySignalBlocked",
     [] {
         sigset_t all;
         sigfillset(&all);
         pthread_sigmask(SIG_BLOCK, &all, nullptr);
     },
     0,
     [] {
         sigset_t all;
         sigfillset(&all);
         pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
     }},
    {"FileSizeLimit", [] { set_soft_limit(RLIMIT_FSIZE, 1 << 20); }, 0,
     [] { set_soft_limit(RLIMIT_FSIZE, RLIM_INFINITY); }},
    {"DescriptorWithoutCloseOnExec",
     [] {
         const int fd = open("/etc/NAS_CFG/usb-disk.db", O_RDWR | O_CREAT, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(dup2(fd, 9), 9);
         if (fd != 9)
             close(fd);
     },
     0, [] { close(9); }},
    {"StandardDescriptorsClosed",
     [] {
         std::fflush(stdout);
         saved_out = fcntl(1, F_DUPFD_CLOEXEC, 10);
         saved_err = fcntl(2, F_DUPFD_CLOEXEC, 10);
         close(0);
         close(1);
         close(2);
     },
     0,
     [] {
         put_back_output();
         EXPECT_EQ(device::read(CROND_LOCK_PATH), "") << "the lock file got descriptor 0, 1 or 2 and was written";
         // The library keeps the closed slots taken by /dev/null.
         char target[64] = "";
         EXPECT_GT(readlink("/proc/self/fd/0", target, sizeof target - 1), 0);
         EXPECT_STREQ(target, "/dev/null");
     }},
    {"StandardOutputAPipeNobodyReads",
     [] {
         signal(SIGPIPE, SIG_DFL);
         int p[2];
         ASSERT_EQ(pipe(p), 0);
         close(p[0]);
         std::fflush(stdout);
         saved_out = fcntl(1, F_DUPFD_CLOEXEC, 10);
         saved_err = fcntl(2, F_DUPFD_CLOEXEC, 10);
         dup2(p[1], 1);
         dup2(p[1], 2);
         close(p[1]);
     },
     0, put_back_output},
    {"SigalrmStormWithoutRestart",
     [] {
         struct sigaction sa = {};
         sa.sa_handler = no_restart;
         sigaction(SIGALRM, &sa, nullptr);
         const itimerval every{{0, 20}, {0, 20}};
         setitimer(ITIMER_REAL, &every, nullptr);
     },
     0,
     [] {
         const itimerval off{};
         setitimer(ITIMER_REAL, &off, nullptr);
     }},
    // The caller's handlers run while a device program does: the calling
    // thread waits in an ordinary wait, not suspended with its signals
    // blocked.
    {"SigtermHandledWhileTheFlashCopyRuns",
     [] {
         struct sigaction sa = {};
         sa.sa_handler = on_sigterm;
         sigaction(SIGTERM, &sa, nullptr);
         slow_flash_copy();
         sigterm_sender = std::thread([caller = pthread_self()] {
             if (slow_copy_started())
                 pthread_kill(caller, SIGTERM);
         });
     },
     0,
     [] {
         sigterm_sender.join();
         signal(SIGTERM, SIG_DFL);
         unlink("/run/device-programs/next-access_mtd");
         EXPECT_EQ(sigterms, 1);
         EXPECT_EQ(sigterms_during_copy, 1) << "the handler ran only once the flash copy had ended";
     }},
    // Forked while another thread waits for a device program: the worker's
    // own restart starts its programs, on no lock of a thread it lacks.
    {"WorkerForkedWhileACommandRuns",
     [] {
         slow_flash_copy();
         forker = std::thread([] {
             if (slow_copy_started())
                 fork_a_worker([] { return LIB_do_ctc(); });
         });
     },
     0,
     [] {
         forker.join();
         unlink("/run/device-programs/next-access_mtd");
         ASSERT_GT(worker, 0);
         pollfd result{worker_result_fd, POLLIN, 0};
         int r = -1;
         EXPECT_EQ(poll(&result, 1, 40'000), 1) << "the worker's restart never ended";
         if (result.revents & POLLIN) {
             EXPECT_EQ(read(worker_result_fd, &r, sizeof r), static_cast<ssize_t>(sizeof r));
         }
         EXPECT_EQ(r, 0);
         kill(worker, SIGKILL);
         waitpid(worker, nullptr, 0);
         close(worker_result_fd);
     }},
    {"WorkerForkedDuringACall", [] { fork_at_write = 3; }, 0,
     [] {
         ASSERT_GT(worker, 0);
         int r = 1;
         EXPECT_EQ(read(worker_result_fd, &r, sizeof r), static_cast<ssize_t>(sizeof r));
         EXPECT_EQ(r, -1) << "the worker's own call, for a module not listed, waited on an inherited lock";
         kill(worker, SIGKILL);
         waitpid(worker, nullptr, 0);
         close(worker_result_fd);
     }},
};

constexpr char STATE_DIR[] = "/run/device-programs/state";

// The device's crond, already running in a state of its own, which the
// programs the library starts must get: a mark in its environment, a umask
// of 027 and a descriptor limit of 1000.
pid_t start_device_crond()
{
    // Root's, from a file and folders only root can write: the library takes
    // the state of no other.
    const std::string daemon_dir = "/run/device-programs/daemon";
    mkdir(daemon_dir.c_str(), 0755);
    const std::string crond = daemon_dir + "/crond";
    device::write(crond, device::read(device::helper("state_probe")), 0755);
    const std::string path = "PATH=" + std::string(DEVICE_PATH),
                      log = std::string("DEVICE_ROOT_LOG=") + std::getenv("DEVICE_ROOT_LOG");
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        umask(027);
        rlimit files{1000, 1000};
        setrlimit(RLIMIT_NOFILE, &files);
        if (chdir("/") != 0)
            _exit(126);
        char *const argv[] = {const_cast<char *>("crond"), const_cast<char *>("--daemon"), nullptr};
        char *const envp[] = {const_cast<char *>(path.c_str()), const_cast<char *>(log.c_str()),
                              const_cast<char *>("PWD=/"), const_cast<char *>("DEVICE_MARK=device"), nullptr};
        execve(crond.c_str(), argv, envp);
        _exit(127);
    }
    for (int i = 0; i < 500 && !device::exists(std::string(STATE_DIR) + "/daemon"); i++)
        usleep(10000);
    return pid;
}

// Every program the library started ran in the daemon's state: its
// environment, umask and limits, the root folder, no signal blocked or
// ignored, /dev/null on 0-2 and nothing else open.
void expect_device_state()
{
    const auto daemon = device::probed(std::string(STATE_DIR) + "/daemon");
    ASSERT_EQ(daemon.at("Umask:").count("0027"), 1u);
    std::set<std::string> programs;
    for (const std::string &file : device::probe_files()) {
        const std::string program = device::probed_program(file);
        programs.insert(program);
        const auto state = device::probed(file);
        EXPECT_EQ(state.at("env"), daemon.at("env")) << program;
        EXPECT_EQ(state.at("Umask:"), daemon.at("Umask:")) << program;
        EXPECT_EQ(state.at("limit"), daemon.at("limit")) << program;
        EXPECT_EQ(state.at("cwd"), std::set<std::string>{"/"}) << program;
        EXPECT_EQ(state.at("SigBlk:"), std::set<std::string>{"0000000000000000"}) << program;
        EXPECT_EQ(state.at("SigIgn:"), std::set<std::string>{"0000000000000000"}) << program;
        EXPECT_EQ(state.at("fd"), (std::set<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"})) << program;
    }
    EXPECT_EQ(programs, (std::set<std::string>{"access_mtd", "crond", "killall"}));
}

void PrintTo(const State &s, std::ostream *out)
{
    *out << s.name;
}

class CallerState : public testing::TestWithParam<State> {};

TEST_P(CallerState, GetsTheResultsOfAQuietCallerAndAConsistentDevice)
{
    const State &s = GetParam();
    device::write(device::FRAGMENT, "0 1 * * * /usr/sbin/static.sh\n");
    const pid_t device_crond = start_device_crond();
    for (const char *program : {"crond", "killall", "access_mtd"})
        ASSERT_EQ(symlink(device::helper("state_probe").c_str(),
                          (std::string(device::PROGRAMS_DIR) + "/" + program).c_str()), 0);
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
    // A refused job says so on standard output, and the command goes on.
    EXPECT_EQ(LIB_CROND_ADD(CROND_DAILY, "backup", "/usr/bin/never", 0, 0, 24), done ? CROND_E_JOB : s.result);
    if (s.leave)
        s.leave();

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
        expect_device_state();
    } else {
        EXPECT_FALSE(device::exists(device::CONFIG));
        EXPECT_FALSE(device::exists(device::CRONTAB));
        EXPECT_THAT(device::calls(), testing::IsEmpty());
    }
    neighbours.finish();
    EXPECT_EQ(device::zombies(), 0);
    kill(device_crond, SIGKILL);
    waitpid(device_crond, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(States, CallerState, testing::ValuesIn(STATES),
                         [](const testing::TestParamInfo<State> &i) { return std::string(i.param.name); });

// Runs F on a thread of its own and waits for it at most SECONDS: false
// when it has not returned by then (it is left to the end of the program).
bool returns_within(int seconds, std::function<void()> f)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([f, done] {
        f();
        *done = true;
    }).detach();
    for (int i = 0; i < seconds * 100 && !*done; i++)
        usleep(10000);
    return *done;
}

// A thread cancelled inside a call (a program's worker stopped with
// pthread_cancel) finishes the call first: nothing it held is kept, and
// the cancel takes effect after it, at the thread's next cancellation
// point.  Cancelled while counting processes, likewise.
TEST(CallerCancel, AThreadCancelledInsideACallFinishesItFirst)
{
    for (const char *program : {"crond", "killall", "access_mtd"})
        ASSERT_EQ(symlink(device::helper("state_probe").c_str(),
                          (std::string(device::PROGRAMS_DIR) + "/" + program).c_str()), 0);
    slow_flash_copy();
    static std::atomic<int> result{1};
    static std::atomic<bool> after_call{false};
    pthread_t worker;
    ASSERT_EQ(pthread_create(
                  &worker, nullptr,
                  [](void *) -> void * {
                      result = LIB_CROND_ADD(CROND_DAILY, "backup", "/usr/bin/backup", 0, 0, 3);
                      after_call = true;
                      pthread_testcancel();
                      after_call = false; // not reached: the cancel waited for the call's end
                      return nullptr;
                  },
                  nullptr),
              0);
    ASSERT_TRUE(slow_copy_started());
    ASSERT_EQ(pthread_cancel(worker), 0);
    void *how = nullptr;
    ASSERT_EQ(pthread_join(worker, &how), 0);
    EXPECT_EQ(how, PTHREAD_CANCELED);
    EXPECT_EQ(result, 0) << "the call was cut short";
    EXPECT_TRUE(after_call);
    EXPECT_TRUE(saved_job("backup", "/usr/bin/backup"));
    unlink("/run/device-programs/next-access_mtd");
    // Neither the lock, the library's mutexes nor the census are held.
    int next = 1;
    EXPECT_TRUE(returns_within(20, [&next] { next = LIB_CROND_DEL("backup", "nothing"); }))
        << "the next call waits on what the cancelled thread held";
    EXPECT_EQ(next, 0);

    static std::atomic<bool> counting{false};
    pthread_t counter;
    ASSERT_EQ(pthread_create(
                  &counter, nullptr,
                  [](void *) -> void * {
                      for (;;) {
                          counting = true;
                          check_ps("crond");
                          pthread_testcancel();
                      }
                  },
                  nullptr),
              0);
    while (!counting)
        usleep(1000);
    for (int i = 0; i < 20; i++) // somewhere inside a count
        sched_yield();
    ASSERT_EQ(pthread_cancel(counter), 0);
    ASSERT_EQ(pthread_join(counter, nullptr), 0);
    EXPECT_TRUE(returns_within(20, [] { check_ps("crond"); })) << "the census waits on a cancelled count";
    EXPECT_EQ(device::zombies(), 0);
}

// Whose state the device's programs start in.  A process called crond
// speaks for the device only if it is root's in every uid and runs a file
// that only root can change; otherwise init's state is taken.  Whatever the
// source, what would let a planted variable or folder choose what root
// runs is dropped, and a limit that would cut or starve root's programs is
// not carried.  The shell is what is looked at: the state probe stands in
// for /bin/sh, and runs nothing after it.
struct SourceLimit {
    int resource;
    rlim_t soft;  // set on the running daemon
    bool carried; // the shell gets it; otherwise the caller's stays
};

struct Source {
    const char *name;
    std::vector<std::string> env; // the daemon's, beside DEVICE_MARK=device
    bool speaks;                  // the daemon's state reaches the shell
    std::vector<std::string> absent = {}; // entries the shell must not get (by name)
    const char *path = nullptr;           // the shell's whole PATH entry, when checked
    uid_t uids[3] = {0, 0, 0};            // real, effective, saved
    mode_t exe_mode = 0755;
    mode_t folder_mode = 0755;
    uid_t folder_owner = 0;
    std::vector<SourceLimit> limits = {};
};

const std::string device_path_entry = std::string("PATH=") + DEVICE_PATH;

const Source SOURCES[] = {
    {"ARootCrond", {device_path_entry}, true, {}, device_path_entry.c_str()},
    {"ACrondOfAUser", {device_path_entry}, false, {}, nullptr, {1000, 1000, 1000}},
    {"ARootCrondWithAUsersEffectiveUid", {device_path_entry}, false, {}, nullptr, {0, 1000, 0}},
    // exec makes the saved uid the effective one: a setuid crond of root's
    // that a user started, and one root started as a user.
    {"ASetuidRootCrondAUserStarted", {device_path_entry}, false, {}, nullptr, {1000, 0, 0}},
    {"ARootCrondRunningAFileTheGroupCanWrite", {device_path_entry}, false, {}, nullptr, {0, 0, 0}, 0775},
    {"ARootCrondRunningAFileAnyoneCanWrite", {device_path_entry}, false, {}, nullptr, {0, 0, 0}, 0757},
    {"ARootCrondInAFolderAnyoneCanWrite", {device_path_entry}, false, {}, nullptr, {0, 0, 0}, 0755, 0777},
    {"ARootCrondInAUsersFolder", {device_path_entry}, false, {}, nullptr, {0, 0, 0}, 0755, 0755, 1000},
    // A crond that killall has just stopped shows an empty environment.
    {"ARootCrondWithAnEmptyEnvironment", {}, false},
    // One that does not fit is not cut.
    {"ARootCrondWithATooLongEnvironment", {device_path_entry, "BIG=" + std::string(9000, 'x')}, false, {"BIG"}},
    {"UnsafeVariablesOfARootCrond",
     {device_path_entry, "LD_PRELOAD=/run/device-programs/none.so", "LD_LIBRARY_PATH=/run/device-programs",
      "BASH_ENV=/run/device-programs/rc", "ENV=/run/device-programs/rc", "IFS=/", "SHELLOPTS=xtrace",
      "CDPATH=/run", "GCONV_PATH=/run", "GLIBC_TUNABLES=glibc.malloc.check=3", "TMPDIR=/run",
      "BASH_FUNC_ls%%=() {  echo ran; }", "BASH_FUNC_cp()=echo ran", "OLD_BASH_FUNCTION=() { :; }; echo ran", "NO_VALUE_AT_ALL"},
     true,
     {"LD_PRELOAD", "LD_LIBRARY_PATH", "BASH_ENV", "ENV", "IFS", "SHELLOPTS", "CDPATH", "GCONV_PATH",
      "GLIBC_TUNABLES", "TMPDIR", "BASH_FUNC_ls%%", "BASH_FUNC_cp()", "OLD_BASH_FUNCTION", "NO_VALUE_AT_ALL"},
     device_path_entry.c_str()},
    {"PathFoldersOthersCouldFill",
     {"PATH=bin:.::/run/device-programs/open:/run/device-programs/open/sub:/run/device-programs/users:" +
      std::string(DEVICE_PATH)},
     true, {}, device_path_entry.c_str()},
    {"NoPathFolderOnlyRootCanFill", {"PATH=bin:/run/device-programs/open"}, true, {}, "PATH=/sbin:/usr/sbin:/bin:/usr/bin"},
    {"LimitsOfARootCrond", {device_path_entry}, true, {}, nullptr, {0, 0, 0}, 0755, 0755, 0,
     {{RLIMIT_NOFILE, 1000, true}, {RLIMIT_FSIZE, 1 << 30, true}}},
    {"AFileSizeLimitOfZero", {device_path_entry}, true, {}, nullptr, {0, 0, 0}, 0755, 0755, 0,
     {{RLIMIT_FSIZE, 0, false}}},
    {"FourDescriptors", {device_path_entry}, true, {}, nullptr, {0, 0, 0}, 0755, 0755, 0,
     {{RLIMIT_NOFILE, 4, false}}},
    {"AProcessLimitOfOne", {device_path_entry}, true, {}, nullptr, {0, 0, 0}, 0755, 0755, 0,
     {{RLIMIT_NPROC, 1, false}}},
};

void PrintTo(const Source &s, std::ostream *out)
{
    *out << s.name;
}

// The line for RESOURCE ("Max open files ...") of /proc/PID/limits, or of
// a probed state ("limit Max open files ...").
std::string limit_line(const std::string &limits_file, int resource, const std::string &prefix = "")
{
    const char *name = resource == RLIMIT_NOFILE  ? "Max open files"
                       : resource == RLIMIT_FSIZE ? "Max file size"
                                                  : "Max processes";
    std::istringstream in(device::read(limits_file));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix + name, 0) == 0)
            return line;
    }
    return "";
}

// The value of the entry NAME in a probed environment, or nullopt.
std::optional<std::string> entry_of(const std::set<std::string> &env, const std::string &name)
{
    for (const std::string &e : env) {
        if (e.rfind(name + "=", 0) == 0 || e == name)
            return e;
    }
    return std::nullopt;
}

class DeviceSource : public testing::TestWithParam<Source> {};

TEST_P(DeviceSource, OnlyWhatRootGaveReachesTheProgramsRootStarts)
{
    const Source &s = GetParam();
    ASSERT_EQ(chdir("/"), 0);
    // Folders for the daemon's file and for PATH.
    const std::string base = "/run/device-programs";
    for (const auto &[dir, mode] : std::vector<std::pair<std::string, mode_t>>{
             {base + "/daemon", s.folder_mode}, {base + "/open", 0777}, {base + "/open/sub", 0755}, {base + "/users", 0755}}) {
        mkdir(dir.c_str(), mode);
        ASSERT_EQ(chmod(dir.c_str(), mode), 0);
    }
    const bool other_users = chown((base + "/users").c_str(), 1000, 1000) == 0;
    bool of_users = s.folder_owner != 0 || s.uids[0] != 0 || s.uids[1] != 0 || s.uids[2] != 0;
    for (const std::string &e : s.env)
        of_users = of_users || e.find(base + "/users") != std::string::npos;
    if (!other_users && of_users)
        GTEST_SKIP() << "this user namespace has no other user";
    if (s.folder_owner != 0) {
        ASSERT_EQ(chown((base + "/daemon").c_str(), s.folder_owner, s.folder_owner), 0);
    }
    const std::string crond = base + "/daemon/crond";
    device::write(crond, device::read(device::helper("state_probe")), s.exe_mode);
    ASSERT_EQ(chmod(crond.c_str(), s.exe_mode), 0);

    std::vector<std::string> env = s.env;
    if (!env.empty())
        env.push_back("DEVICE_MARK=device");
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t daemon = fork();
    if (daemon == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        rlimit files{1000, 1000};
        setrlimit(RLIMIT_NOFILE, &files);
        if (setresuid(s.uids[0], s.uids[1], s.uids[2]) != 0)
            _exit(126);
        char *const argv[] = {const_cast<char *>("crond"), const_cast<char *>("--daemon"), nullptr};
        execve(crond.c_str(), argv, envp.data());
        _exit(127);
    }
    ASSERT_GT(daemon, 0);
    const std::string proc = "/proc/" + std::to_string(daemon);
    for (int i = 0; i < 500 && device::read(proc + "/comm") != "crond\n"; i++)
        usleep(10000);
    ASSERT_EQ(device::read(proc + "/comm"), "crond\n");
    for (const SourceLimit &l : s.limits) {
        rlimit now;
        ASSERT_EQ(prlimit(daemon, static_cast<__rlimit_resource>(l.resource), nullptr, &now), 0);
        now.rlim_cur = l.soft;
        ASSERT_EQ(prlimit(daemon, static_cast<__rlimit_resource>(l.resource), &now, nullptr), 0);
    }
    std::map<int, std::string> daemon_limits, caller_limits;
    for (const SourceLimit &l : s.limits) {
        daemon_limits[l.resource] = limit_line(proc + "/limits", l.resource);
        caller_limits[l.resource] = limit_line("/proc/self/limits", l.resource);
        ASSERT_NE(daemon_limits[l.resource], caller_limits[l.resource]) << "a limit no test could tell apart";
    }

    // The shell: the probe, and then a program that runs nothing.
    const std::string runs_nothing = device::temp("true");
    ASSERT_EQ(device::run({"cp", "/bin/true", runs_nothing}), 0);
    device::write("/run/device-programs/next-sh", runs_nothing + "\n");
    ASSERT_EQ(mount(device::helper("state_probe").c_str(), "/bin/sh", nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    const int r = LIB_do_ctc();
    EXPECT_EQ(umount("/bin/sh"), 0) << std::strerror(errno);
    kill(daemon, SIGKILL);
    waitpid(daemon, nullptr, 0);
    EXPECT_EQ(r, 0);

    const std::vector<std::string> shells = device::probe_files("sh");
    ASSERT_EQ(shells.size(), 1u) << "the restart started one shell";
    auto state = device::probed(shells[0]);
    const std::set<std::string> &shell_env = state["env"];
    std::string all;
    for (const std::string &e : shell_env)
        all += e + "\n";
    SCOPED_TRACE(all);
    const char *log = std::getenv("DEVICE_ROOT_LOG");
    ASSERT_NE(log, nullptr);
    if (s.speaks) {
        EXPECT_TRUE(entry_of(shell_env, "DEVICE_MARK")) << "the daemon's state was passed over";
        EXPECT_FALSE(entry_of(shell_env, "DEVICE_ROOT_LOG")) << "init's state was taken";
    } else {
        EXPECT_FALSE(entry_of(shell_env, "DEVICE_MARK")) << "the state of a crond that does not speak for the device was taken";
        EXPECT_EQ(entry_of(shell_env, "DEVICE_ROOT_LOG"), std::string("DEVICE_ROOT_LOG=") + log) << "init's state was passed over";
    }
    for (const std::string &name : s.absent)
        EXPECT_FALSE(entry_of(shell_env, name)) << name << " was handed on";
    if (s.path) {
        EXPECT_EQ(entry_of(shell_env, "PATH"), std::string(s.path));
    }
    for (const SourceLimit &l : s.limits) {
        EXPECT_EQ(limit_line(shells[0], l.resource, "limit "), "limit " + (l.carried ? daemon_limits : caller_limits)[l.resource])
            << (l.carried ? "the daemon's limit was not carried" : "a limit that cuts or starves was carried");
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, DeviceSource, testing::ValuesIn(SOURCES),
                         [](const testing::TestParamInfo<Source> &i) { return std::string(i.param.name); });

} // namespace
