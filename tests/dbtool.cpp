// SPDX-License-Identifier: MIT
// dbtool: the database from another process.  Runs its commands in order:
//   get PATH | int PATH | set PATH VALUE | del PATH | save [FILE]
//   touch FILE | wait FILE | await PATH VALUE | fill-descriptors | free-descriptors
// "get" prints the value with no line end, "int" the number and a line end;
// "touch" makes FILE, "wait" waits until FILE exists: two processes take
// turns through them.  "await" reads PATH again and again until it holds
// VALUE (at most a minute), as a program that runs on while others save.
// "fill-descriptors" opens files until no more can be, "free-descriptors"
// closes them again.
// Exits 1 at the first command that fails.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <xmldbc.h>

int main(int argc, char **argv)
{
    int filled = 0;
    for (int i = 1; i < argc; i++) {
        const std::string cmd = argv[i];
        const char *path = i + 1 < argc ? argv[i + 1] : "";
        int r;
        if (cmd == "get" && i + 1 < argc) {
            char buf[65536];
            r = xml_get_str(path, sizeof buf, buf);
            if (r >= 0)
                std::fwrite(buf, 1, std::strlen(buf), stdout);
            i += 1;
        } else if (cmd == "int" && i + 1 < argc) {
            r = xml_get_int(path);
            std::printf("%d\n", r);
            i += 1;
        } else if (cmd == "set" && i + 2 < argc) {
            r = xml_set_str(path, argv[i + 2]);
            i += 2;
        } else if (cmd == "del" && i + 1 < argc) {
            r = xml_del(path);
            i += 1;
        } else if (cmd == "touch" && i + 1 < argc) {
            std::FILE *f = std::fopen(path, "w");
            r = f && std::fclose(f) == 0 ? 0 : -1;
            i += 1;
        } else if (cmd == "wait" && i + 1 < argc) {
            while (access(path, F_OK) != 0)
                usleep(1000);
            r = 0;
            i += 1;
        } else if (cmd == "await" && i + 2 < argc) {
            char buf[256];
            r = -ETIMEDOUT;
            for (long n = 0; n < 60000000 && r != 0; n++) {
                if (xml_get_str(path, sizeof buf, buf) >= 0 && std::strcmp(buf, argv[i + 2]) == 0)
                    r = 0;
                else if (n % 1000 == 999)
                    usleep(1000);
            }
            i += 2;
        } else if (cmd == "fill-descriptors") {
            while (open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0)
                filled++;
            r = errno == EMFILE ? 0 : -errno;
        } else if (cmd == "free-descriptors") {
            for (int fd = 3; filled > 0; fd++)
                filled -= close(fd) == 0;
            r = 0;
        } else if (cmd == "save") {
            const bool file = i + 1 < argc && argv[i + 1][0] == '/';
            r = xml_write_file(file ? path : "/etc/NAS_CFG/config.xml");
            i += file;
        } else {
            std::fprintf(stderr, "dbtool: bad command %s\n", cmd.c_str());
            return 2;
        }
        if (r < 0 && cmd != "int") {
            std::fprintf(stderr, "dbtool: %s %s: %d\n", cmd.c_str(), path, r);
            return 1;
        }
    }
    return 0;
}
