/* SPDX-License-Identifier: MIT */
/* two_jobs MODULE COMMAND1 COMMAND2: schedules COMMAND1 every Wednesday at
 * 04:00 and COMMAND2 on the first of each month at 05:00, as jobs of MODULE,
 * the way a device program does it.  Each call rebuilds the crontab,
 * restarts the daemon, saves the configuration and copies it to flash. */
#include <stdio.h>

#include <crond_schedule.h>

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: two_jobs MODULE COMMAND1 COMMAND2\n");
        return 2;
    }
    if (LIB_CROND_ADD(CROND_WEEKLY, argv[1], argv[2], 3, 0, 4) != 0 ||
        LIB_CROND_ADD(CROND_MONTHLY, argv[1], argv[3], 0, 1, 5) != 0)
        return 1;
    printf("scheduled two jobs for module %s\n", argv[1]);
    return 0;
}
