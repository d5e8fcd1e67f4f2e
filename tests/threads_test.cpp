// SPDX-License-Identifier: MIT
// Every pair of the thirteen operations called at once from two threads of
// one program, many times over.  Nothing crashes or hangs, every call gets
// a result a lone caller could get, and the device is consistent after.
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>

#include "device.h"

namespace {

struct Operation {
    const char *name;
    std::function<int()> call;
    std::function<bool(int)> ok; // a result a lone caller could get
};

bool zero(int r)
{
    return r == 0;
}

FILE *null_stream()
{
    static FILE *f = std::fopen("/dev/null", "w");
    return f;
}

const std::vector<Operation> &operations()
{
    static const std::vector<Operation> ops = {
        {"inc_module_count", [] { inc_module_count("listed"); return 0; }, zero},
        {"LIB_do_delete_xml", [] { return LIB_do_delete_xml("created"); }, zero},
        {"check_input", [] { return check_input("0", "3", "*", "*", "1"); }, [](int r) { return r == 1; }},
        {"LIB_create_xml", [] { return LIB_create_xml("1", "0", "1", "*", "*", "*", "/bin/created", "created"); }, zero},
        {"create_rtc_xml", [] { return create_rtc_xml(); }, zero},
        {"LIB_create_ddns_xml", [] { return LIB_create_ddns_xml(); }, zero},
        {"LIB_create_smart_xml", [] { return LIB_create_smart_xml("1", "0", "1", "*", "*", "*", "/bin/smart", "1"); },
         zero},
        {"do_module", [] { return do_module(null_stream(), "created"); }, [](int r) { return r >= 0; }},
        {"LIB_do_ctc", [] { return LIB_do_ctc(); }, zero},
        {"LIB_CROND_ADD", [] { return LIB_CROND_ADD(CROND_DAILY, "added", "/bin/added", 0, 0, 1); }, zero},
        // The module may not be listed yet, or listed without items.
        {"LIB_CROND_DEL", [] { return LIB_CROND_DEL("added", "/bin"); }, [](int r) { return r == 0 || r == -1; }},
        {"LIB_CROND_DELALL", [] { return LIB_CROND_DELALL("created"); }, zero},
        {"check_ps", [] { return check_ps("crond"); }, [](int r) { return r >= 0; }},
    };
    return ops;
}

class Threads : public testing::TestWithParam<size_t> {};

TEST_P(Threads, EachPairAtOnce)
{
    const Operation &first = operations()[GetParam()];
    for (size_t j = GetParam(); j < operations().size(); j++) {
        const Operation &second = operations()[j];
        SCOPED_TRACE(std::string(first.name) + " with " + second.name);
        std::atomic<int> ready{0};
        std::atomic<int> bad{0};
        auto run = [&](const Operation &op) {
            ready++;
            while (ready < 2) {
            }
            for (int i = 0; i < 4; i++) {
                const int r = op.call();
                if (!op.ok(r)) {
                    bad++;
                    std::fprintf(stderr, "%s gave %d\n", op.name, r);
                }
            }
        };
        std::thread a(run, std::cref(first));
        std::thread b(run, std::cref(second));
        a.join();
        b.join();
        EXPECT_EQ(bad, 0);
    }
    // One more job command carries the tree through everything.
    ASSERT_EQ(LIB_CROND_ADD(CROND_WEEKLY, "last", "/bin/last", 1, 0, 2), 0);
    EXPECT_EQ(device::run({CRONDCTL, "crontab", "--check"}), 0) << "the crontab holds the saved schedule";
    EXPECT_EQ(device::read(device::FLASH_COPY), device::read(device::CONFIG));
}

INSTANTIATE_TEST_SUITE_P(Operations, Threads, testing::Range<size_t>(0, 13),
                         [](const testing::TestParamInfo<size_t> &i) { return operations()[i.param].name; });

} // namespace
