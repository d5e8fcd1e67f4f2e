// SPDX-License-Identifier: MIT
// The exact conversation with the database where it matters, against a
// recording double whose positions may be sparse: the list repair of the
// first rebuild, the bounds of the scans, and taking back half-written items.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>

#include "device.h"
#include "recording_db.h"
#include "schedule.h"

using testing::Contains;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

// The database calls name an entry as LIST:k and the count of entries as LIST#; both appear that
// way in the log.
const std::string LIST = "/system_mgr/crond/list/name";
const std::string &FIXED = device::FIXED_LINES;

std::vector<std::string> log_lines()
{
    std::vector<std::string> lines;
    std::istringstream in(recdb_log());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The calls of one rebuild up to and including its last count of the list,
// the one that follows the repair pass.
std::vector<std::string> repair_calls()
{
    // The search runs from the end. base() of the iterator found points one past that element, so
    // the count itself is kept and what follows is erased. If there is no such call, base() is the
    // beginning and the result is empty.
    std::vector<std::string> calls = log_lines();
    const auto last = std::find(calls.rbegin(), calls.rend(), "get_int " + LIST + "#");
    calls.erase(last.base(), calls.end());
    return calls;
}

std::string entry(int k)
{
    return LIST + ":" + std::to_string(k);
}

// The repair reads an entry with room for any value; the search of the list
// for a name, with room for a module name only.
std::string read_entry(int k, int capacity = 1024)
{
    return "get_str " + entry(k) + " " + std::to_string(capacity);
}

// The 1 added is for the end of the string. The capacity in the log line is what tells a search
// from a read by the repair.
std::string search_entry(int k)
{
    return read_entry(k, CROND_MODULE_NAME_MAX + 1);
}

// Fills the positions FIRST to LAST, both included, without a gap.
void put_list(int first, int last)
{
    for (int k = first; k <= last; k++)
        recdb_put(entry(k).c_str(), ("m" + std::to_string(k)).c_str());
}

TEST(RecordedRebuild, TheFirstRebuildRelistsAnEntryPastTheEnd)
{
    // Positions 3 and 4 are left free. The count comes out as 2, so the entry at 5 lies beyond it,
    // and a rebuild that went by the count alone would miss module x.
    recdb_put(entry(1).c_str(), "a");
    recdb_put(entry(2).c_str(), "b");
    recdb_put(entry(5).c_str(), "x");
    recdb_put("/system_mgr/crond/x/item:1/1", "0");
    for (const char *node : {"2", "3", "4", "5"})
        recdb_put((std::string("/system_mgr/crond/x/item:1/") + node).c_str(), "*");
    recdb_put("/system_mgr/crond/x/item:1/run", "found again");

    EXPECT_EQ(LIB_do_ctc(), 0);

    // The repair starts one past the count and finds x at 5. It then registers the name as for a
    // new module: count, compare with entries 1 and 2, write at 3. The new entry is set before the
    // old one is deleted, so the name is in the list throughout.
    std::vector<std::string> expected = {"get_int " + LIST + "#", read_entry(3), read_entry(4), read_entry(5),
                                         // re-registration at the end of the list
                                         "get_int " + LIST + "#", search_entry(1), search_entry(2),
                                         "set " + entry(3) + "=x", "del " + entry(5)};
    // After the deletion position 5 is read once more before going on to 49, so an entry that
    // moved up into the gap would not be passed over.
    for (int k = 5; k <= 49; k++)
        expected.push_back(read_entry(k));
    expected.push_back("get_int " + LIST + "#");
    EXPECT_THAT(repair_calls(), ElementsAreArray(expected));
    EXPECT_STREQ(recdb_value(entry(3).c_str()), "x");
    EXPECT_EQ(recdb_value(entry(5).c_str()), nullptr);
    EXPECT_THAT(log_lines(), Not(Contains(HasSubstr("write"))))
        << "the rebuild saves nothing, not even its repair";
    // The job of x is in the crontab, so the rebuild has read the list after its repair and not
    // before.
    EXPECT_EQ(device::read(device::CRONTAB), "0 * * * * found again\n" + FIXED);
}

TEST(RecordedRebuild, OnlyTheFirstRebuildInAProcessRepairs)
{
    put_list(1, 2);
    // This call uses up the one repair. For the same reason the other tests that expect one need a
    // process in which no rebuild has run yet.
    EXPECT_EQ(LIB_do_ctc(), 0);
    recdb_put(entry(9).c_str(), "late");
    // From here on the log has only the calls of the second rebuild.
    recdb_clear_log();
    EXPECT_EQ(LIB_do_ctc(), 0);
    for (const std::string &line : log_lines()) {
        // The space after the number is the one before the capacity, so this finds any read of
        // position 9.
        EXPECT_THAT(line, Not(HasSubstr(":9 ")));
        EXPECT_THAT(line, Not(HasSubstr("set ")));
        EXPECT_THAT(line, Not(HasSubstr("del ")));
    }
    EXPECT_STREQ(recdb_value(entry(9).c_str()), "late");
}

TEST(RecordedRebuild, WithACountOf48OnlyPosition49IsExamined)
{
    put_list(1, 48);
    LIB_do_ctc();
    // Position 49 is the last one the repair looks at, so a count of 48 leaves one read between
    // the count that opens the repair and the one that follows it.
    EXPECT_THAT(repair_calls(), ElementsAreArray({"get_int " + LIST + "#", read_entry(49), "get_int " + LIST + "#"}));
}

TEST(RecordedRebuild, WithACountOf49NothingIsExamined)
{
    put_list(1, 49);
    // Beyond the repair's last position, so the entry is neither moved nor deleted.
    recdb_put(entry(51).c_str(), "beyond");
    LIB_do_ctc();
    EXPECT_THAT(repair_calls(), ElementsAreArray({"get_int " + LIST + "#", "get_int " + LIST + "#"}));
    EXPECT_STREQ(recdb_value(entry(51).c_str()), "beyond");
}

TEST(RecordedRebuild, AFailedCountExaminesNothingAndLeavesTheCrontab)
{
    device::write(device::CRONTAB, "0 1 * * * kept\n");
    // A count of -1 stands for a tree that can't be read. Taken as a number it would start the
    // scan at position 0, or look like an empty list and empty the crontab.
    recdb_force_int((LIST + "#").c_str(), -1);
    recdb_put(entry(3).c_str(), "x");
    EXPECT_EQ(LIB_do_ctc(), CROND_E_CRONTAB);
    // The whole log is compared here, not just the repair's part: after the second failed count
    // nothing more is read.
    EXPECT_THAT(log_lines(), ElementsAreArray({"get_int " + LIST + "#", "get_int " + LIST + "#"}));
    EXPECT_EQ(device::read(device::CRONTAB), "0 1 * * * kept\n");
    EXPECT_THAT(device::calls(), IsEmpty());
}

TEST(RecordedRebuild, ADeletionThatChangesNothingDoesNotHoldThePass)
{
    put_list(1, 1);
    recdb_put(entry(7).c_str(), "x");
    // Deletions are logged but leave the entry in place. As the repair reads a position again
    // after deleting it, it would find x at 7 for ever if it didn't notice that.
    recdb_stuck_deletes(1);
    LIB_do_ctc();
    const std::vector<std::string> calls = repair_calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "del " + entry(7)), 1);
    // The last call is the count after the repair, so the one before it shows that the pass went
    // on to its end.
    EXPECT_EQ(calls[calls.size() - 2], read_entry(49));
}

TEST(RecordedDelete, ADeletionThatChangesNothingDoesNotHoldTheScan)
{
    recdb_put(entry(1).c_str(), "m");
    for (int i = 1; i <= 3; i++)
        recdb_put(("/system_mgr/crond/m/item:" + std::to_string(i) + "/run").c_str(), "job");
    // All three items match, and none goes away. The scan has to move on after one attempt at
    // each, where it would otherwise look at the same index again.
    recdb_stuck_deletes(1);
    LIB_CROND_DEL("m", "job");
    const std::vector<std::string> calls = log_lines();
    for (int i = 1; i <= 3; i++)
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "del /system_mgr/crond/m/item:" + std::to_string(i)), 1);
}

TEST(RecordedDelete, SavesBeforeTheRebuild)
{
    recdb_put(entry(1).c_str(), "m");
    recdb_put("/system_mgr/crond/m/item:1/run", "job");
    LIB_CROND_DEL("m", "job");
    const std::vector<std::string> calls = log_lines();
    const auto write = std::find(calls.begin(), calls.end(), "write /etc/NAS_CFG/config.xml");
    ASSERT_NE(write, calls.end());
    // The count of the list is the first call of a rebuild, so finding it after the write gives
    // the order of the two steps.
    EXPECT_TRUE(std::find(write, calls.end(), "get_int " + LIST + "#") != calls.end())
        << "the rebuild comes after the save";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "write /etc/NAS_CFG/config.xml"), 1);
}

// A failed count of the list is no reason to keep a job the caller wants
// gone, but the caller learns that the tree could not be read.
TEST(RecordedDelete, AFailedListCountIsReportedAndTheDeletionStillMade)
{
    recdb_put(entry(1).c_str(), "m");
    recdb_put("/system_mgr/crond/m/item:1/run", "job");
    recdb_put("/system_mgr/crond/m/item:2/run", "other");
    recdb_force_int((LIST + "#").c_str(), -1);
    // The module's own count still works, so the deletion can do its part without the list.
    recdb_force_int("/system_mgr/crond/m/item#", 2);
    // The error is returned although the job was deleted and the tree saved: it tells of the list,
    // not of the deletion.
    EXPECT_EQ(LIB_CROND_DEL("m", "job"), CROND_E_TREE);
    const std::vector<std::string> calls = log_lines();
    EXPECT_THAT(calls, Contains("del /system_mgr/crond/m/item:1"));
    EXPECT_THAT(calls, Not(Contains("del /system_mgr/crond/m/item:2")));
    EXPECT_THAT(calls, Contains("write /etc/NAS_CFG/config.xml"));
}

TEST(RecordedItemCreation, AWriteTheDatabaseRefusesTakesTheWholeItemBack)
{
    // Writes: the list entry, then method, 1 to 5 and run.
    for (int failing = 1; failing <= 8; failing++) {
        recdb_reset();
        // With another module at position 1 the new one goes to 2, so the checks can tell its
        // entry from one that was there before.
        recdb_put(entry(1).c_str(), "other");
        recdb_fail_set(failing);
        testing::internal::CaptureStdout();
        EXPECT_EQ(LIB_create_xml("1", "0", "1", "*", "*", "*", "job", "m"), -1) << failing;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: input fail\n");
        // Not one node may stay, whichever write failed: an item with half its nodes would be read
        // by later rebuilds.
        EXPECT_EQ(recdb_count_prefix("/system_mgr/crond/m"), 0) << failing;
        EXPECT_EQ(recdb_value(entry(2).c_str()), nullptr) << failing;
        EXPECT_THAT(log_lines(), Not(Contains(HasSubstr("write")))) << failing;
    }
}

TEST(RecordedModuleWriter, AMissingNodeNeverLeavesStaleTextInALine)
{
    recdb_force_int("/system_mgr/crond/m/item#", 2);
    for (int i = 1; i <= 2; i++) {
        const std::string base = "/system_mgr/crond/m/item:" + std::to_string(i) + "/";
        // Item 1 lacks its node 3. Item 2 is complete and has to be the only line: a line for item
        // 1 would need text left over from another read.
        for (const char *node : {"1", "2", "3", "4", "5"})
            if (!(i == 1 && std::string(node) == "3"))
                recdb_put((base + node).c_str(), "1");
        recdb_put((base + "run").c_str(), "job");
    }
    EXPECT_EQ(schedule::render("m"), "1 1 1 1 1 job\n");
}

} // namespace

namespace {

// The writes of a call, in order, without the reads.
std::vector<std::string> writes()
{
    std::vector<std::string> out;
    for (const std::string &line : log_lines()) {
        // rfind with position 0 only looks at the start of the line, so a path or value that holds
        // one of these words is not taken for a write.
        if (line.rfind("set ", 0) == 0 || line.rfind("del ", 0) == 0 || line.rfind("write ", 0) == 0)
            out.push_back(line);
    }
    return out;
}

std::vector<std::string> item_writes(const std::string &module, int n, const std::vector<std::string> &values)
{
    const char *nodes[] = {"method", "1", "2", "3", "4", "5", "run", "slot"};
    std::vector<std::string> out;
    // Goes by the number of values, not of nodes: rtc and ddns give seven and have no slot, smart
    // gives eight. More than eight would run past the names.
    for (size_t i = 0; i < values.size(); i++)
        out.push_back("set /system_mgr/crond/" + module + "/item:" + std::to_string(n) + "/" + nodes[i] + "=" +
                      values[i]);
    return out;
}

// Each preset's writes, in order: rtc writes its count before it lists the
// module, ddns and smart list it first.
TEST(RecordedPresets, EachPresetWritesInItsOwnOrder)
{
    const struct {
        const char *name;
        // A plain function pointer; the smart preset needs arguments, so it is given as a lambda
        // without captures, which converts to one.
        int (*write)();
        std::vector<std::string> first; // before the item's nodes
        std::vector<std::vector<std::string>> items;
    } presets[] = {
        {"rtc", create_rtc_xml, {"set /system_mgr/crond/rtc/count=2", "set " + entry(1) + "=rtc"},
         {{"1", "32", "2", "*", "*", "*", "/usr/sbin/rtc -s"}, {"3", "30", "2", "2", "*", "*", "/usr/sbin/rtc -c"}}},
        {"ddns", LIB_create_ddns_xml, {"set " + entry(1) + "=ddns", "set /system_mgr/crond/ddns/count=1"},
         {{"5", "*/10", "*", "*", "*", "*", "/usr/sbin/ddns-start&"}}},
        {"smart", [] { return LIB_create_smart_xml("m", "0", "3", "*", "*", "6", "run it", "slot 2"); },
         {"set " + entry(1) + "=smart", "set /system_mgr/crond/smart/count=1"},
         {{"m", "0", "3", "*", "*", "6", "run it", "slot 2"}}},
    };
    for (const auto &p : presets) {
        SCOPED_TRACE(p.name);
        recdb_reset();
        EXPECT_EQ(p.write(), 0);
        std::vector<std::string> expected = p.first;
        for (size_t i = 0; i < p.items.size(); i++)
            for (const auto &w : item_writes(p.name, static_cast<int>(i + 1), p.items[i]))
                expected.push_back(w);
        // One save, after all the nodes of all items, so a half-written preset is not saved.
        expected.push_back("write /etc/NAS_CFG/config.xml");
        EXPECT_THAT(writes(), ElementsAreArray(expected));
    }
}

TEST(RecordedPresets, ASmartWriteTheDatabaseRefusesTakesEverythingBack)
{
    // Ten writes: the list entry, the count and the eight nodes of the item.
    for (int failing = 1; failing <= 10; failing++) {
        recdb_reset();
        recdb_put("/system_mgr/crond/smart/count", "7");
        recdb_fail_set(failing);
        EXPECT_EQ(LIB_create_smart_xml("m", "0", "3", "*", "*", "6", "run it", "slot"), -1) << failing;
        // The count that was there before has to come back as 7. Deleting it, or leaving the new
        // 1, would both be wrong.
        EXPECT_STREQ(recdb_value("/system_mgr/crond/smart/count"), "7") << failing;
        EXPECT_EQ(recdb_count_prefix("/system_mgr/crond/smart/item"), 0) << failing;
        EXPECT_EQ(recdb_value(entry(1).c_str()), nullptr) << failing;
    }
}

} // namespace
