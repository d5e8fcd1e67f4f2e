// SPDX-License-Identifier: MIT
// save_helper OP N ERRNO: loads the configuration, changes it, and saves it
// with the Nth call of OP failing with ERRNO (0: the process is killed at
// that call; OP "none": nothing fails).  Then copies the file as the save
// left it to $TMPDIR/after-save and prints "RESULT SECOND VALUE": the save's
// result, the result of a second save with nothing failing, and a changed
// value read back.
//   save_helper count: prints how many calls of each operation a save makes.
//   save_helper journal: prints the calls of a save, in order.
//   save_helper load-journal: prints the calls of the load, in order.
//   save_helper pause OP N READY GO: the save waits at the Nth call of OP
//   (READY made, until GO exists); prints its result.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <xmldbc.h>

#include "fault_shim.h"

namespace {

constexpr char CONFIG[] = "/etc/NAS_CFG/config.xml";
const char *const OPS[] = {"mkostemp", "fchmod", "fchown", "write", "fsync", "close", "link", "rename", "open"};

// A change that makes the saved file some 30 KB larger than the old one.
void change()
{
    for (int i = 1; i <= 400; i++)
        xml_set_str(("/system_mgr/crond/new/item:" + std::to_string(i) + "/run").c_str(), "/bin/new --job");
}

void copy_file(const char *from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    std::ofstream(to, std::ios::binary) << data.str();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "load-journal") == 0) {
        fault_count_reset();
        const int r = xml_get_int("/system_mgr/crond/list/name#");
        std::fputs(fault_journal(), stdout);
        return r < 0 ? 1 : 0;
    }
    if (xml_get_int("/system_mgr/crond/list/name#") < 0)
        return 3;
    change();
    if (argc == 2 && std::strcmp(argv[1], "journal") == 0) {
        fault_count_reset();
        const int r = xml_write_file(CONFIG);
        fault_disarm();
        std::fputs(fault_journal(), stdout);
        return r == 0 ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "count") == 0) {
        fault_count_reset();
        const int r = xml_write_file(CONFIG);
        fault_disarm();
        for (const char *op : OPS)
            std::printf("%s %d\n", op, fault_count(op));
        return r == 0 ? 0 : 1;
    }
    if (argc == 6 && std::strcmp(argv[1], "pause") == 0) {
        fault_pause(argv[2], std::atoi(argv[3]), argv[4], argv[5]);
        const int r = xml_write_file(CONFIG);
        fault_disarm();
        std::printf("%d\n", r);
        return 0;
    }
    if (argc != 4)
        return 2;
    fault_arm(argv[1], std::atoi(argv[2]), std::atoi(argv[3]));
    const int r = xml_write_file(CONFIG);
    fault_disarm();
    copy_file(CONFIG, std::string(std::getenv("TMPDIR")) + "/after-save");
    char value[64];
    xml_get_str("/system_mgr/crond/new/item:400/run", sizeof value, value);
    const int second = xml_write_file(CONFIG);
    std::printf("%d %d %s\n", r, second, value);
    return 0;
}
