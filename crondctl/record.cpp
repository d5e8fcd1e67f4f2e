// SPDX-License-Identifier: MIT
// The recorder.  It runs in the job's place, started by busybox crond's
// shell, and owes the job three things whatever befalls the record: the
// job runs, its output reaches crond as it would have, and the recorder
// exits with the job's status.  Every failure of the record (no /run, a
// full tmpfs, a lock that stays taken) only ends the recording.
#include "record.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <crond_device.h>

#include "record_file.h"
#include "recorded_line.h"
#include "schedule.h"
#include "verdict.h"

extern char **environ;

namespace crondctl {

std::string command_to_store(const Args &a, const std::string &module, const std::string &command)
{
    const bool no_overlap = a.flag("--no-overlap");
    if (!a.flag("--record") && !no_overlap)
        return command;
    // The job's own command is held to what the library stores as it is.
    if (std::string fault = stored_command_fault(command); !fault.empty())
        throw Failure("the job was refused: " + fault);
    const std::string line = recorded_line({recorder_path(), module, command, no_overlap});
    if (line.size() > CROND_COMMAND_MAX)
        throw Failure("the job was refused: with the recorder's call the command is " + std::to_string(line.size()) +
                      " bytes, and a crontab line holds " + std::to_string(CROND_COMMAND_MAX) + ": the call takes " +
                      std::to_string(line.size() - command.size()) + " of them (its quotes, and 3 more for each \"'\")");
    return line;
}

namespace {

int64_t now_ns(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The last OUTPUT_TAIL_BYTES bytes of the output, in the order they came.
class Tail {
public:
    void add(const char *p, size_t n)
    {
        total_ += n;
        if (n >= sizeof ring_) {
            std::memcpy(ring_, p + n - sizeof ring_, sizeof ring_);
            at_ = 0;
            full_ = true;
            return;
        }
        const size_t first = std::min(n, sizeof ring_ - at_);
        std::memcpy(ring_ + at_, p, first);
        std::memcpy(ring_, p + first, n - first);
        full_ = full_ || at_ + n >= sizeof ring_;
        at_ = (at_ + n) % sizeof ring_;
    }
    std::string text() const
    {
        if (!full_)
            return std::string(ring_, at_);
        return std::string(ring_ + at_, sizeof ring_ - at_) + std::string(ring_, at_);
    }
    uint64_t total() const { return total_; }

private:
    char ring_[OUTPUT_TAIL_BYTES];
    size_t at_ = 0;
    bool full_ = false;
    uint64_t total_ = 0;
};

// Writes all of it; false when the reader is gone (the job's output then
// goes on to the tail only, as crond would have lost it).
bool write_all(int fd, const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The job's record, kept while the recorder runs.  No method throws.
class Recording {
public:
    Recording(const std::string &module, const std::string &command, bool no_overlap) noexcept
        : module_(module), command_(command), no_overlap_(no_overlap)
    {
        try {
            key_ = record_key(module, command);
            if (mkdir(RECORD_DIR, 0700) != 0 && errno != EEXIST)
                return;
            const std::string path = record_path(key_);
            run_fd_ = open((path + ".run").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (run_fd_ < 0)
                return;
            on_ = true;
            // A run that may overlap shares the lock with its like; one that
            // must not takes it whole, or is skipped.
            if (flock(run_fd_, (no_overlap ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
                locked_ = true;
            else if (no_overlap && errno == EWOULDBLOCK)
                busy_ = true;
            boot_ = boot_id();
        } catch (...) {
            on_ = false;
        }
    }
    ~Recording()
    {
        if (run_fd_ >= 0)
            close(run_fd_);
    }
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

    // True when the previous run of a job that must not overlap still runs.
    bool busy() const { return busy_; }

    void skipped() noexcept
    {
        update([&](Record &r) {
            r.skips++;
            r.last_skip_ns = now_ns(CLOCK_REALTIME);
        });
    }
    void started(int64_t start_ns) noexcept
    {
        // Only a run that holds the lock can be told apart from one whose
        // recorder was killed.
        if (!locked_)
            return;
        update([&](Record &r) {
            r.running.push_back({static_cast<long>(getpid()), start_ns, boot_});
            r.skips = 0;
            r.last_skip_ns = 0;
        });
    }
    void finished(const RunResult &run) noexcept
    {
        update([&](Record &r) {
            r.running.erase(std::remove_if(r.running.begin(), r.running.end(),
                                           [](const RunUnderWay &u) { return u.pid == getpid(); }),
                            r.running.end());
            r.runs.push_back(run);
        });
    }
    // For a process that outlives the recorder: it must not keep the run
    // lock taken.
    void let_go() noexcept
    {
        if (run_fd_ >= 0)
            close(run_fd_);
        run_fd_ = -1;
    }

private:
    template <typename Change> void update(Change change) noexcept
    {
        if (!on_)
            return;
        try {
            const std::string path = record_path(key_);
            const int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (lock < 0)
                return;
            // Held only while a record is replaced; one that stays taken
            // (a stopped recorder) costs a job a second, not its run.
            bool have = false;
            for (int i = 0; i < 200 && !(have = flock(lock, LOCK_EX | LOCK_NB) == 0); i++) {
                const timespec pause = {0, 5 * 1000 * 1000};
                nanosleep(&pause, nullptr);
            }
            if (have)
                replace(path, change);
            close(lock);
        } catch (...) {
        }
    }

    template <typename Change> void replace(const std::string &path, Change change)
    {
        Record r;
        const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in >= 0) {
            std::string text;
            char buf[8192];
            ssize_t n;
            while ((n = read(in, buf, sizeof buf)) > 0)
                text.append(buf, static_cast<size_t>(n));
            close(in);
            // A record that is not this job's (or not whole) starts anew.
            if (std::optional<Record> old = parse_record(text); old && old->module == module_ &&
                                                                 old->command == command_)
                r = std::move(*old);
        }
        r.module = module_;
        r.command = command_;
        r.no_overlap = no_overlap_;
        change(r);
        // Only another run under way asks who holds the run lock: reading
        // /proc/locks walks every lock of the system.
        const long self = getpid();
        const bool others = std::any_of(r.running.begin(), r.running.end(),
                                        [&](const RunUnderWay &u) { return u.pid != self; });
        settle(r, others ? run_lock_holders(key_) : std::vector<long>{self}, boot_);

        const std::string text = serialize(r);
        const std::string next = std::string(RECORD_DIR) + "/." + key_ + ".new";
        const int out = open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (out < 0)
            return;
        const bool written = write_all(out, text.data(), text.size());
        if (close(out) != 0 || !written || rename(next.c_str(), path.c_str()) != 0)
            unlink(next.c_str());
    }

    std::string module_, command_, key_, boot_;
    bool no_overlap_;
    int run_fd_ = -1;
    bool on_ = false, locked_ = false, busy_ = false;
};

// What the recorder's signal handlers reach.
volatile sig_atomic_t job_pid = 0;
int child_ended_fd = -1;

void forward(int signal)
{
    if (job_pid > 0)
        kill(job_pid, signal);
}

void child_ended(int)
{
    const int saved = errno;
    [[maybe_unused]] const ssize_t w = write(child_ended_fd, "", 1);
    errno = saved;
}

// The signals the recorder passes on to the job: those that stop a job.
constexpr int FORWARDED[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// A descriptor of 0 to 2 that is closed gets /dev/null, so that no pipe of
// the recorder lands there.
void fill_standard_descriptors()
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                close(null);
            }
        }
}

// Relays what OUT and ERR hold now to the recorder's own descriptors 1 and
// 2, adding it to TAIL; with WAIT, waits for output or for the job's end.
// A descriptor at its end is closed and set to -1.
void relay(int fds[2], Tail *tail, bool sinks[2], int wake, int timeout)
{
    pollfd p[3];
    nfds_t n = 0;
    int which[3];
    for (int i = 0; i < 2; i++)
        if (fds[i] >= 0) {
            p[n] = {fds[i], POLLIN, 0};
            which[n++] = i;
        }
    if (wake >= 0) {
        p[n] = {wake, POLLIN, 0};
        which[n++] = -1;
    }
    if (poll(p, n, timeout) <= 0)
        return;
    for (nfds_t k = 0; k < n; k++) {
        if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buf[16384];
        const int fd = which[k] < 0 ? wake : fds[which[k]];
        const ssize_t r = read(fd, buf, sizeof buf);
        if (which[k] < 0)
            continue;
        const int i = which[k];
        if (r < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (r <= 0) {
            close(fds[i]);
            fds[i] = -1;
            continue;
        }
        if (sinks[i])
            sinks[i] = write_all(i + 1, buf, static_cast<size_t>(r));
        if (tail)
            tail->add(buf, static_cast<size_t>(r));
    }
}

struct Outcome {
    int status; // as the recorder exits
    RunResult result;
};

// Runs COMMAND through /bin/sh -c, its output through pipes to ours and
// into the tail; waits for the shell.
Outcome run_job(const std::string &command, Recording &recording)
{
    Outcome o{};
    fill_standard_descriptors();
    // Dispositions as the recorder found them go to the job; a SIGPIPE of
    // a reader that left must not end the recorder.
    struct sigaction old_pipe, old_chld, old_forwarded[std::size(FORWARDED)];
    struct sigaction ignore = {}, on_child = {}, pass_on = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe);
    int wake[2] = {-1, -1};
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        child_ended_fd = wake[1];
        on_child.sa_handler = child_ended;
        on_child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        sigaction(SIGCHLD, &on_child, &old_chld);
    }
    pass_on.sa_handler = forward;
    pass_on.sa_flags = SA_RESTART;
    sigset_t forwarded, old_mask;
    sigemptyset(&forwarded);
    for (size_t i = 0; i < std::size(FORWARDED); i++) {
        sigaction(FORWARDED[i], nullptr, &old_forwarded[i]);
        if (old_forwarded[i].sa_handler == SIG_DFL)
            sigaction(FORWARDED[i], &pass_on, nullptr);
        sigaddset(&forwarded, FORWARDED[i]);
    }
    // Held back until the job's pid is known, so that none is lost.
    sigprocmask(SIG_BLOCK, &forwarded, &old_mask);

    int out[2] = {-1, -1}, err[2] = {-1, -1};
    const bool piped = pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (piped) {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    if (old_pipe.sa_handler == SIG_DFL)
        sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &old_mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    char sh[] = CROND_SHELL_PATH, dash_c[] = "-c";
    char *argv[] = {sh, dash_c, const_cast<char *>(command.c_str()), nullptr};
    const int64_t start_mono = now_ns(CLOCK_MONOTONIC);
    o.result.start_ns = now_ns(CLOCK_REALTIME);
    recording.started(o.result.start_ns);
    pid_t pid;
    const int spawned = posix_spawn(&pid, sh, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
        // No process to be had: the job takes the recorder's own, with
        // crond's descriptors, and goes unrecorded.
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        sigaction(SIGPIPE, &old_pipe, nullptr);
        execv(sh, argv);
        o.status = 127;
        o.result.value = 127;
        return o;
    }
    job_pid = pid;
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    int fds[2] = {piped ? out[0] : -1, piped ? err[0] : -1};
    if (piped) {
        close(out[1]);
        close(err[1]);
    }
    Tail tail;
    bool sinks[2] = {true, true};
    int status = 0;
    for (;;) {
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid || (w < 0 && errno != EINTR))
            break;
        // Without the wake-up pipe, a look every tenth of a second.
        relay(fds, &tail, sinks, wake[0], wake[0] >= 0 ? -1 : 100);
    }
    o.result.duration_ns = now_ns(CLOCK_MONOTONIC) - start_mono;
    job_pid = 0;
    // What the job's processes wrote before it ended is in the pipes now.
    for (int i = 0; i < 64 && (fds[0] >= 0 || fds[1] >= 0); i++) {
        const uint64_t before = tail.total();
        const bool open_before = fds[0] >= 0 || fds[1] >= 0;
        relay(fds, &tail, sinks, -1, 0);
        if (tail.total() == before && open_before == (fds[0] >= 0 || fds[1] >= 0))
            break;
    }
    // A process the job left behind still holds the pipes: its output goes
    // on reaching crond, from a relay that outlives the recorder.
    if ((fds[0] >= 0 || fds[1] >= 0) && fork() == 0) {
        recording.let_go();
        signal(SIGCHLD, SIG_DFL);
        while (fds[0] >= 0 || fds[1] >= 0)
            relay(fds, nullptr, sinks, -1, -1);
        _exit(0);
    }
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
    if (wake[0] >= 0) {
        sigaction(SIGCHLD, &old_chld, nullptr);
        close(wake[0]);
        close(wake[1]);
    }
    sigaction(SIGPIPE, &old_pipe, nullptr);
    if (WIFSIGNALED(status)) {
        o.result.end = RunEnd::killed;
        o.result.value = WTERMSIG(status);
        o.status = 128 + WTERMSIG(status);
    } else {
        o.result.end = RunEnd::exited;
        o.result.value = WEXITSTATUS(status);
        o.status = WEXITSTATUS(status);
    }
    o.result.output_bytes = tail.total();
    o.result.output = tail.text();
    return o;
}

} // namespace

int record(const Args &a)
{
    const std::optional<std::string> module = a.option("--as");
    if (!module)
        throw UsageError("the recorder needs --as MODULE");
    const std::string &command = a.positional[0];
    Recording recording(*module, command, a.flag("--no-overlap"));
    if (recording.busy()) {
        recording.skipped();
        return EXIT_OK;
    }
    const Outcome o = run_job(command, recording);
    recording.finished(o.result);
    return o.status;
}

} // namespace crondctl
