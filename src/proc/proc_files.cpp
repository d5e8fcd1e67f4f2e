// SPDX-License-Identifier: MIT
#include "proc_files.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "../device.h"
#include "../io.h"
#include "../text.h"

namespace crond {

ssize_t read_proc_text(long pid, const char *name, char *buf, size_t size) noexcept
{
    char path[sizeof PROC_FILE_FMT + INT_CHARS_MAX + 16];
    if (size == 0 || !format(path, PROC_FILE_FMT, pid, name))
        return -1;
    const Descriptor fd(open_file(path, O_RDONLY));
    if (!fd.ok())
        return -1;
    // Room for one byte more tells a file that fills BUF from a longer one.
    const ssize_t got = read_up_to(fd.get(), buf, size);
    if (got < 0 || static_cast<size_t>(got) >= size)
        return -1;
    buf[got] = '\0';
    return got;
}

bool process_name(long pid, char (&name)[PROCESS_NAME_BYTES]) noexcept
{
    char path[sizeof PROC_STATUS_FMT + INT_CHARS_MAX];
    if (!format(path, PROC_STATUS_FMT, pid))
        return false;
    const Descriptor fd(open_file(path, O_RDONLY));
    if (!fd.ok())
        return false;
    // The first line, cut at 1023 bytes as fgets would cut it.
    char line[1024];
    const ssize_t got = read_up_to(fd.get(), line, sizeof line - 1);
    if (got <= 0)
        return false;
    line[got] = '\0';
    if (char *end = static_cast<char *>(std::memchr(line, '\n', static_cast<size_t>(got))))
        end[1] = '\0';
    return std::sscanf(line, "Name: %127s", name) == 1;
}

} // namespace crond
