// SPDX-License-Identifier: MIT
#include "device.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Gives tests their file access, program launches and checks on what the device programs recorded.
// A launch goes through Process: the constructor puts the child's three standard streams on files
// under temp(), and wait() reaps the child, then reads and removes those files. run_captured() and
// run() are that cycle in one call. Recorded data comes back by reading files: the log that
// DEVICE_ROOT_LOG names, the state folder in /run, and /proc. File helpers throw
// std::runtime_error when they cannot open or fully write a file, so a broken setup does not pass
// for empty data.
extern char **environ;

namespace device {

// Each of the four folders must itself be a mount point with both the type tmpfs and the source
// "device-root"; a folder merely lying below such a mount does not count. The two environment
// variables are required as well, because calls() and temp() build on them.
bool inside_device_root()
{
    const char *dirs[] = {"/etc/NAS_CFG", "/var/spool/cron/crontabs", "/usr/local/modules/files",
                          "/usr/local/config"};
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    std::vector<std::string> mounted;
    while (std::getline(in, line)) {
        // id parent dev root MOUNTPOINT opts... - FSTYPE SOURCE opts
        std::istringstream f(line);
        std::string id, parent, dev, root, point, word;
        f >> id >> parent >> dev >> root >> point;
        // The number of optional fields before the "-" varies from line to line, so the type and
        // source are found by skipping to that separator and not by counting.
        while (f >> word && word != "-") {
        }
        std::string fstype, source;
        f >> fstype >> source;
        if (fstype == "tmpfs" && source == "device-root")
            mounted.push_back(point);
    }
    for (const char *d : dirs) {
        bool found = false;
        for (const std::string &m : mounted)
            found = found || m == d;
        if (!found)
            return false;
    }
    return std::getenv("DEVICE_ROOT_LOG") != nullptr && std::getenv("TMPDIR") != nullptr;
}

bool exists(const std::string &path)
{
    // lstat does not follow links, so a symbolic link whose target is gone still exists here.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    // An empty file puts nothing into the stream, and the result is then "", unlike a missing
    // file, which has already thrown.
    s << in.rdbuf();
    return s.str();
}

void write(const std::string &path, const std::string &data, mode_t mode)
{
    // The mode counts only when this call creates the file, and the umask still cuts it down; an
    // existing file keeps its permissions.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    const ssize_t n = ::write(fd, data.data(), data.size());
    close(fd);
    if (n != static_cast<ssize_t>(data.size()))
        throw std::runtime_error("short write to " + path);
}

// A folder that cannot be opened gives an empty list, not an exception. Names come in the order
// readdir returns them, unsorted.
std::vector<std::string> list_dir(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    return names;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> probe_files(const std::string &name)
{
    const std::string dir = "/run/device-programs/state";
    std::vector<std::string> files;
    // The dot belongs to the prefix, so that "cron" does not also pick up "crond.12".
    for (const std::string &file : list_dir(dir))
        if (file != "daemon" && (name.empty() || file.rfind(name + ".", 0) == 0))
            files.push_back(dir + "/" + file);
    return files;
}

std::string probed_program(const std::string &file)
{
    const std::string base = file.substr(file.rfind('/') + 1);
    return base.substr(0, base.find('.'));
}

ProbedState probed(const std::string &file)
{
    ProbedState state;
    std::istringstream in(read(file));
    for (std::string line; std::getline(in, line);) {
        // Only the first blank splits: "env A=b c" is stored under "env" as "A=b c". A line
        // without a blank becomes a kind with an empty value, and identical lines merge in the
        // set.
        const size_t blank = line.find_first_of(" \t");
        state[line.substr(0, blank)].insert(blank == std::string::npos ? "" : line.substr(blank + 1));
    }
    return state;
}

std::vector<std::string> calls()
{
    return lines_of(read(std::getenv("DEVICE_ROOT_LOG")));
}

int zombies()
{
    int n = 0;
    for (const std::string &entry : list_dir("/proc")) {
        std::ifstream in("/proc/" + entry + "/stat");
        std::string line;
        // Entries of /proc without a readable stat file, and processes that vanish meanwhile, are
        // skipped. The program name stands in parentheses and may hold blanks or parentheses
        // itself, so parsing starts after the last one: "12 (a) b) Z 7" leaves "Z 7", the state
        // and the parent.
        if (!std::getline(in, line) || line.rfind(')') == std::string::npos)
            continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state;
        long ppid;
        rest >> state >> ppid;
        n += state == 'Z' && ppid == getpid();
    }
    return n;
}

void program_exits(const std::string &name, int status)
{
    const std::string path = "/run/device-programs/exit-" + name;
    if (status < 0)
        unlink(path.c_str());
    else
        write(path, std::to_string(status) + "\n");
}

namespace {


std::string slurp_and_remove(const std::string &path)
{
    std::string text = read(path);
    ::unlink(path.c_str());
    return text;
}

} // namespace

Process::Process(const std::vector<std::string> &command, const std::string &input)
{
    static int serial = 0;
    // The process id and the serial keep the files of several test processes, and of several
    // objects in one process, apart.
    const std::string stem = temp("run." + std::to_string(getpid()) + "." + std::to_string(++serial));
    in_path_ = stem + ".in";
    out_path_ = stem + ".out";
    err_path_ = stem + ".err";
    write(in_path_, input);

    const std::vector<std::string> argv = for_target(command);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path_.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    fflush(stdout);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(r) below.
    const int r = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(r));
}

// A negative pid_ still needs wait(), since the child is reaped but its files remain. For a
// running child this blocks until it ends. Exceptions stop here because one leaving a destructor
// would end the test program.
Process::~Process()
{
    if (pid_ == 0)
        return;
    try {
        wait();
    } catch (...) {
    }
}

// pid_ holds the state: positive while not reaped, negative once this method has reaped the child,
// 0 after wait(). Reaping saves the status, because the kernel hands it out only once; a child
// killed by signal 9 gives 137.
bool Process::running()
{
    if (pid_ <= 0)
        return false;
    int status;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == 0)
        return true;
    pid_ = -pid_; // reaped: wait() only collects the output
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

// Collects the result once: the output files are removed on the way, so a second call throws when
// it tries to read them.
Result Process::wait()
{
    if (pid_ > 0) {
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Cleared before the files are read, so that the destructor does not try again if reading
    // throws.
    pid_ = 0;
    // Only now: under qemu-user the child may still be opening its files
    // after posix_spawn has returned.
    ::unlink(in_path_.c_str());
    return Result{status_, slurp_and_remove(out_path_), slurp_and_remove(err_path_)};
}

Result run_captured(const std::vector<std::string> &command, const std::string &input)
{
    return Process(command, input).wait();
}

int run(const std::vector<std::string> &command, std::string *out)
{
    Result r = run_captured(command);
    if (out)
        *out = r.out;
    std::fputs(r.err.c_str(), stderr);
    return r.status;
}

std::string temp(const std::string &name)
{
    return std::string(std::getenv("TMPDIR")) + "/" + name;
}

std::vector<std::string> for_target(std::vector<std::string> command)
{
    // Programs built in this tree are for the target: in a cross build they
    // run under the same emulator as the tests.
    const std::string built = TEST_BUILD_DIR;
    // The prefix test leaves programs from outside the build tree, such as those found on PATH,
    // without the emulator. With an emulator set, the command must have at least one word.
    if (*TEST_EMULATOR && command[0].compare(0, built.size(), built) == 0)
        command.insert(command.begin(), TEST_EMULATOR);
    return command;
}

std::vector<std::string> for_another_user(const std::vector<std::string> &command)
{
    const std::string dir = "/run/for-other-users";
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + dir + ": " + std::strerror(errno));
    chmod(dir.c_str(), 0755); // whatever the umask
    const auto copy = [&dir](const std::string &from, const std::string &name) {
        const std::string to = dir + "/" + name;
        write(to, read(from), 0755);
        // Needed besides the mode given to write(): the umask or an earlier copy could otherwise
        // leave the file closed to other users.
        chmod(to.c_str(), 0755);
        return to;
    };
    const auto base = [](const std::string &path) { return path.substr(path.rfind('/') + 1); };

    const auto each = [](const std::string &list, const auto &f) {
        for (size_t at = 0; at < list.size();) {
            // With no further "|", find gives npos and min turns it into the list's end. "a=x|b=y"
            // yields 0 to 3, then 4 to 7, and at 8 the loop stops; an empty list yields nothing.
            const size_t end = std::min(list.find('|', at), list.size());
            f(list.substr(at, end - at));
            at = end + 1;
        }
    };
    // "FILE=NAME|FILE=NAME...": the build's libraries under their sonames,
    // and those unpacked into the tree.
    each(TEST_BUILD_LIBRARIES, [&copy](const std::string &entry) {
        const size_t eq = entry.find('=');
        copy(entry.substr(0, eq), entry.substr(eq + 1));
    });
    // Going through env sets the library path for the started program alone and leaves the test's
    // own environment as it is.
    std::vector<std::string> run = {"env", "LD_LIBRARY_PATH=" + dir};
    const std::string built = TEST_BUILD_DIR;
    const std::string emulator = TEST_EMULATOR;
    const bool ours = !command.empty() && command[0].compare(0, built.size(), built) == 0;
    // An emulator without a slash is a name to look up on PATH and stays as it is; one given by
    // path is copied too.
    if (ours && !emulator.empty())
        run.push_back(emulator.find('/') == std::string::npos ? emulator : copy(emulator, base(emulator)));
    // Arguments are checked as well as the program, so a build path passed as a parameter is also
    // replaced by its copy. Copies lie flat in one folder, named by the last part of their path.
    for (const std::string &word : command)
        run.push_back(word.compare(0, built.size(), built) == 0 ? copy(word, base(word)) : word);
    return run;
}

std::string emulator()
{
    return TEST_EMULATOR;
}

std::string helper(const std::string &name)
{
    return std::string(TEST_HELPER_DIR) + "/" + name;
}

} // namespace device
