// SPDX-License-Identifier: MIT
// Large schedules through every operation: 100 modules of 100 items, and
// 10,000 items in one module.  Each operation finishes with the right result
// (CTest's timeout bounds the time) and the process stays within a modest
// amount of memory.
#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>
#include <xmldbc.h>

#include "device.h"
#include "tree.h"

namespace {

// A saved configuration with MODULES modules "mK" of ITEMS items each,
// written as a file, as the device keeps it.
void write_schedule(int modules, int items)
{
    std::string xml = "<config><system_mgr><crond><list>";
    for (int m = 1; m <= modules; m++)
        xml += "<name>m" + std::to_string(m) + "</name>";
    xml += "</list>";
    for (int m = 1; m <= modules; m++) {
        xml += "<m" + std::to_string(m) + ">";
        for (int i = 1; i <= items; i++)
            xml += "<item><method>1</method><_x0031_>" + std::to_string(i % 60) +
                   "</_x0031_><_x0032_>*</_x0032_><_x0033_>*</_x0033_><_x0034_>*</_x0034_><_x0035_>*</_x0035_><run>" +
                   (i % 2 ? "/bin/odd " : "/bin/even ") + std::to_string(i) + "</run></item>";
        xml += "</m" + std::to_string(m) + ">";
    }
    device::write(device::CONFIG, xml + "</crond></system_mgr></config>\n");
    device::write(device::FRAGMENT, "");
}

size_t crontab_lines()
{
    const std::string c = device::read(device::CRONTAB);
    return static_cast<size_t>(std::count(c.begin(), c.end(), '\n'));
}

long max_rss_kib()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void every_operation(int modules, int items)
{
    const int total = modules * items;
    EXPECT_EQ(LIB_do_ctc(), 0);
    EXPECT_EQ(crontab_lines(), static_cast<size_t>(total) + 2);

    FILE *sink = std::fopen("/dev/null", "w");
    EXPECT_EQ(do_module(sink, "m1"), items);
    std::fclose(sink);

    inc_module_count("extra");
    EXPECT_EQ(tree::module_list().size(), static_cast<size_t>(modules) + 1);
    EXPECT_EQ(LIB_create_xml("1", "7", "*", "*", "*", "*", "/bin/added", "m1"), 0);
    EXPECT_EQ(tree::items("m1"), items + 1);
    EXPECT_EQ(check_input("7", "*", "*", "*", "*"), 1);
    EXPECT_EQ(create_rtc_xml(), 0);
    EXPECT_EQ(LIB_create_ddns_xml(), 0);
    EXPECT_EQ(LIB_create_smart_xml("1", "0", "3", "*", "*", "1", "/bin/smart", "1"), 0);

    EXPECT_EQ(LIB_CROND_ADD(CROND_WEEKLY, "m1", "/bin/weekly", 2, 0, 5), 0);
    EXPECT_EQ(tree::items("m1"), items + 2);
    // Every second item of the first module goes.
    EXPECT_EQ(LIB_CROND_DEL("m1", "/bin/even "), 0);
    EXPECT_EQ(tree::items("m1"), (items + 1) / 2 + 2);
    EXPECT_EQ(LIB_CROND_DELALL(modules > 1 ? "m2" : "extra"), 0);
    EXPECT_EQ(LIB_do_delete_xml("m1"), 0);
    EXPECT_EQ(tree::items("m1"), 0);
    EXPECT_GE(check_ps("dont_check"), 1);

    EXPECT_EQ(LIB_do_ctc(), 0);
    // What is left: the other modules, the presets' four jobs.
    const size_t left = static_cast<size_t>(modules > 1 ? (modules - 2) * items : 0);
    EXPECT_EQ(crontab_lines(), left + 4 + 2);
    EXPECT_LT(max_rss_kib(), 256 * 1024) << "KiB at most";
}

TEST(LargeTree, AHundredModulesOfAHundredItems)
{
    write_schedule(100, 100);
    every_operation(100, 100);
}

TEST(LargeTree, TenThousandItemsInOneModule)
{
    write_schedule(1, 10000);
    every_operation(1, 10000);
}

} // namespace
