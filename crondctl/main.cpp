// SPDX-License-Identifier: MIT
// crondctl: one subcommand per operation of the schedule library.
#include "cli.h"

int main(int argc, char **argv)
{
    return crondctl::dispatch(argc, argv);
}
