/* two_jobs MODULE COMMAND1 COMMAND2: schedules COMMAND1 every Wednesday at
 * 04:00 and COMMAND2 on the first of each month at 05:30, as items of
 * MODULE, the way a device program does it. */
#include <stdio.h>

#include <crond_schedule.h>

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: two_jobs MODULE COMMAND1 COMMAND2\n");
        return 2;
    }
    if (LIB_create_xml("2", "0", "4", "*", "*", "3", argv[2], argv[1]) != 0 ||
        LIB_create_xml("1", "30", "5", "1", "*", "*", argv[3], argv[1]) != 0)
        return 1;
    printf("scheduled two jobs for module %s\n", argv[1]);
    return 0;
}
