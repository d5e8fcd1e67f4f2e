/* SPDX-License-Identifier: MIT */
/* A device program that holds MIB mebibytes of touched memory and makes
 * the library's changing calls:
 *   big_caller MIB add|delete|rebuild MODULE COMMAND
 * Prints the call's result; exits 0 when it is 0. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <crond_schedule.h>

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: big_caller MIB add|delete|rebuild MODULE COMMAND\n");
        return 2;
    }
    const size_t bytes = (size_t)strtoul(argv[1], NULL, 10) << 20;
    char *held = malloc(bytes);
    if (bytes && !held) {
        fprintf(stderr, "big_caller: cannot hold %s MiB\n", argv[1]);
        return 3;
    }
    memset(held, 0x5a, bytes);
    int r;
    if (strcmp(argv[2], "add") == 0)
        r = LIB_CROND_ADD(CROND_DAILY, argv[3], argv[4], 0, 0, 3);
    else if (strcmp(argv[2], "delete") == 0)
        r = LIB_CROND_DEL(argv[3], argv[4]);
    else
        r = LIB_do_ctc();
    printf("%s %d (holding %s MiB, byte %d)\n", argv[2], r, argv[1], bytes ? held[bytes - 1] : 0);
    return r == 0 ? 0 : 1;
}
