// SPDX-License-Identifier: MIT
#include "file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

namespace xmldbc {
namespace {

bool same_time(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

FileStamp stamp_from(const struct stat &st)
{
    FileStamp s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

// Closes a descriptor on every path out of a scope.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
    int release()
    {
        const int f = fd;
        fd = -1;
        return close(f);
    }
};

int write_all(int fd, const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

std::string folder_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool FileStamp::operator==(const FileStamp &o) const
{
    if (exists != o.exists)
        return false;
    return !exists || (dev == o.dev && ino == o.ino && size == o.size && same_time(mtime, o.mtime) &&
                       same_time(ctime, o.ctime));
}

bool FileStamp::same_text(const FileStamp &o) const
{
    if (exists != o.exists)
        return false;
    return !exists || (dev == o.dev && ino == o.ino && size == o.size && same_time(mtime, o.mtime));
}

FileStamp stamp_of(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return FileStamp{};
    return stamp_from(st);
}

void fill_stdio()
{
    // One look at all three: poll marks a closed one POLLNVAL.
    pollfd look[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
    if (poll(look, 3, 0) <= 0)
        return;
    for (const pollfd &p : look) {
        if (!(p.revents & POLLNVAL))
            continue;
        // The lowest free slot: this one, or a lower one another thread
        // closed meanwhile, which needs it as much.
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null > STDERR_FILENO)
            close(null);
    }
}

int off_stdio(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int err = errno;
    // Lands in the lowest free slot: FD's own, should it have been closed,
    // is taken over below; another of the three is filled as well.
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || dup3(null, fd, O_CLOEXEC) < 0)
        close(fd);
    if (null > STDERR_FILENO)
        close(null);
    errno = err;
    return moved;
}

int read_file(const char *path, std::string &data, FileStamp &stamp)
{
    data.clear();
    fill_stdio();
    Fd f{off_stdio(open(path, O_RDONLY | O_CLOEXEC))};
    if (f.fd < 0)
        return -errno;
    struct stat st;
    if (fstat(f.fd, &st) != 0)
        return -errno;
    stamp = stamp_from(st);
    if (st.st_size > static_cast<off_t>(MAX_FILE_BYTES))
        return -EFBIG;
    char buf[65536];
    for (;;) {
        const ssize_t r = read(f.fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (r == 0)
            return 0;
        // The file may grow while it is read.
        if (data.size() + static_cast<size_t>(r) > MAX_FILE_BYTES)
            return -EFBIG;
        data.append(buf, static_cast<size_t>(r));
    }
}

namespace {

// Whether the lock of the file open as FD can be had at once, and FD is
// still the file named PATH: a save that died made it.
bool abandoned(int fd, const char *path)
{
    struct stat held, named;
    return fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
           lstat(path, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Takes the lock of a file this save just made under PATH as FD.  A
// cleaner in another process may have found the name unlocked in between
// and removed it: false then, and the save makes another.
bool claim(int fd, const char *path)
{
    struct stat held, named;
    return flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && lstat(path, &named) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

} // namespace

void remove_leftovers(const char *path)
{
    const std::string target(path);
    const std::string folder = folder_of(target);
    const size_t slash = target.rfind('/');
    const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp-";
    fill_stdio();
    const int dir_fd = off_stdio(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *dir = dir_fd >= 0 ? fdopendir(dir_fd) : nullptr;
    bool removed = false;
    if (!dir) {
        if (dir_fd >= 0)
            close(dir_fd);
        return;
    }
    while (const dirent *e = readdir(dir)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const std::string name = folder + "/" + e->d_name;
        Fd f{off_stdio(open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK))};
        // The lock is held until the name is gone: a save that starts
        // meanwhile cannot take it over.
        if (f.fd >= 0 && abandoned(f.fd, name.c_str()) && unlink(name.c_str()) == 0)
            removed = true;
    }
    // Else a power cut could bring them back.
    if (removed)
        fsync(dir_fd);
    closedir(dir);
}

int replace_file(const char *path, const std::string &data)
{
    const std::string target(path);
    struct stat old;
    const bool existed = stat(path, &old) == 0;
    // What saves that died left would take the room this one needs.
    remove_leftovers(path);

    std::string tmp;
    Fd f;
    fill_stdio();
    for (int attempt = 0; f.fd < 0; attempt++) {
        tmp = target + ".tmp-XXXXXX";
        const int made = mkostemp(tmp.data(), O_CLOEXEC);
        if (made < 0)
            return -errno;
        f.fd = off_stdio(made);
        if (f.fd < 0) {
            const int err = errno;
            unlink(tmp.c_str());
            return -err;
        }
        if (!claim(f.fd, tmp.c_str())) {
            const int err = errno;
            close(f.fd);
            f.fd = -1;
            if (attempt == 3)
                return err ? -err : -EAGAIN;
        }
    }
    // The lock lives as long as one descriptor of the file is open; this
    // one is closed once the name is gone.
    Fd lock{fcntl(f.fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)};
    if (lock.fd < 0) {
        const int r = -errno;
        unlink(tmp.c_str());
        return r;
    }
    int r = 0;
    // The mode is set whatever the umask: the file holds the device's
    // settings, no one else's to read.
    if (fchmod(f.fd, existed ? old.st_mode & 07777 : 0600) != 0)
        r = -errno;
    else if (existed && geteuid() == 0 && fchown(f.fd, old.st_uid, old.st_gid) != 0)
        r = -errno;
    if (r == 0)
        r = write_all(f.fd, data.data(), data.size());
    if (r == 0 && fsync(f.fd) != 0)
        r = -errno;
    if (r == 0 && f.release() != 0)
        r = -errno;
    // A second name for the old file, so that it can be put back should the
    // new one not become durable; held like the temporary file.  Without it
    // (a folder that refuses hard links, a cleaner that came first), such a
    // failure leaves the new file in place.
    const std::string backup = tmp + ".old";
    Fd kept;
    if (r == 0 && existed && link(path, backup.c_str()) == 0) {
        kept.fd = off_stdio(open(backup.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (kept.fd < 0 || !claim(kept.fd, backup.c_str())) {
            if (kept.fd >= 0)
                close(kept.fd);
            kept.fd = -1;
            unlink(backup.c_str());
        }
    }
    if (r == 0 && rename(tmp.c_str(), path) != 0)
        r = -errno;
    if (r != 0) {
        unlink(tmp.c_str());
        if (kept.fd >= 0)
            unlink(backup.c_str());
        return r;
    }
    close(lock.fd);
    lock.fd = -1;

    // The rename is durable only once the folder's entry is on disk too.
    Fd dir{off_stdio(open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
    if (dir.fd < 0 || fsync(dir.fd) != 0) {
        r = -errno;
        if (kept.fd >= 0)
            rename(backup.c_str(), path);
        return r;
    }
    // The old file's second name goes for good: synced, so that a power
    // cut cannot bring it back.  The save is durable either way.
    if (kept.fd >= 0 && unlink(backup.c_str()) == 0)
        fsync(dir.fd);
    return 0;
}

} // namespace xmldbc
