// SPDX-License-Identifier: MIT
// The preset schedules of "rtc", "ddns" and "smart", and what the crontab
// makes of them.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>
#include <xmldbc.h>

#include "device.h"
#include "tree.h"

using testing::ElementsAre;

namespace {

using tree::get;
using tree::item;
using tree::items;
using tree::module_list;

const std::string &FIXED = device::FIXED_LINES;

// Fixes every argument but three: smart("30", "x", "2") is stored as 4|30|3|*|*|*|x|2. The leading
// 4 stays in the item; a rendered line starts with the minute.
int smart(const char *minute, const char *run, const char *slot)
{
    return LIB_create_smart_xml("4", minute, "3", "*", "*", "*", run, slot);
}

TEST(RtcPreset, WritesTwoJobsAndASecondCallChangesNothing)
{
    EXPECT_EQ(create_rtc_xml(), 0);
    EXPECT_THAT(module_list(), ElementsAre("rtc"));
    EXPECT_EQ(get("/system_mgr/crond/rtc/count"), "2");
    EXPECT_EQ(item("rtc", 1), "1|32|2|*|*|*|/usr/sbin/rtc -s");
    EXPECT_EQ(item("rtc", 2), "3|30|2|2|*|*|/usr/sbin/rtc -c");
    // Comparing the whole configuration text catches a repeated list entry, an extra item or a
    // changed count after the second call, not just a wrong item.
    const std::string once = device::read(device::CONFIG);

    EXPECT_EQ(create_rtc_xml(), 0);
    EXPECT_EQ(device::read(device::CONFIG), once);
    EXPECT_TRUE(device::calls().empty()) << "a preset neither rebuilds nor copies";
}

TEST(RtcPreset, OverwritesItsItemsInPlaceAndKeepsFurtherOnes)
{
    // The 9 and the "mine" commands differ from everything the preset writes, so whichever items
    // remain afterwards show which positions it touched: 1 and 2 are its own, 3 must survive.
    ASSERT_EQ(LIB_create_xml("9", "1", "1", "*", "*", "*", "mine 1", "rtc"), 0);
    ASSERT_EQ(LIB_create_xml("9", "2", "2", "*", "*", "*", "mine 2", "rtc"), 0);
    ASSERT_EQ(LIB_create_xml("9", "3", "3", "*", "*", "*", "mine 3", "rtc"), 0);
    EXPECT_EQ(create_rtc_xml(), 0);
    EXPECT_EQ(items("rtc"), 3);
    EXPECT_EQ(item("rtc", 2), "3|30|2|2|*|*|/usr/sbin/rtc -c");
    EXPECT_EQ(item("rtc", 3), "9|3|3|*|*|*|mine 3");
}

TEST(Presets, RenderIntoTheCrontab)
{
    EXPECT_EQ(create_rtc_xml(), 0);
    EXPECT_EQ(LIB_create_ddns_xml(), 0);
    EXPECT_EQ(get("/system_mgr/crond/ddns/count"), "1");
    EXPECT_EQ(item("ddns", 1), "5|*/10|*|*|*|*|/usr/sbin/ddns-start&");
    // The presets only fill the tree; this call turns it into the crontab. The rtc lines come
    // before the ddns line, in the order the modules were added, and the fixed lines close the
    // file.
    EXPECT_EQ(LIB_do_ctc(), 0);
    EXPECT_EQ(device::read(device::CRONTAB), "32 2 * * * /usr/sbin/rtc -s\n"
                                             "30 2 2 * * /usr/sbin/rtc -c\n"
                                             "*/10 * * * * /usr/sbin/ddns-start&\n" +
                                                 FIXED);
}

TEST(SmartPreset, AppendsItemsWithTheirSlotAndCountsThem)
{
    EXPECT_EQ(smart("0", "smartctl -t short /dev/sda", "1"), 0);
    EXPECT_THAT(module_list(), ElementsAre("smart"));
    EXPECT_EQ(get("/system_mgr/crond/smart/count"), "1");
    EXPECT_EQ(item("smart", 1, true), "4|0|3|*|*|*|smartctl -t short /dev/sda|1");
    // Unlike the rtc preset, a repeated call adds an item: the second lands at position 2 and the
    // count follows, while the module stays listed once.
    EXPECT_EQ(smart("30", "smartctl -t long /dev/sdb", "2"), 0);
    EXPECT_EQ(get("/system_mgr/crond/smart/count"), "2");
    EXPECT_EQ(item("smart", 2, true), "4|30|3|*|*|*|smartctl -t long /dev/sdb|2");
    EXPECT_THAT(module_list(), ElementsAre("smart"));
}

TEST(SmartPreset, ValuesAreNotValidatedAndAWildcardMinuteReachesTheCrontab)
{
    EXPECT_EQ(smart("*", "every minute", "1"), 0);
    EXPECT_EQ(item("smart", 1, true), "4|*|3|*|*|*|every minute|1");
    // A value that would break its line is stored, but never rendered.
    EXPECT_EQ(smart("0", "two\nlines", "2"), 0);
    // Leaving out an item does not make the rebuild fail: it still returns 0, and the good item
    // before it is written.
    EXPECT_EQ(LIB_do_ctc(), 0);
    EXPECT_EQ(device::read(device::CRONTAB), "* 3 * * * every minute\n" + FIXED);
}

TEST(SmartPreset, NeverOverwritesAnItemAddedAnotherWay)
{
    ASSERT_EQ(LIB_create_xml("1", "0", "1", "*", "*", "*", "added directly", "smart"), 0);
    EXPECT_EQ(smart("0", "preset", "1"), 0);
    // Read without the slot, since this item was created by a call that takes none.
    EXPECT_EQ(item("smart", 1), "1|0|1|*|*|*|added directly");
    EXPECT_EQ(item("smart", 2, true), "4|0|3|*|*|*|preset|1");
    EXPECT_EQ(get("/system_mgr/crond/smart/count"), "2");
}

TEST(SmartPreset, NeverLeavesAHoleAfterItemsWereRemovedByPattern)
{
    for (const char *run : {"keep 1", "drop", "keep 2"})
        ASSERT_EQ(smart("0", run, "s"), 0);
    // Two items remain but the count still says 3. Numbering from the count would put the next
    // item at 4 and leave 3 empty; it must go to 3, after the items really present.
    ASSERT_EQ(LIB_CROND_DEL("smart", "drop"), 0);
    EXPECT_EQ(get("/system_mgr/crond/smart/count"), "3") << "removal by pattern leaves the count";
    EXPECT_EQ(smart("0", "after", "s"), 0);
    EXPECT_EQ(items("smart"), 3);
    EXPECT_EQ(item("smart", 3, true), "4|0|3|*|*|*|after|s");
    EXPECT_EQ(get("/system_mgr/crond/smart/count"), "3");
}

TEST(SmartPreset, StartsAgainAtOneAfterTheModuleWasRemoved)
{
    ASSERT_EQ(smart("0", "first", "s"), 0);
    ASSERT_EQ(smart("0", "second", "s"), 0);
    // Removing the whole module, unlike removal by pattern, must leave no old count behind, or the
    // next item would not be number 1.
    ASSERT_EQ(LIB_CROND_DELALL("smart"), 0);
    EXPECT_EQ(smart("0", "again", "s"), 0);
    EXPECT_EQ(get("/system_mgr/crond/smart/count"), "1");
    EXPECT_EQ(item("smart", 1, true), "4|0|3|*|*|*|again|s");
}

TEST(SmartPreset, NullOrUnstorableValuesAreRefusedWithNoChange)
{
    ASSERT_EQ(smart("0", "first", "s"), 0);
    const std::string before = device::read(device::CONFIG);
    const char *ok = "1";
    for (int i = 0; i < 8; i++) {
        // Each of the eight arguments is tried in turn with a null, a control character and a byte
        // that never occurs in UTF-8, the other seven staying valid. The cast gives the list one
        // element type; a bare nullptr beside string literals would not compile.
        for (const char *bad : {(const char *)nullptr, "\x01", "\xff"}) {
            const char *v[8] = {ok, ok, ok, ok, ok, ok, ok, ok};
            v[i] = bad;
            EXPECT_EQ(LIB_create_smart_xml(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]), -1) << i;
        }
    }
    EXPECT_EQ(items("smart"), 1);
    EXPECT_EQ(get("/system_mgr/crond/smart/count"), "1");
    // One item was stored beforehand, so a refused call that wrote part of a second item or raised
    // the count would show here.
    EXPECT_EQ(device::read(device::CONFIG), before);
}

} // namespace
