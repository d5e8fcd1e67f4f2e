// SPDX-License-Identifier: MIT
// Hostile text in every text argument of the thirteen operations: each value
// is stored exactly or refused, never cut; the crontab gains no injected,
// shifted or cut line; and no command runs that the caller did not ask for.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>
#include <xmldbc.h>

#include "crontab_oracle.h"
#include "device.h"

namespace {

const std::string FRAGMENT = "0 1 * * * /bin/static\n";

std::string sentinel()
{
    return device::temp("injected");
}

// Every value is tried in every argument; the nulls stand for a null pointer.
std::vector<std::string> hostile()
{
    const std::string touch = "touch " + sentinel();
    return {"", "list", "a/b", "x:1", "y#", "..", std::string(2000, 'n'), "a b", "caf\xc3\xa9", "\xff",
            "\xed\xa0\x80", "line\nbreak", "cr\rhere", "tail\\", "#5", "%s%n", "$(" + touch + ")",
            "`" + touch + "`", "; " + touch, "| " + touch, "\"'", "=x", "\t", "*", "5", std::string(7, '1'),
            std::string(8, '1'), std::string(217, 'k'), std::string(218, 'k'), std::string(255, 'c'),
            std::string(256, 'c'), std::string(1023, 'c'), std::string(1024, 'c')};
}

using oracle::value;
const std::string &ROOT = oracle::ROOT;

class Hostile : public testing::Test {
protected:
    void SetUp() override { device::write(device::FRAGMENT, FRAGMENT); }

    // Clears the schedule, runs CALL with VALUE, and checks what it left.
    void attempt(const std::function<void(const char *)> &call, const std::string *value)
    {
        xml_del("/system_mgr/crond");
        call(value ? value->c_str() : nullptr);
        EXPECT_FALSE(device::exists(sentinel())) << "a command ran that nobody asked for";
        // Whatever was stored becomes exactly the lines the tree calls for.
        LIB_do_ctc();
        EXPECT_EQ(device::read(device::CRONTAB), oracle::crontab(FRAGMENT));
    }

    // Every hostile value, and a null pointer, in one argument.
    void every_value(const std::function<void(const char *)> &call, const std::function<void(const std::string &)> &check)
    {
        for (const std::string &v : hostile()) {
            SCOPED_TRACE(testing::PrintToString(v.substr(0, 40)) + " (" + std::to_string(v.size()) + " bytes)");
            attempt(call, &v);
            check(v);
        }
        attempt(call, nullptr);
    }
};

// Item 1 of MODULE, if any, holds exactly VALUES.
void expect_item(const std::string &module, const std::vector<std::string> &values, bool smart = false)
{
    const int items = xml_get_int((ROOT + "/" + module + "/item#").c_str());
    if (items <= 0)
        return; // refused, or a name no path can hold: nothing stored
    ASSERT_EQ(items, 1);
    std::vector<std::string> nodes = {"method", "1", "2", "3", "4", "5", "run"};
    if (smart)
        nodes.push_back("slot");
    for (size_t k = 0; k < nodes.size(); k++)
        EXPECT_EQ(value(ROOT + "/" + module + "/item:1/" + nodes[k]), values[k]) << nodes[k];
}

TEST_F(Hostile, ModuleNamesAreStoredExactlyOrRefused)
{
    const auto listed_exactly = [](const std::string &v) {
        const int n = xml_get_int((ROOT + "/list/name#").c_str());
        for (int k = 1; k <= n; k++)
            EXPECT_EQ(value(ROOT + "/list/name:" + std::to_string(k)), v);
    };
    every_value([](const char *m) { inc_module_count(m); }, listed_exactly);
    every_value([](const char *m) { LIB_create_xml("1", "5", "*", "*", "*", "*", "/bin/job", m); },
                [](const std::string &v) { expect_item(v, {"1", "5", "*", "*", "*", "*", "/bin/job"}); });
    every_value([](const char *m) { LIB_CROND_ADD(CROND_DAILY, m, "/bin/job", 0, 0, 4); },
                [](const std::string &v) { expect_item(v, {"3", "0", "4", "*", "*", "*", "/bin/job"}); });
    every_value(
        [](const char *m) {
            LIB_create_xml("1", "5", "*", "*", "*", "*", "/bin/job", "keep");
            LIB_CROND_DEL(m, "job");
            LIB_CROND_DELALL(m);
            LIB_do_delete_xml(m);
            FILE *sink = std::fopen("/dev/null", "w");
            do_module(sink, m);
            std::fclose(sink);
        },
        [](const std::string &v) {
            // Only a module of that very name may lose its job.
            if (v != "keep") {
                EXPECT_EQ(xml_get_int((ROOT + "/keep/item#").c_str()), 1);
            }
        });
}

TEST_F(Hostile, TimeFieldsAreStoredExactlyOrRefused)
{
    for (int f = 0; f < 5; f++) {
        SCOPED_TRACE("field " + std::to_string(f + 1));
        const auto with = [f](const char *v) {
            const char *fields[5] = {"5", "*", "*", "*", "*"};
            fields[f] = v;
            return std::vector<const char *>(fields, fields + 5);
        };
        every_value(
            [&](const char *v) {
                const auto x = with(v);
                const int accepted = check_input(x[0], x[1], x[2], x[3], x[4]);
                LIB_create_xml("1", x[0], x[1], x[2], x[3], x[4], "/bin/job", "m");
                // What the checks refuse is not stored; what they accept is,
                // unless the file cannot hold it (invalid UTF-8).
                const int stored = xml_get_int((ROOT + "/m/item#").c_str());
                EXPECT_LE(stored, accepted);
                bool printable = v != nullptr;
                for (const char *p = v; p && *p; p++)
                    printable = printable && *p >= 0x20 && *p < 0x7f;
                if (printable) {
                    EXPECT_EQ(stored, accepted);
                }
            },
            [&](const std::string &v) {
                std::vector<std::string> values = {"1", "5", "*", "*", "*", "*", "/bin/job"};
                values[static_cast<size_t>(f) + 1] = v;
                expect_item("m", values);
            });
        // The smart preset stores its fields unvalidated; the writer must
        // still keep every line whole.
        every_value(
            [&](const char *v) {
                const auto x = with(v);
                LIB_create_smart_xml("1", x[0], x[1], x[2], x[3], x[4], "/bin/smart", "2");
            },
            [&](const std::string &v) {
                std::vector<std::string> values = {"1", "5", "*", "*", "*", "*", "/bin/smart", "2"};
                values[static_cast<size_t>(f) + 1] = v;
                expect_item("smart", values, true);
            });
    }
}

TEST_F(Hostile, CommandsMethodsAndSlotsAreStoredExactlyOrRefused)
{
    every_value([](const char *c) { LIB_create_xml("1", "5", "*", "*", "*", "*", c, "m"); },
                [](const std::string &v) { expect_item("m", {"1", "5", "*", "*", "*", "*", v}); });
    every_value([](const char *c) { LIB_CROND_ADD(CROND_WEEKLY, "m", c, 3, 0, 4); },
                [](const std::string &v) { expect_item("m", {"2", "0", "4", "*", "*", "3", v}); });
    every_value([](const char *c) { LIB_create_smart_xml("1", "5", "*", "*", "*", "*", c, "2"); },
                [](const std::string &v) { expect_item("smart", {"1", "5", "*", "*", "*", "*", v, "2"}, true); });
    every_value([](const char *m) { LIB_create_xml(m, "5", "*", "*", "*", "*", "/bin/job", "m"); },
                [](const std::string &v) { expect_item("m", {v, "5", "*", "*", "*", "*", "/bin/job"}); });
    every_value([](const char *s) { LIB_create_smart_xml("1", "5", "*", "*", "*", "*", "/bin/smart", s); },
                [](const std::string &v) { expect_item("smart", {"1", "5", "*", "*", "*", "*", "/bin/smart", v}, true); });
}

TEST_F(Hostile, PatternsAndProcessNamesChangeNothingTheyShouldNot)
{
    every_value(
        [](const char *p) {
            LIB_create_xml("1", "5", "*", "*", "*", "*", "/bin/job --full", "m");
            LIB_CROND_DEL("m", p);
        },
        [](const std::string &v) {
            // Only a pattern found in the command removes the job.
            const bool found = std::string("/bin/job --full").find(v) != std::string::npos;
            EXPECT_EQ(xml_get_int((ROOT + "/m/item#").c_str()), found && v.size() <= 255 ? 0 : 1);
        });
    every_value([](const char *n) { EXPECT_GE(check_ps(n), 0); }, [](const std::string &) {});
}

} // namespace
