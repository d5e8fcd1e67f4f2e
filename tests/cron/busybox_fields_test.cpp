// SPDX-License-Identifier: MIT
// busybox crond, the device's daemon, reads every line the library writes
// exactly as its stored fields mean in crontab(5); an item whose fields it
// cannot be made to read so is left out, and no line is a parse error.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>
#include <xmldbc.h>

#include "busybox_reading.h"
#include "crontab_oracle.h"
#include "device.h"

namespace {

struct Case {
    int field; // 0 minute ... 4 day of week
    std::string text;
    std::string values; // what it means, as busybox must read it; "" when it must be left out
};

// The other fields of each item: a minute and an hour, every day.
const std::string PLAIN[5] = {"0", "0", "*", "*", "*"};

std::string all(int from, int to, int step = 1)
{
    std::string s;
    for (int v = from; v <= to; v += step)
        s += (s.empty() ? "" : ",") + std::to_string(v);
    return s;
}

const std::vector<Case> CASES = {
    {0, "0", "0"},
    {0, "59", "59"},
    {0, "*/10", "0,10,20,30,40,50"},
    {0, "5,35", "5,35"},
    {0, "0-59/15", "0,15,30,45"},
    {0, "10-12", "10,11,12"},
    {0, "05", "5"},
    {0, "5x", ""},
    {0, "abc", ""},
    {0, "**", ""},
    {0, "5,60", ""},
    {0, "*/0", ""},
    {0, "1-", ""},
    {0, "7-3", ""},
    {0, "0x10", ""},
    {0, "60", ""},
    {0, "@reboot", ""},
    {0, "@daily", ""},
    {0, "%", ""},
    {0, "5/10", ""},
    {0, "1,,2", ""},
    {0, "-1", ""},
    {1, "*", all(0, 23)},
    {1, "23", "23"},
    {1, "*/6", "0,6,12,18"},
    {1, "8-17", all(8, 17)},
    {1, "2,25", ""},
    {1, "1-99", ""},
    {1, "24", ""},
    {2, "*", all(1, 31)},
    {2, "1", "1"},
    {2, "31", "31"},
    {2, "*/2", all(1, 31, 2)},
    {2, "*/7", "1,8,15,22,29"},
    {2, "15-31/5", "15,20,25,30"},
    {2, "*/10,5", "1,5,11,21,31"},
    {2, "1,32", ""},
    {2, "0", ""},
    {3, "*", all(1, 12)},
    {3, "12", "12"},
    {3, "jan", "1"},
    {3, "DEC", "12"},
    {3, "jan-mar", "1,2,3"},
    {3, "jan,jun", "1,6"},
    {3, "*/3", "1,4,7,10"},
    {3, "13", ""},
    {3, "0", ""},
    {3, "janu", ""},
    {4, "*", all(0, 6)},
    {4, "0", "0"},
    {4, "7", "0"},
    {4, "0,7", "0"},
    {4, "5-7", "0,5,6"},
    {4, "6-7", "0,6"},
    {4, "7-7", "0"},
    {4, "0-7", all(0, 6)},
    {4, "1-7/2", "0,1,3,5"},
    // Every range that ends at 7, and steps that reach it or stop short.
    {4, "1-7", all(0, 6)},
    {4, "2-7", "0,2,3,4,5,6"},
    {4, "3-7", "0,3,4,5,6"},
    {4, "4-7", "0,4,5,6"},
    {4, "2-7/2", "2,4,6"},
    {4, "3-7/2", "0,3,5"},
    {4, "0-7/7", "0"},
    {4, "1,5-7", "0,1,5,6"},
    {4, "1-5", "1,2,3,4,5"},
    {4, "mon", "1"},
    {4, "mon-fri", "1,2,3,4,5"},
    {4, "sun,sat", "0,6"},
    {4, "*/2", "0,2,4,6"},
    {4, "8", ""},
    {4, "1-9", ""},
    {4, "%", ""},
    {4, "sunday", ""},
};

std::set<int> set_of(const std::string &list)
{
    std::set<int> s;
    for (const std::string &v : oracle::split(list, ','))
        if (!v.empty())
            s.insert(std::stoi(v));
    return s;
}

void put(const std::string &path, const std::string &value)
{
    ASSERT_EQ(xml_set_str(path.c_str(), value.c_str()), 0) << path;
}

TEST(BusyboxReading, EachFieldIsReadAsItMeansOrLeftOut)
{
    if (busybox::path().empty())
        GTEST_SKIP() << "busybox is not installed (Debian's busybox-static): its crond is the oracle";
    device::write(device::FRAGMENT, "");
    put("/system_mgr/crond/list/name:1", "m");
    for (size_t i = 0; i < CASES.size(); i++) {
        const std::string base = "/system_mgr/crond/m/item:" + std::to_string(i + 1) + "/";
        for (int f = 0; f < 5; f++)
            put(base + std::to_string(f + 1), f == CASES[i].field ? CASES[i].text : PLAIN[f]);
        put(base + "run", "job " + std::to_string(i));
    }
    ASSERT_EQ(LIB_do_ctc(), 0);

    // The lines the library wrote, and the item each one stands for.
    const std::string crontab = device::read(device::CRONTAB);
    std::vector<size_t> item_of_line;
    for (const std::string &line : oracle::split(crontab, '\n')) {
        const size_t job = line.rfind(" job ");
        if (job != std::string::npos)
            item_of_line.push_back(std::stoul(line.substr(job + 5)));
    }
    const size_t lines = item_of_line.size() + 2; // and the two fixed lines
    const auto read = busybox::read_crontab(crontab, lines, device::temp(""));
    ASSERT_EQ(read.size(), lines) << "busybox crond read:\n" << crontab;

    std::set<size_t> written(item_of_line.begin(), item_of_line.end());
    for (size_t i = 0; i < CASES.size(); i++) {
        const Case &c = CASES[i];
        EXPECT_EQ(written.count(i) == 1, !c.values.empty())
            << "field " << c.field + 1 << " '" << c.text << "' " << (c.values.empty() ? "written" : "left out");
    }
    for (size_t l = 0; l < item_of_line.size(); l++) {
        const Case &c = CASES[item_of_line[l]];
        SCOPED_TRACE("field " + std::to_string(c.field + 1) + " '" + c.text + "'");
        EXPECT_FALSE(read[l].parse_error);
        for (int f = 0; f < 5; f++) {
            const oracle::Meaning meant = oracle::meaning(f, f == c.field ? c.text : PLAIN[f]);
            EXPECT_EQ(read[l].values[f], meant.values) << "field " << f + 1;
        }
        EXPECT_EQ(read[l].values[c.field], set_of(c.values));
    }
    for (size_t l = item_of_line.size(); l < read.size(); l++)
        EXPECT_FALSE(read[l].parse_error) << "fixed line " << l;
}

// Fields the daemons read alike are written byte for byte as stored.
TEST(BusyboxReading, FieldsReadAlikeAreWrittenAsStored)
{
    device::write(device::FRAGMENT, "");
    put("/system_mgr/crond/list/name:1", "m");
    const std::vector<std::vector<std::string>> kept = {
        {"*/10", "*", "*", "*", "*"}, {"0", "4", "*", "*", "3"}, {"30", "2", "2", "*", "*"},
        {"5,35", "8-17", "1-15", "jan", "mon"}, {"0", "*/6", "*", "*/3", "*/2"},
    };
    std::string expected;
    for (size_t i = 0; i < kept.size(); i++) {
        const std::string base = "/system_mgr/crond/m/item:" + std::to_string(i + 1) + "/";
        std::string line;
        for (int f = 0; f < 5; f++) {
            put(base + std::to_string(f + 1), kept[i][f]);
            line += kept[i][f] + " ";
        }
        put(base + "run", "job");
        expected += line + "job\n";
    }
    ASSERT_EQ(LIB_do_ctc(), 0);
    EXPECT_EQ(device::read(device::CRONTAB), expected + device::FIXED_LINES);
}

} // namespace
