#include "file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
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

int read_file(const char *path, std::string &data, FileStamp &stamp)
{
    data.clear();
    Fd f{open(path, O_RDONLY | O_CLOEXEC)};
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

int replace_file(const char *path, const std::string &data)
{
    const std::string target(path);
    std::string tmp = target + ".tmp-XXXXXX";
    struct stat old;
    const bool existed = stat(path, &old) == 0;

    Fd f{mkostemp(tmp.data(), O_CLOEXEC)};
    if (f.fd < 0)
        return -errno;
    int r = 0;
    if (existed) {
        if (fchmod(f.fd, old.st_mode & 07777) != 0)
            r = -errno;
        else if (geteuid() == 0 && fchown(f.fd, old.st_uid, old.st_gid) != 0)
            r = -errno;
    }
    if (r == 0)
        r = write_all(f.fd, data.data(), data.size());
    if (r == 0 && fsync(f.fd) != 0)
        r = -errno;
    if (r == 0 && f.release() != 0)
        r = -errno;
    // A second name for the old file, so that it can be put back should the
    // new one not become durable.  Without it (a folder that refuses hard
    // links), such a failure leaves the new file in place.
    const std::string backup = tmp + ".old";
    const bool kept = r == 0 && existed && link(path, backup.c_str()) == 0;
    if (r == 0 && rename(tmp.c_str(), path) != 0)
        r = -errno;
    if (r != 0) {
        unlink(tmp.c_str());
        if (kept)
            unlink(backup.c_str());
        return r;
    }

    // The rename is durable only once the folder's entry is on disk too.
    Fd dir{open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0 || fsync(dir.fd) != 0) {
        r = -errno;
        if (kept)
            rename(backup.c_str(), path);
        return r;
    }
    if (kept)
        unlink(backup.c_str());
    return 0;
}

} // namespace xmldbc
