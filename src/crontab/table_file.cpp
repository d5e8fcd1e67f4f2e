// SPDX-License-Identifier: MIT
// Root's crontab replaced as a whole: a new file, synced, renamed over it.
#include "table_file.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../io.h"
#include "../text.h"

namespace crond {

NewTable::~NewTable()
{
    if (stream_)
        std::fclose(stream_);
    if (dir_ >= 0) {
        if (!renamed_ && *name_)
            unlinkat(dir_, name_, 0);
        close(dir_);
    }
}

bool NewTable::create() noexcept
{
    char digits[INT_TEXT_BYTES];
    if (!decimal(static_cast<int>(getpid()), digits) || !copy(name_, CRONTAB_NEW_PREFIX) ||
        !copy_at(name_, sizeof CRONTAB_NEW_PREFIX - 1, digits))
        return false; // sized for any process id
    dir_ = open_file(CRONTAB_DIR, O_RDONLY | O_DIRECTORY);
    if (dir_ < 0)
        return false;
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    int fd = open_file_at(dir_, name_, flags, CRONTAB_MODE);
    // The name holds our process id: what stands there is what a process
    // that had our id before left behind.
    if (fd < 0 && errno == EEXIST && unlinkat(dir_, name_, 0) == 0)
        fd = open_file_at(dir_, name_, flags, CRONTAB_MODE);
    if (fd < 0) {
        *name_ = '\0';
        return false;
    }
    // The umask may have taken bits from the mode, never given any; set it
    // whole all the same, so that the table's mode is never the caller's.
    if (fchmod(fd, CRONTAB_MODE) != 0) {
        close(fd);
        return false;
    }
    stream_ = fdopen(fd, "w");
    if (!stream_) {
        close(fd);
        return false;
    }
    return true;
}

bool NewTable::replace() noexcept
{
    if (!stream_)
        return false;
    FILE *f = stream_;
    stream_ = nullptr;
    const bool written = std::fflush(f) == 0 && !std::ferror(f) && fsync(fileno(f)) == 0;
    if (std::fclose(f) != 0 || !written)
        return false;
    if (renameat(dir_, name_, dir_, CRONTAB_NAME) != 0)
        return false;
    renamed_ = true;
    return fsync(dir_) == 0;
}

bool copy_fragment(FILE *stream) noexcept
{
    const int fd = open_file(STATIC_LIST_PATH, O_RDONLY);
    // Without a fragment the table starts with the module lines; one that
    // is there and cannot be read must not silently vanish from it.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR;
    char buf[4096];
    char last = '\n';
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (std::fwrite(buf, 1, static_cast<size_t>(n), stream) != static_cast<size_t>(n)) {
            ok = false;
            break;
        }
        last = buf[n - 1];
    }
    close(fd); // read only: nothing of it can be lost
    // Without a line end, the first module line would be glued to the
    // fragment's last job and both would be lost.
    if (ok && last != '\n')
        ok = std::fputc('\n', stream) != EOF;
    return ok;
}

void remove_dead_tables() noexcept
{
    const int dir = open_file(CRONTAB_DIR, O_RDONLY | O_DIRECTORY);
    if (dir < 0)
        return;
    DIR *d = fdopendir(dir);
    if (!d) {
        close(dir);
        return;
    }
    while (const dirent *e = readdir(d)) {
        if (std::strncmp(e->d_name, CRONTAB_NEW_PREFIX, sizeof CRONTAB_NEW_PREFIX - 1) == 0)
            unlinkat(dir, e->d_name, 0);
    }
    closedir(d);
}

} // namespace crond
