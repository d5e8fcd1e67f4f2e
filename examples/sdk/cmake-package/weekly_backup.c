/* SPDX-License-Identifier: MIT */
/* weekly_backup MODULE COMMAND: schedules COMMAND at 04:00 every Wednesday as
 * a job of MODULE (the crontab rebuilt, the configuration saved and copied
 * to flash), then prints the module's crontab lines. */
#include <stdio.h>

#include <crond_schedule.h>

#if CROND_SCHEDULE_VERSION < 10000
#error "crond_schedule 1.0 or later is needed"
#endif

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: weekly_backup MODULE COMMAND\n");
        return 2;
    }
    int status = LIB_CROND_ADD(CROND_WEEKLY, argv[1], argv[2], 3, 0, 4);
    if (status != 0) {
        fprintf(stderr, "weekly_backup: the job was not scheduled (%d)\n", status);
        return 1;
    }
    return do_module(stdout, argv[1]) > 0 ? 0 : 1;
}
