// SPDX-License-Identifier: MIT
// crash_worker OPERATION [N]: one job command or rebuild of the library, as
// a device program would call it, killed at its Nth file operation or shell
// command (none when N is 0 or missing).  Prints "RESULT CALLS": the
// operation's result and the calls the shim counted.
//   setup   the presets and a weekly job, each carried to flash
//   add     LIB_CROND_ADD of a weekly job
//   del     LIB_CROND_DEL of the "rtc" job whose command holds "-c"
//   delall  LIB_CROND_DELALL of "ddns"
//   ctc     LIB_do_ctc
//   next    LIB_CROND_ADD of a daily job: the call after a crash
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <crond_schedule.h>

#include "crash_shim.h"

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const char *op = argv[1];
    int r;
    if (std::strcmp(op, "setup") == 0) {
        r = create_rtc_xml();
        r = r ? r : LIB_create_ddns_xml();
        r = r ? r : LIB_CROND_ADD(CROND_WEEKLY, "backup", "/usr/bin/backup --full", 6, 0, 4);
    } else {
        crash_arm(argc > 2 ? std::atoi(argv[2]) : 0);
        if (std::strcmp(op, "add") == 0)
            r = LIB_CROND_ADD(CROND_WEEKLY, "media", "/usr/sbin/media-scan", 3, 0, 2);
        else if (std::strcmp(op, "del") == 0)
            r = LIB_CROND_DEL("rtc", "-c");
        else if (std::strcmp(op, "delall") == 0)
            r = LIB_CROND_DELALL("ddns");
        else if (std::strcmp(op, "ctc") == 0)
            r = LIB_do_ctc();
        else if (std::strcmp(op, "next") == 0)
            r = LIB_CROND_ADD(CROND_DAILY, "after", "/bin/after-the-crash", 0, 0, 5);
        else
            return 2;
    }
    std::printf("%d %d\n", r, crash_count());
    return 0;
}
