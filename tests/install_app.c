/* SPDX-License-Identifier: MIT */
/* A device program as firmware engineers write one: C, the public header,
 * pkg-config.  Adds a job and prints what the store holds. */
#include <stdio.h>

#include <crond_schedule.h>
#include <xmldbc.h>

int main(void)
{
    char run[256];
    if (!check_input("0", "4", "*", "*", "3"))
        return 1;
    if (LIB_create_xml("2", "0", "4", "*", "*", "3", "/usr/bin/backup", "backup") != 0)
        return 1;
    if (xml_get_str("/system_mgr/crond/backup/item:1/run", sizeof run, run) < 0)
        return 1;
    printf("%s %d\n", run, xml_get_int("/system_mgr/crond/list/name#"));
    return 0;
}
