// SPDX-License-Identifier: MIT
// Test entry point: refuses to run any test outside the device root, so that
// no test ever reaches the host's device folders or daemons.
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

#include "device.h"

int main(int argc, char **argv)
{
    bool listing = false;
    for (int i = 1; i < argc; i++)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing && !device::inside_device_root()) {
        std::fprintf(stderr, "%s: not inside a device root; run it through tools/device-root. "
                             "No test was run.\n", argv[0]);
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
