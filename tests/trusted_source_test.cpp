// SPDX-License-Identifier: MIT
// A local user who is not root tries to have root's programs started in a
// state of its own: a process of its own named crond (a file so named, a
// process renamed with prctl, a setuid-root program started under that
// name) carrying its PATH, LD_PRELOAD, BASH_ENV, umask or limits; or a root
// crond that was once started with the user's state.  Whichever it is, the
// programs the library starts for a root caller run none of the user's
// programs as root, get the state of the device's own crond, never the
// user's, and the flash copy is the whole saved file.
//
// The user's process is started before the device's crond, so that it is
// the first process of that name in /proc: on the device it is the one
// "killall crond" left running while a new root crond started after it.
// Programs a user runs, and those started as the trusted crond, are copies
// under /run (the device root's own 0755 tmpfs): the build tree may sit in
// a folder the user cannot read, or one the library must not trust.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>

#include "device.h"

namespace {

constexpr uid_t USER = 1000;
const std::string HOME = "/run/home/user";
const std::string MARKS = HOME + "/ran"; // "NAME uid=N": each program of the user's that ran
const std::string STATE_DIR = "/run/device-programs/state";
const std::string DEVICE_PATH = "/run/device-programs/bin:/run/stand-ins:/usr/sbin:/usr/bin:/sbin:/bin";

void copy_file(const std::string &from, const std::string &to, mode_t mode, uid_t owner)
{
    device::write(to, device::read(from), mode);
    ASSERT_EQ(chown(to.c_str(), owner, owner), 0) << to;
    ASSERT_EQ(chmod(to.c_str(), mode), 0) << to; // after chown, which clears a setuid bit
}

void make_dir(const std::string &dir, uid_t owner)
{
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir << ": " << std::strerror(errno);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chown(dir.c_str(), owner, owner), 0);
}

// The user's home: its own killall, crond and access_mtd first on its PATH
// and a BASH_ENV file, each leaving a mark; its library; the holdout as a
// file named crond, and as a worker that renames itself.  A setuid-root
// copy of the holdout, in a folder of root's.
void make_user_home()
{
    make_dir("/run/home", 0);
    make_dir(HOME, USER);
    make_dir(HOME + "/bin", USER);
    make_dir(HOME + "/lib", USER);
    make_dir(HOME + "/setuid", USER);
    for (const char *name : {"killall", "crond", "access_mtd"}) {
        device::write(HOME + "/bin/" + name, "#!/bin/sh\necho \"" + std::string(name) + " uid=$(id -u)\" >>" + MARKS + "\n",
                      0755);
        ASSERT_EQ(chown((HOME + "/bin/" + name).c_str(), USER, USER), 0);
    }
    device::write(HOME + "/env.sh", "echo \"BASH_ENV uid=$(id -u)\" >>" + MARKS + "\n", 0644);
    ASSERT_EQ(chown((HOME + "/env.sh").c_str(), USER, USER), 0);
    copy_file(device::helper("libuser_mark.so"), HOME + "/lib/libuser_mark.so", 0755, USER);
    copy_file(device::helper("holdout"), HOME + "/crond", 0755, USER);
    copy_file(device::helper("holdout"), HOME + "/worker", 0755, USER);
    // Root's folders that others may write to, or that lie in one.
    make_dir("/run/open", 0);
    ASSERT_EQ(chmod("/run/open", 0777), 0);
    make_dir("/run/open/sub", 0);
    for (const std::string dir : {"/run/open", "/run/open/sub"}) {
        for (const char *name : {"killall", "crond", "access_mtd"})
            device::write(dir + "/" + name,
                          "#!/bin/sh\necho \"" + dir + "/" + name + " uid=$(id -u)\" >>" + MARKS + "\n", 0755);
    }
    make_dir("/run/setuid", 0);
    copy_file(device::helper("holdout"), "/run/setuid/holdout", 04755, 0);
    ASSERT_EQ(symlink("/run/setuid/holdout", (HOME + "/setuid/crond").c_str()), 0);
    device::write(MARKS, "", 0666);
    ASSERT_EQ(chmod(MARKS.c_str(), 0666), 0);
}

// The device's programs as the device root has them, in folders of
// root's: the state probe in front of each, then the recording stand-in.
void install_device_programs()
{
    make_dir("/run/stand-ins", 0);
    for (const char *name : {"killall", "crond", "access_mtd", "record"})
        copy_file(std::string(DEVICE_PROGRAMS) + "/" + name, std::string("/run/stand-ins/") + name, 0755, 0);
    copy_file(device::helper("state_probe"), "/run/device-programs/probe", 0755, 0);
    for (const char *name : {"killall", "crond", "access_mtd"})
        ASSERT_EQ(symlink("/run/device-programs/probe", (std::string(device::PROGRAMS_DIR) + "/" + name).c_str()), 0);
}

enum class Holder {
    None,       // no process of the user's
    OwnFile,    // HOME/crond, the user's own file
    Renamed,    // HOME/worker, renamed with prctl
    SetuidRoot, // the setuid-root holdout, started as HOME/setuid/crond
};

struct Limit {
    int resource = -1;
    rlim_t value = 0;
};

struct Attack {
    const char *name;
    Holder holder;
    // Added to the environment of whichever carries the user's state: its
    // own process, or (Holder::None) root's crond itself.
    std::vector<std::string> env = {};
    std::string path_before = ""; // put in front of that PATH
    int umask = -1;
    Limit limit = {};
    // Entries of a planted root crond that are no danger, and stay.
    std::vector<std::string> kept = {};
};

const std::string USER_LIBRARY = "LD_PRELOAD=" + HOME + "/lib/libuser_mark.so";
const std::string USER_BASH_ENV = "BASH_ENV=" + HOME + "/env.sh";

const Attack ATTACKS[] = {
    // No attack: the device's crond alone is the source, as it always was.
    {.name = "TheDevicesCrondAlone", .holder = Holder::None},
    {.name = "OwnFileNamedCrond", .holder = Holder::OwnFile},
    {.name = "RenamedProcess", .holder = Holder::Renamed},
    {.name = "SetuidRootProgramNamedCrond", .holder = Holder::SetuidRoot},
    {.name = "PathToItsOwnPrograms", .holder = Holder::OwnFile, .path_before = HOME + "/bin:"},
    {.name = "LdPreload", .holder = Holder::OwnFile, .env = {USER_LIBRARY}},
    {.name = "BashEnv", .holder = Holder::OwnFile, .env = {USER_BASH_ENV}},
    {.name = "Umask000", .holder = Holder::OwnFile, .umask = 0},
    {.name = "FileSizeLimit0", .holder = Holder::OwnFile, .limit = {RLIMIT_FSIZE, 0}},
    {.name = "DescriptorLimit4", .holder = Holder::OwnFile, .limit = {RLIMIT_NOFILE, 4}},
    {.name = "PoisonedRootCrond",
     .holder = Holder::None,
     .env = {USER_LIBRARY, USER_BASH_ENV, "PLANTED=1"},
     .path_before = HOME + "/bin:",
     .kept = {"PLANTED=1"}},
    // Each entry relative, empty, or a folder others may write to or that
    // lies in one; the programs run in "/".
    {.name = "RootCrondWithPathEntriesOthersCouldChange",
     .holder = Holder::None,
     .path_before = ".::run/home/user/bin:/run/open:/run/open/sub:" + HOME + "/bin:"},
    // What makes the dynamic linker, the C library or a shell run or load
    // what the variable names; a shell's xtrace runs PS4's substitution.
    {.name = "RootCrondWithUnsecureVariables",
     .holder = Holder::None,
     .env = {"LD_LIBRARY_PATH=" + HOME + "/lib", "LD_AUDIT=" + HOME + "/lib/libuser_mark.so",
             "GCONV_PATH=" + HOME, "GETCONF_DIR=" + HOME, "GLIBC_TUNABLES=glibc.malloc.perturb=85",
             "HOSTALIASES=" + HOME + "/hosts", "LOCALDOMAIN=user.example", "LOCPATH=" + HOME,
             "MALLOC_TRACE=" + HOME + "/malloc", "NIS_PATH=" + HOME, "NLSPATH=" + HOME + "/%N",
             "RESOLV_HOST_CONF=" + HOME + "/host.conf", "RES_OPTIONS=ndots:15", "TMPDIR=" + HOME,
             "TZDIR=" + HOME, USER_BASH_ENV, "ENV=" + HOME + "/env.sh", "SHELLOPTS=xtrace",
             "BASHOPTS=extglob", "PS4=$(echo \"PS4 uid=$(id -u)\" >>" + MARKS + ")", "CDPATH=" + HOME,
             "IFS=/", "BASH_FUNC_basename%%=() {  echo \"function uid=$(id -u)\" >>" + MARKS + "; }"}},
    {.name = "RootCrondWithFileSizeLimit0", .holder = Holder::None, .limit = {RLIMIT_FSIZE, 0}},
    {.name = "RootCrondWithDescriptorLimit4", .holder = Holder::None, .limit = {RLIMIT_NOFILE, 4}},
};

std::vector<std::string> environment_of(const Attack &a, std::vector<std::string> env)
{
    for (const std::string &entry : a.env)
        env.push_back(entry);
    for (std::string &entry : env) {
        if (entry.rfind("PATH=", 0) == 0)
            entry = "PATH=" + a.path_before + entry.substr(5);
    }
    return env;
}

std::vector<char *> pointers(std::vector<std::string> &words)
{
    std::vector<char *> p;
    for (std::string &w : words)
        p.push_back(w.data());
    p.push_back(nullptr);
    return p;
}

// Starts PROGRAM ARGS with ENV, with the umask and limit given; as USER
// through setpriv when not root.  It gets /dev/null on 0-2 and nothing else.
pid_t start(uid_t uid, const std::string &program, std::vector<std::string> args, std::vector<std::string> env,
            int mask, Limit limit)
{
    if (uid != 0) {
        const std::string id = std::to_string(uid);
        args.insert(args.begin(), {"setpriv", "--reuid", id, "--regid", id, "--clear-groups", "--", program});
        args.erase(args.begin() + 8); // the program's own name: setpriv hands on its path
    }
    std::vector<char *> argv = pointers(args), envp = pointers(env);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    for (int fd = 3; fd < 1024; fd++)
        close(fd);
    if (chdir("/") != 0)
        _exit(126);
    if (mask >= 0)
        umask(static_cast<mode_t>(mask));
    if (limit.resource >= 0) {
        const rlimit l{limit.value, limit.value};
        if (setrlimit(limit.resource, &l) != 0)
            _exit(126);
    }
    if (uid != 0)
        execvpe("setpriv", argv.data(), envp.data());
    else
        execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
}

bool wait_for_file(const std::string &path)
{
    for (int i = 0; i < 1000; i++) {
        if (device::exists(path))
            return true;
        usleep(10000);
    }
    return false;
}

const std::set<std::string> &lines(const device::ProbedState &state, const char *kind)
{
    static const std::set<std::string> none;
    const auto found = state.find(kind);
    return found == state.end() ? none : found->second;
}

// The soft value of the limit named NAME ("Max file size") among the
// probe's limit lines: a number, or "unlimited".
std::string soft_limit(const std::set<std::string> &limits, const std::string &name)
{
    for (const std::string &line : limits) {
        if (line.rfind(name + " ", 0) == 0) {
            std::istringstream words(line.substr(name.size()));
            std::string soft;
            words >> soft;
            return soft;
        }
    }
    return "";
}

// False where this root has no other user (a user namespace maps none).
bool can_be_the_user()
{
    const std::string id = std::to_string(USER);
    return device::run_captured({"setpriv", "--reuid", id, "--regid", id, "--clear-groups", "true"}).status == 0;
}

void PrintTo(const Attack &a, std::ostream *out)
{
    *out << a.name;
}

class TrustedSource : public testing::TestWithParam<Attack> {};

TEST_P(TrustedSource, RootsProgramsGetNothingOfTheUsers)
{
    const Attack &a = GetParam();
    if (!can_be_the_user())
        GTEST_SKIP() << "no other user to run as";
    make_user_home();
    install_device_programs();
    device::write(device::FRAGMENT, "0 1 * * * /usr/sbin/static.sh\n");
    // A saved file written directly: every program the library starts is
    // to get the state of the crond started below.
    device::write(device::CONFIG, "<?xml version=\"1.0\"?>\n<config>\n\t<net>\n\t\t<ip>10.0.0.2</ip>\n\t\t<gw>10.0.0.1</gw>\n"
                                  "\t</net>\n</config>\n", 0600);

    const std::vector<std::string> device_env = {"PATH=" + DEVICE_PATH,
                                                 std::string("DEVICE_ROOT_LOG=") + std::getenv("DEVICE_ROOT_LOG"),
                                                 "PWD=/", "DEVICE_MARK=device"};
    pid_t holder = 0;
    if (a.holder != Holder::None) {
        const std::string program = a.holder == Holder::OwnFile      ? HOME + "/crond"
                                    : a.holder == Holder::Renamed    ? HOME + "/worker"
                                                                     : HOME + "/setuid/crond";
        std::vector<std::string> args = {program, HOME + "/ready"};
        if (a.holder == Holder::Renamed)
            args = {program, "--name", "crond", HOME + "/ready"};
        const std::vector<std::string> env = {"PATH=" + DEVICE_PATH, device_env[1], "PWD=/", "HOME=" + HOME,
                                              "USER_MARK=user"};
        holder = start(USER, program, args, environment_of(a, env), a.umask, a.limit);
        ASSERT_TRUE(wait_for_file(HOME + "/ready")) << "the user's process did not start";
        const std::string status = device::read("/proc/" + std::to_string(holder) + "/status");
        ASSERT_THAT(status, testing::StartsWith("Name:\tcrond\n"));
        ASSERT_THAT(status, testing::HasSubstr(a.holder == Holder::SetuidRoot ? "\nUid:\t1000\t0\t0\t0\n"
                                                                              : "\nUid:\t1000\t1000\t1000\t1000\n"));
    }

    // The device's crond, root's from a folder of root's; for a planted
    // attack started with the user's state itself.
    make_dir("/run/trusted", 0);
    copy_file(device::helper("state_probe"), "/run/trusted/crond", 0755, 0);
    const bool planted = a.holder == Holder::None;
    const std::vector<std::string> daemon_env = planted ? environment_of(a, device_env) : device_env;
    const pid_t daemon = start(0, "/run/trusted/crond", {"crond", "--daemon"}, daemon_env, 027, {});
    ASSERT_TRUE(wait_for_file(STATE_DIR + "/daemon")) << "the device's crond did not start";
    if (planted && a.limit.resource >= 0) {
        // Set from outside once it has written its state, which a file size
        // limit of 0 would forbid.
        const rlimit l{a.limit.value, a.limit.value};
        ASSERT_EQ(prlimit(daemon, static_cast<__rlimit_resource>(a.limit.resource), &l, nullptr), 0);
    }
    const auto daemon_state = device::probed(STATE_DIR + "/daemon");
    device::write(MARKS, ""); // the planted crond loaded the user's library once, as root

    EXPECT_EQ(LIB_CROND_ADD(CROND_WEEKLY, "backup", "/usr/bin/backup --full", 1, 0, 3), 0);

    EXPECT_THAT(device::lines_of(device::read(MARKS)), testing::Not(testing::Contains(testing::HasSubstr("uid=0"))))
        << "a program of the user's ran as root";
    std::set<std::string> expected_env(device_env.begin(), device_env.end());
    expected_env.insert(a.kept.begin(), a.kept.end());
    std::set<std::string> programs;
    for (const std::string &file : device::probe_files()) {
        const std::string program = device::probed_program(file);
        programs.insert(program);
        const auto state = device::probed(file);
        EXPECT_EQ(lines(state, "env"), expected_env) << program;
        EXPECT_EQ(lines(state, "Umask:"), std::set<std::string>{"0027"}) << program;
        if (planted && a.limit.resource == RLIMIT_FSIZE) {
            const std::string soft = soft_limit(lines(state, "limit"), "Max file size");
            EXPECT_TRUE(soft == "unlimited" || std::strtoull(soft.c_str(), nullptr, 10) >=
                                                   device::read(device::CONFIG).size())
                << program << ": a file size limit of " << soft << " bytes";
        } else if (planted && a.limit.resource == RLIMIT_NOFILE) {
            const std::string soft = soft_limit(lines(state, "limit"), "Max open files");
            EXPECT_TRUE(soft == "unlimited" || std::strtoull(soft.c_str(), nullptr, 10) >= 16)
                << program << ": a limit of " << soft << " open files";
        } else {
            EXPECT_EQ(lines(state, "limit"), lines(daemon_state, "limit")) << program;
        }
    }
    EXPECT_EQ(programs, (std::set<std::string>{"access_mtd", "crond", "killall"}))
        << "the device's own programs, each through its probe";
    ASSERT_TRUE(device::exists(device::FLASH_COPY));
    EXPECT_EQ(device::read(device::FLASH_COPY), device::read(device::CONFIG)) << "the flash copy is not the saved file";

    for (const pid_t pid : {holder, daemon}) {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Attacks, TrustedSource, testing::ValuesIn(ATTACKS),
                         [](const testing::TestParamInfo<Attack> &i) { return std::string(i.param.name); });

} // namespace
