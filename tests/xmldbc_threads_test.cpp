// SPDX-License-Identifier: MIT
// The five operations called from several threads of one process at once:
// each thread keeps a list of its own, one reads a shared list while
// another appends to it (as a job list is read while an item is added),
// and saves come in between.  Every result must be what a single thread
// would get; built with -fsanitize=thread as well (xmldbc_threads_tsan).
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device.h"
#include "xmldbc.h"

namespace {

constexpr int ROUNDS = 300;

std::string get(const std::string &path)
{
    char buf[256];
    const int r = xml_get_str(path.c_str(), sizeof buf, buf);
    return r < 0 ? "<missing>" : std::string(buf);
}

std::string saved(const std::string &path)
{
    std::string out;
    EXPECT_EQ(device::run({device::helper("dbtool"), "get", path}, &out), 0) << path;
    return out;
}

TEST(XmldbcThreads, ConcurrentCallsGiveWhatOneThreadWouldGet)
{
    ASSERT_EQ(xml_set_str("/shared/item:1/run", "v1"), 0);
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    std::atomic<int> wrong{0};
    std::atomic<bool> appending{true};
    std::vector<std::thread> threads;

    // Each of these keeps a list of its own: set, read back, delete, count.
    for (int t = 0; t < 3; t++) {
        threads.emplace_back([t, &wrong] {
            const std::string list = "/own" + std::to_string(t) + "/item";
            for (int i = 1; i <= ROUNDS; i++) {
                const int n = xml_get_int((list + "#").c_str());
                const std::string at = list + ":" + std::to_string(n + 1);
                wrong += xml_set_str((at + "/run").c_str(), std::to_string(i).c_str()) != 0;
                wrong += get(at + "/run") != std::to_string(i);
                // Every third round the first one goes; positions move down.
                if (i % 3 == 0)
                    wrong += xml_del((list + ":1").c_str()) != 0;
            }
        });
    }
    // One appends to the shared list, item by item, field by field.
    threads.emplace_back([&wrong, &appending] {
        for (int i = 2; i <= ROUNDS; i++) {
            const std::string item = "/shared/item:" + std::to_string(i);
            wrong += xml_set_str((item + "/name").c_str(), "job") != 0;
            wrong += xml_set_str((item + "/run").c_str(), ("v" + std::to_string(i)).c_str()) != 0;
        }
        appending = false;
    });
    // One reads it in order as it grows: every item it counts is there.
    threads.emplace_back([&wrong, &appending] {
        while (appending) {
            const int n = xml_get_int("/shared/item#");
            wrong += n < 1;
            for (int i = 1; i < n; i++) {
                const std::string v = get("/shared/item:" + std::to_string(i) + "/run");
                wrong += v != "v" + std::to_string(i);
            }
        }
    });
    // One saves now and then.
    threads.emplace_back([&wrong, &appending] {
        while (appending)
            wrong += xml_write_file(device::CONFIG) != 0;
    });
    for (std::thread &t : threads)
        t.join();

    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    for (int t = 0; t < 3; t++) {
        const std::string list = "/own" + std::to_string(t) + "/item#";
        EXPECT_EQ(xml_get_int(list.c_str()), ROUNDS - ROUNDS / 3) << list;
    }
    EXPECT_EQ(xml_get_int("/shared/item#"), ROUNDS);
    EXPECT_EQ(saved("/shared/item:" + std::to_string(ROUNDS) + "/run"), "v" + std::to_string(ROUNDS));
    EXPECT_EQ(saved("/own2/item:1/run"), std::to_string(ROUNDS / 3 + 1));
    EXPECT_EQ(saved("/own0/item:" + std::to_string(ROUNDS - ROUNDS / 3) + "/run"), std::to_string(ROUNDS));
}

} // namespace
