// SPDX-License-Identifier: MIT
// unchanged_save_helper STEP...: runs the steps in order in one process
// whose file operations go through the fault shim, then saves the
// configuration once more and prints what that last save did:
//   "RESULT WRITES FSYNCS RENAMES SAME_FILE"
// where SAME_FILE is 1 when the file kept its inode and modification time.
// Steps:
//   load | save | set PATH VALUE | del PATH
//   refused              a save that must fail with -ESTALE
//   shell COMMAND        another program, through /bin/sh
//   replace TEXT         the file replaced by a rename, as an editor would
//   remove               the file removed
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <xmldbc.h>

#include "fault_shim.h"

namespace {

constexpr char CONFIG[] = "/etc/NAS_CFG/config.xml";

bool replace(const char *text)
{
    const std::string tmp = std::string(CONFIG) + ".edited";
    std::FILE *f = std::fopen(tmp.c_str(), "w");
    return f && std::fputs(text, f) >= 0 && std::fclose(f) == 0 && std::rename(tmp.c_str(), CONFIG) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const std::string step = argv[i];
        const bool one = i + 1 < argc, two = i + 2 < argc;
        int r = 0;
        if (step == "load")
            r = xml_get_int("/system_mgr/crond/list/name#");
        else if (step == "save")
            r = xml_write_file(CONFIG);
        else if (step == "refused")
            r = xml_write_file(CONFIG) == -ESTALE ? 0 : -1;
        else if (step == "set" && two)
            r = xml_set_str(argv[i + 1], argv[i + 2]), i += 2;
        else if (step == "del" && one)
            r = xml_del(argv[++i]);
        else if (step == "shell" && one)
            r = std::system(argv[++i]) == 0 ? 0 : -1;
        else if (step == "replace" && one)
            r = replace(argv[++i]) ? 0 : -1;
        else if (step == "remove")
            r = unlink(CONFIG);
        else
            return 2;
        if (r < 0) {
            std::fprintf(stderr, "unchanged_save_helper: %s failed: %d\n", step.c_str(), r);
            return 1;
        }
    }
    struct stat before {}, after {};
    const bool existed = stat(CONFIG, &before) == 0;
    fault_count_reset();
    const int r = xml_write_file(CONFIG);
    const int writes = fault_count("write"), fsyncs = fault_count("fsync"), renames = fault_count("rename");
    const bool same = existed && stat(CONFIG, &after) == 0 && after.st_ino == before.st_ino &&
                      after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
    std::printf("%d %d %d %d %d\n", r, writes, fsyncs, renames, same ? 1 : 0);
    return 0;
}
