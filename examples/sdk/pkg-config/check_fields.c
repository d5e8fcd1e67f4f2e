/* SPDX-License-Identifier: MIT */
/* check_fields MINUTE HOUR DAY MONTH WEEKDAY: says whether the library takes
 * the five fields for a new job (exit 0) or refuses them (exit 1).  Reads and
 * changes nothing on the device. */
#include <stdio.h>

#include <crond_schedule.h>

int main(int argc, char **argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: check_fields MINUTE HOUR DAY MONTH WEEKDAY\n");
        return 2;
    }
    int accepted = check_input(argv[1], argv[2], argv[3], argv[4], argv[5]);
    printf("crond_schedule %d.%d.%d: %s\n", CROND_SCHEDULE_VERSION_MAJOR, CROND_SCHEDULE_VERSION_MINOR,
           CROND_SCHEDULE_VERSION_PATCH, accepted ? "accepted" : "refused");
    return accepted ? 0 : 1;
}
