// SPDX-License-Identifier: MIT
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
#include <sys/stat.h>
#include <unistd.h>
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

// The calls of one save, in order, one a line ("write temporary").
std::vector<std::string> journal_of_a_save()
{
    device::write(device::CONFIG, OLD);
    std::string journal;
    EXPECT_EQ(device::run({device::helper("save_helper"), "journal"}, &journal), 0);
    const std::vector<std::string> calls = device::lines_of(journal);
    return calls;
}

// The Kth call of OP in CALLS.
std::string call_of(const std::vector<std::string> &calls, const std::string &op, int k)
{
    for (const std::string &c : calls)
        if (c.compare(0, op.size() + 1, op + " ") == 0 && --k == 0)
            return c;
    return "";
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
    EXPECT_THAT(device::list_dir("/etc/NAS_CFG"), UnorderedElementsAre("config.xml"));
}

TEST(SaveFaults, EachFailingStepLeavesTheOldFileAndAUsableTree)
{
    const auto counts = calls_of_a_save();
    const auto calls = journal_of_a_save();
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
            // Without a second name for the old file, a save goes on; once
            // the temporary file is closed, what is closed after holds only
            // locks and the folder's descriptor.  The folder's first opening
            // is the look for what dead saves left, and its second sync
            // makes the end of the old file's second name durable: a save
            // is whole without either.
            const std::string call = call_of(calls, op, k);
            const bool harmless = op == "link" || call == "open backup" || (op == "close" && k > 1) ||
                                  (call == "open folder" && k == 1) || (call == "fsync folder" && k == 3);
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
            // What the dead save left is gone with the next save.
            EXPECT_EQ(device::run({device::helper("dbtool"), "set", "/after", "kill", "save"}), 0);
            expect_only_the_file();
        }
    }
}

// What makes a save durable comes in one order: the temporary file is
// written and synced before it is renamed over the file, and the folder is
// synced after the rename; and again after the old file's second name is
// removed, so that a power cut cannot bring that back.
TEST(SaveFaults, ASaveSyncsTheTemporaryFileBeforeTheRenameAndTheFolderAfter)
{
    device::write(device::CONFIG, OLD);
    std::string journal;
    ASSERT_EQ(device::run({device::helper("save_helper"), "journal"}, &journal), 0);
    const std::vector<std::string> calls = device::lines_of(journal);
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
    const auto removed = at("unlink backup");
    EXPECT_LT(at("fsync folder"), removed);
    EXPECT_TRUE(std::find(calls.begin() + removed, calls.end(), "fsync folder") != calls.end())
        << "the removal is never synced:\n"
        << journal;
}

// What a save that died left is removed by the next load, and the removal
// synced: a power cut after it must not bring the files back.
TEST(SaveFaults, RemovedLeftoversAreSynced)
{
    device::write(device::CONFIG, OLD);
    device::write(std::string(device::CONFIG) + ".tmp-dead00.old", OLD);
    std::string journal;
    ASSERT_EQ(device::run({device::helper("save_helper"), "load-journal"}, &journal), 0);
    const size_t removed = journal.find("unlink backup\n");
    ASSERT_NE(removed, std::string::npos) << journal;
    EXPECT_NE(journal.find("fsync folder\n", removed), std::string::npos) << "the removal is never synced:\n"
                                                                         << journal;
    expect_only_the_file();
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

// The names beside the file that are no file of the database's own.
std::vector<std::string> leftovers()
{
    std::vector<std::string> out;
    for (const std::string &name : device::list_dir("/etc/NAS_CFG"))
        if (name.rfind("config.xml.tmp-", 0) == 0)
            out.push_back(name);
    return out;
}

// Two saves killed at their first fsync at the same time, each leaving a
// temporary file of some 30 KB, on a folder with room for just that much:
// the next save must make room by removing them, not fail for want of it.
TEST(SaveFaults, WhatKilledSavesLeftIsRemovedByTheNextSave)
{
    small_folder("size=96k");
    EXPECT_EQ(save_with("fsync", 1, 0).status, 128 + SIGKILL);
    ASSERT_EQ(leftovers().size(), 1u);
    // The second one's file: a save that starts cleans what died before.
    const std::string first = "/etc/NAS_CFG/" + leftovers()[0];
    device::write("/etc/NAS_CFG/config.xml.tmp-second", device::read(first), 0600);
    ASSERT_EQ(leftovers().size(), 2u) << "the fixture must leave two temporary files";
    const Outcome o = save_with("none", 0, 0);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.second, 0);
    EXPECT_EQ(o.value, "/bin/new --job");
    expect_only_the_file();

    // Loading removes them too: a device that only reads gets its room back.
    EXPECT_EQ(save_with("fsync", 1, 0).status, 128 + SIGKILL);
    ASSERT_EQ(leftovers().size(), 1u);
    EXPECT_EQ(device::run({device::helper("dbtool"), "get", "/system_mgr"}), 0);
    expect_only_the_file();
}

// A save caught at each of its steps while other processes load and save:
// their cleaning never takes its temporary file or its second name of the
// old file, and it finishes as if alone.
TEST(SaveFaults, ASaveStillRunningKeepsItsFilesWhileOthersClean)
{
    const auto calls = journal_of_a_save();
    const std::string fresh = new_file();
    struct Step {
        std::string op;
        int nth;
        size_t files; // its files beside config.xml at that step
    };
    const std::vector<Step> steps = {{"fsync", 1, 1}, {"rename", 1, 2}, {"fsync", 2, 1}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.op + " #" + std::to_string(step.nth));
        device::write(device::CONFIG, OLD);
        const std::string ready = device::temp("ready"), go = device::temp("go");
        ::unlink(ready.c_str());
        ::unlink(go.c_str());
        device::Process saver({device::helper("save_helper"), "pause", step.op, std::to_string(step.nth), ready, go});
        while (!device::exists(ready))
            usleep(1000);
        const std::vector<std::string> held = leftovers();
        EXPECT_EQ(held.size(), step.files);
        // Another process loads, and saves with nothing changed.
        std::string out;
        EXPECT_EQ(device::run({device::helper("dbtool"), "get", "/system_mgr/crond/list/name", "save"}, &out), 0);
        EXPECT_EQ(out, "old");
        EXPECT_EQ(leftovers(), held) << "a running save's files were removed";
        device::write(go, "");
        const device::Result r = saver.wait();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "0\n");
        EXPECT_EQ(device::read(device::CONFIG), fresh);
        expect_only_the_file();
    }
    EXPECT_EQ(call_of(calls, "rename", 1), "rename temporary file");
}

// The umask of whoever saves first never decides who may read the
// configuration.
TEST(SaveModes, FilesGetFixedModesWhateverTheUmask)
{
    for (const mode_t mask : {0000, 0022, 0077, 0277}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        ::unlink(device::CONFIG);
        const mode_t before = ::umask(mask);
        const int status = device::run({device::helper("dbtool"), "set", "/a", "1", "save"});
        ::umask(before);
        ASSERT_EQ(status, 0);
        struct stat st;
        ASSERT_EQ(::stat(device::CONFIG, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "a new file";

        // An existing file keeps its own mode and owner.
        ASSERT_EQ(::chmod(device::CONFIG, 0640), 0);
        ASSERT_EQ(::chown(device::CONFIG, 1234, 5678), 0);
        ::umask(mask);
        const int again = device::run({device::helper("dbtool"), "set", "/a", "2", "save"});
        ::umask(before);
        ASSERT_EQ(again, 0);
        ASSERT_EQ(::stat(device::CONFIG, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
        EXPECT_EQ(device::read(device::CONFIG).find("<a>2</a>") != std::string::npos, true);
        expect_only_the_file();
    }
}

} // namespace
