// SPDX-License-Identifier: MIT
#include "world.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include <xmldbc.h>

namespace world {

// Paths count from 1, so fill_schedule(2, 3) lists m1 and m2 and stores item:1 to item:3 under
// each.
void fill_schedule(int modules, int items)
{
    // Drops the schedule built before; without this, a smaller one would keep the surplus modules
    // and items of a larger one.
    xml_del("/system_mgr/crond");
    for (int m = 1; m <= modules; m++) {
        const std::string name = "m" + std::to_string(m);
        xml_set_str(("/system_mgr/crond/list/name:" + std::to_string(m)).c_str(), name.c_str());
        for (int i = 1; i <= items; i++) {
            const std::string base = "/system_mgr/crond/" + name + "/item:" + std::to_string(i) + "/";
            xml_set_str((base + "method").c_str(), "1");
            // The remainders keep both fields in cron's ranges at any size: item 61 runs at minute
            // 1 (61 % 60) of hour 13 (61 % 24).
            xml_set_str((base + "1").c_str(), std::to_string(i % 60).c_str());
            xml_set_str((base + "2").c_str(), std::to_string(i % 24).c_str());
            for (const char *node : {"3", "4", "5"})
                xml_set_str((base + node).c_str(), "*");
            xml_set_str((base + "run").c_str(), ("/usr/sbin/job --module " + name + " --item " + std::to_string(i)).c_str());
        }
    }
}

void write_large_config(size_t bytes)
{
    xml_set_str("/system_mgr/time", "on");
    for (int i = 1;; i++) {
        const std::string base = "/network/share:" + std::to_string(i) + "/";
        xml_set_str((base + "path").c_str(), ("/mnt/HD/HD_a2/share" + std::to_string(i)).c_str());
        xml_set_str((base + "comment").c_str(), ("a share of the device, number " + std::to_string(i)).c_str());
        xml_set_str((base + "acl").c_str(), "users:read admins:write");
        // The size is known only from the saved file, so it is measured after every 500 shares;
        // the result can therefore exceed BYTES by up to one such batch, and the tree is already
        // saved on return.
        if (i % 500 == 0) {
            if (xml_write_file("/etc/NAS_CFG/config.xml") != 0)
                throw std::runtime_error("cannot save the configuration");
            if (read("/etc/NAS_CFG/config.xml").size() >= bytes)
                return;
        }
    }
}

std::string read(const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        throw std::runtime_error(std::string("cannot read ") + path);
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    std::fclose(f);
    return data;
}

void write_plain(const char *path, const std::string &data, const char *mode)
{
    FILE *f = std::fopen(path, mode);
    // fclose is part of the check because stdio may hold the last bytes back until then, and a
    // full disk can show up only there.
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0)
        throw std::runtime_error(std::string("cannot write ") + path);
}

void save_durably(const char *path, const std::string &data)
{
    // The temporary file lies in the same folder as PATH, since rename cannot cross file systems.
    const std::string tmp = std::string(path) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The data is synced before the rename, so that after a power cut PATH holds the old content
    // or the new, not a partial file.
    if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) || ::fsync(fd) != 0 ||
        ::close(fd) != 0 || ::rename(tmp.c_str(), path) != 0)
        throw std::runtime_error(std::string("cannot save ") + path);
    // The rename itself is an entry in the folder, which needs its own fsync:
    // "/etc/NAS_CFG/config.xml" gives "/etc/NAS_CFG".
    const std::string dir = std::string(path).substr(0, std::string(path).rfind('/'));
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0 || ::fsync(d) != 0)
        throw std::runtime_error("cannot sync " + dir);
    ::close(d);
}

namespace {
constexpr char SAVE_ELSEWHERE[] = "--save-as-another-process";
}

void reload_from_file()
{
    if (xml_write_file("/etc/NAS_CFG/config.xml") != 0)
        throw std::runtime_error("cannot save the configuration");
    char self[4096];
    // readlink adds no terminator, so one byte is kept free for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        throw std::runtime_error("cannot find this program");
    self[n] = '\0';
    // Under emulation the other process needs the emulator too.
    const char *emulator = std::getenv("BENCH_EMULATOR");
    shell(((emulator ? std::string(emulator) + " " : std::string()) + self + " " + SAVE_ELSEWHERE).c_str());
}

bool other_process_part(int argc, char **argv, int &status)
{
    // STATUS is left unset when this returns false.
    if (argc != 2 || std::string(argv[1]) != SAVE_ELSEWHERE)
        return false;
    xml_set_str("/system_mgr/saved_elsewhere", "1");
    status = xml_write_file("/etc/NAS_CFG/config.xml") == 0 ? 0 : 1;
    return true;
}

void shell(const char *command)
{
    std::fflush(stdout);
    // The shell reports its last command's status, so in "killall crond ; crond" a failing killall
    // does not throw.
    if (std::system(command) != 0)
        throw std::runtime_error(std::string("failed: ") + command);
}

} // namespace world
