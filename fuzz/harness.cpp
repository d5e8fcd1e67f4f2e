// SPDX-License-Identifier: MIT
#include "harness.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "changes.h"

namespace fuzz {

void other_process_saved()
{
    // One counter object serves the whole process, however many inputs run.
    static xmldbc::ChangeCounter counter;
    if (!counter.open())
        fail("cannot attach the counter of saves");
    counter.bump();
}

void replace_config(const std::string &data, bool remove)
{
    if (remove) {
        // The result is ignored, so removing an absent file is no fault.
        unlink(CONFIG);
    } else {
        const std::string tmp = std::string(CONFIG) + ".fuzz";
        const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // A short write counts as a failure, and the rename comes last, so CONFIG never holds part
        // of the data.
        if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) || close(fd) != 0 ||
            rename(tmp.c_str(), CONFIG) != 0)
            fail("cannot write the configuration");
    }
    // The bump follows the change; a load triggered earlier could still read the old file.
    other_process_saved();
}

std::string read_file(const char *path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

} // namespace fuzz
