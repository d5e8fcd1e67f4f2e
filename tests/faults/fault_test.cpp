// Saves of the configuration that fail or are cut short: every file
// operation of a save fails in turn, the process is killed at each of them,
// the folder runs out of space or is read-only.  The old file must survive
// whole, or the new one be complete; no temporary file may stay behind.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device.h"

using testing::UnorderedElementsAre;

namespace {

const std::string OLD = "<?xml version=\"1.0\"?>\n<config>\n\t<system_mgr>\n\t\t<crond>\n\t\t\t<list>\n"
                        "\t\t\t\t<name>old</name>\n\t\t\t</list>\n\t\t</crond>\n\t</system_mgr>\n</config>\n";

struct Outcome {
    int status;       // the helper's exit status
    int result = 1;   // the faulty save's result
    std::string value;
    int second = 1;   // a later save's result
    std::string after; // the file as the faulty save left it
};

Outcome save_with(const std::string &op, int nth, int err)
{
    std::string out;
    Outcome o;
    o.status = device::run({device::helper("save_helper"), op, std::to_string(nth), std::to_string(err)}, &out);
    std::istringstream in(out);
    in >> o.result >> o.second >> std::ws;
    std::getline(in, o.value);
    if (device::exists(device::temp("after-save")))
        o.after = device::read(device::temp("after-save"));
    return o;
}

// How many calls of each file operation one save makes.
std::map<std::string, int> calls_of_a_save()
{
    device::write(device::CONFIG, OLD);
    std::string out;
    EXPECT_EQ(device::run({device::helper("save_helper"), "count"}, &out), 0);
    std::map<std::string, int> counts;
    std::istringstream in(out);
    std::string op;
    int n;
    while (in >> op >> n)
        if (n > 0)
            counts[op] = n;
    return counts;
}

// The file a save without faults writes.
std::string new_file()
{
    device::write(device::CONFIG, OLD);
    const Outcome o = save_with("none", 0, 0);
    EXPECT_EQ(o.result, 0);
    return o.after;
}

void expect_only_the_file()
{
    EXPECT_THAT(device::list_dir("/etc/NAS_CFG"), UnorderedElementsAre("config.xml", ".config.xml.changes"));
}

TEST(SaveFaults, EachFailingStepLeavesTheOldFileAndAUsableTree)
{
    const auto counts = calls_of_a_save();
    // A save creates, fills, syncs, closes and renames a temporary file,
    // then syncs the folder.
    for (const char *op : {"mkostemp", "write", "fsync", "close", "rename", "open"})
        EXPECT_GT(counts.count(op), 0u) << op;
    const std::string fresh = new_file();
    ASSERT_FALSE(fresh.empty());

    for (const auto &[op, n] : counts) {
        for (int k = 1; k <= n; k++) {
            SCOPED_TRACE(op + " #" + std::to_string(k));
            device::write(device::CONFIG, OLD);
            const Outcome o = save_with(op, k, op == "write" ? ENOSPC : EIO);
            ASSERT_EQ(o.status, 0);
            // Without a second name for the old file, a save goes on; the
            // closing of the folder comes after everything that matters.
            const bool harmless = op == "link" || (op == "close" && k == n);
            if (harmless) {
                EXPECT_EQ(o.result, 0);
                EXPECT_EQ(o.after, fresh);
            } else {
                EXPECT_LT(o.result, 0);
                EXPECT_EQ(o.after, OLD) << "the old file must survive a failed save";
            }
            EXPECT_EQ(o.value, "/bin/new --job") << "the tree must stay usable";
            EXPECT_EQ(o.second, 0);
            EXPECT_EQ(device::read(device::CONFIG), fresh);
            expect_only_the_file();
        }
    }
}

TEST(SaveFaults, AProcessKilledAtAnyStepLeavesTheOldFileOrTheNew)
{
    const auto counts = calls_of_a_save();
    const std::string fresh = new_file();
    for (const auto &[op, n] : counts) {
        for (int k = 1; k <= n; k++) {
            SCOPED_TRACE(op + " #" + std::to_string(k));
            device::write(device::CONFIG, OLD);
            const Outcome o = save_with(op, k, 0);
            EXPECT_EQ(o.status, 128 + SIGKILL);
            const std::string now = device::read(device::CONFIG);
            EXPECT_TRUE(now == OLD || now == fresh) << "torn file:\n" << now.substr(0, 200);
        }
    }
}

// What makes a save durable comes in one order: the temporary file is
// written and synced before it is renamed over the file, and the folder is
// synced after the rename.
TEST(SaveFaults, ASaveSyncsTheTemporaryFileBeforeTheRenameAndTheFolderAfter)
{
    device::write(device::CONFIG, OLD);
    std::string journal;
    ASSERT_EQ(device::run({device::helper("save_helper"), "journal"}, &journal), 0);
    std::vector<std::string> calls;
    std::istringstream in(journal);
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    const auto at = [&](const std::string &call) {
        const auto it = std::find(calls.begin(), calls.end(), call);
        EXPECT_NE(it, calls.end()) << call << " in\n" << journal;
        return it - calls.begin();
    };
    const auto last_write = std::find(calls.rbegin(), calls.rend(), "write temporary");
    ASSERT_NE(last_write, calls.rend()) << journal;
    const auto written = calls.rend() - last_write - 1;
    EXPECT_LT(written, at("fsync temporary"));
    EXPECT_LT(at("fsync temporary"), at("rename temporary file"));
    EXPECT_LT(at("rename temporary file"), at("fsync folder"));
}

// A small tmpfs of its own as the configuration folder.
void small_folder(const char *options)
{
    ASSERT_EQ(mount("fault-test", "/etc/NAS_CFG", "tmpfs", 0, options), 0) << std::strerror(errno);
    device::write(device::CONFIG, OLD);
}

TEST(SaveFaults, AFullFolderLeavesTheOldFile)
{
    small_folder("size=16k");
    const Outcome o = save_with("none", 0, 0);
    EXPECT_EQ(o.result, -ENOSPC);
    EXPECT_EQ(o.after, OLD);
    EXPECT_EQ(o.value, "/bin/new --job");
    EXPECT_EQ(o.second, -ENOSPC);
    EXPECT_EQ(device::read(device::CONFIG), OLD);
    expect_only_the_file();
}

// A folder full before any process made the counter of saves: a program
// that only reads must still read, and never die of a signal at the
// counter's first touch.
TEST(SaveFaults, AFullFolderCostsReadersNoSignal)
{
    small_folder("size=16k");
    {
        FILE *filler = std::fopen("/etc/NAS_CFG/filler", "w");
        ASSERT_NE(filler, nullptr);
        const std::string block(1024, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    for (int i = 0; i < 2; i++) {
        std::string out;
        EXPECT_EQ(device::run({device::helper("dbtool"), "get", "/system_mgr/crond/list/name:1"}, &out), 0);
        EXPECT_EQ(out, "old");
    }
    // Another process's save is still seen, by looking at the file.
    ASSERT_EQ(::unlink("/etc/NAS_CFG/filler"), 0);
    EXPECT_EQ(device::run({device::helper("dbtool"), "set", "/system_mgr/crond/list/name:1", "new", "save"}), 0);
    std::string out;
    EXPECT_EQ(device::run({device::helper("dbtool"), "get", "/system_mgr/crond/list/name:1"}, &out), 0);
    EXPECT_EQ(out, "new");
}

TEST(SaveFaults, AReadOnlyFolderLeavesTheOldFile)
{
    small_folder("size=1m");
    // The counter of saves exists before the folder turns read-only.
    ASSERT_EQ(device::run({device::helper("dbtool"), "get", "/system_mgr"}), 0);
    ASSERT_EQ(mount(nullptr, "/etc/NAS_CFG", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    const Outcome o = save_with("none", 0, 0);
    EXPECT_EQ(o.result, -EROFS);
    EXPECT_EQ(o.after, OLD);
    EXPECT_EQ(o.value, "/bin/new --job");
    EXPECT_EQ(device::read(device::CONFIG), OLD);
    expect_only_the_file();
}

} // namespace
