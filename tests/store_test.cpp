// SPDX-License-Identifier: MIT
// The module list, module removal and item creation, on the real
// configuration file inside the device root.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>
#include <xmldbc.h>

#include "device.h"
#include "schedule.h"
#include "tree.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

using tree::get;
using tree::item;
using tree::module_list;

using schedule::list;
using schedule::printed;

// Exactly at the limit, so it must be accepted; the tests add one more "m" to get the shortest
// name that is too long.
const std::string longest_name(CROND_MODULE_NAME_MAX, 'm');

// The slash, colon and # have a meaning in database paths, as in "item:1" and "item#", and "list"
// is the node that holds the module names, so a module called that would share its place. The null
// entry means that a loop over these must not print a name unchecked.
const std::vector<const char *> refused_names = {nullptr, "",    "a/b",  "x:1", "y#",  "list", "/",
                                                 "#",     "\x01", "\xff", "a\nb"};

// Six further calls after the first "rtc" add only four names: a repeat is dropped wherever the
// name stands in the list, and new names go to the end.
TEST(ModuleList, AppendsNewNamesOnly)
{
    inc_module_count("rtc");
    EXPECT_EQ(get("/system_mgr/crond/list/name:1"), "rtc");
    inc_module_count("ddns");
    inc_module_count("smart");
    inc_module_count("ddns");
    inc_module_count("rtc");
    inc_module_count("smart");
    inc_module_count("RTC"); // names compare exactly
    inc_module_count("rtc ");
    EXPECT_THAT(module_list(), ElementsAre("rtc", "ddns", "smart", "RTC", "rtc "));
    // Holds only if the test starts without a configuration file.
    EXPECT_FALSE(device::exists(device::CONFIG)) << "listing a module does not save";
}

TEST(ModuleList, RefusedNamesChangeNothing)
{
    list({"rtc"});
    std::vector<const char *> names = refused_names;
    // names keeps only the pointer, so this string has to live as long as the loop below.
    const std::string too_long = longest_name + "m";
    names.push_back(too_long.c_str());
    for (const char *name : names) {
        inc_module_count(name);
        EXPECT_EQ(LIB_do_delete_xml(name), -1) << (name ? name : "null");
    }
    EXPECT_THAT(module_list(), ElementsAre("rtc"));
    EXPECT_FALSE(device::exists(device::CONFIG)) << "a refused deletion saved the file";
}

// The file's elements are never closed, so it cannot be parsed. Neither call may take that for an
// empty list and write a fresh file over it, which is why the content is compared whole.
TEST(ModuleList, AFailedListCountAddsNothing)
{
    const std::string broken = "<config><system_mgr>";
    device::write(device::CONFIG, broken);
    // Keeps messages about the broken file out of the test's output; the captured text is dropped,
    // as its wording is not under test.
    testing::internal::CaptureStderr();
    inc_module_count("rtc");
    EXPECT_LT(LIB_do_delete_xml("rtc"), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(device::read(device::CONFIG), broken);
}

// "rtc" is listed twice, at places 2 and 4. One removal takes place 2 and leaves a, b, rtc,
// although the module's whole subtree is gone by then.
TEST(ModuleRemoval, RemovesTheFirstEntryAndTheWholeSubtreeAndSaves)
{
    list({"a", "rtc", "b", "rtc"});
    ASSERT_EQ(xml_set_str("/system_mgr/crond/rtc/count", "2"), 0);
    ASSERT_EQ(xml_set_str("/system_mgr/crond/rtc/item:1/run", "/usr/sbin/rtc -s"), 0);
    ASSERT_EQ(xml_set_str("/system_mgr/crond/b/item:1/run", "keep"), 0);

    EXPECT_EQ(LIB_do_delete_xml("rtc"), 0);
    EXPECT_THAT(module_list(), ElementsAre("a", "b", "rtc"));
    EXPECT_EQ(xml_get_int("/system_mgr/crond/rtc#"), 0);
    EXPECT_EQ(get("/system_mgr/crond/b/item:1/run"), "keep");
    // Looks at the file itself, since the counts above could be right in memory without a save.
    EXPECT_THAT(device::read(device::CONFIG), testing::Not(HasSubstr("rtc -s")));
}

// Success does not depend on finding anything: "ghost" has a subtree but no list entry, "nothing"
// has neither, and both return 0.
TEST(ModuleRemoval, AnUnlistedModuleStillLosesItsSubtreeAndTheFileIsSaved)
{
    ASSERT_EQ(xml_set_str("/system_mgr/crond/ghost/item:1/run", "x"), 0);
    EXPECT_EQ(LIB_do_delete_xml("ghost"), 0);
    EXPECT_EQ(xml_get_int("/system_mgr/crond/ghost#"), 0);
    EXPECT_TRUE(device::exists(device::CONFIG));

    list({"a"});
    EXPECT_EQ(LIB_do_delete_xml("nothing"), 0);
    EXPECT_THAT(module_list(), ElementsAre("a"));
}

TEST(ModuleRemoval, TheSchedulesOfOtherModulesAndTheListSurviveAnyName)
{
    list({"a", "b"});
    ASSERT_EQ(xml_set_str("/system_mgr/crond/a/item:1/run", "x"), 0);
    // Put into a path unchecked, "a/item:1" would reach a job inside module a, and "a/.." holds a
    // slash too. A refusal must leave both the list and that job alone.
    for (const char *name : {"", "list", "a/..", "a/item:1"})
        EXPECT_EQ(LIB_do_delete_xml(name), -1) << name;
    EXPECT_THAT(module_list(), ElementsAre("a", "b"));
    EXPECT_EQ(get("/system_mgr/crond/a/item:1/run"), "x");
}

TEST(ItemCreation, FirstJobListsTheModuleAndCreatesItemOne)
{
    list({"rtc"});
    EXPECT_EQ(LIB_create_xml("2", "0", "4", "*", "*", "3", "/usr/bin/backup --full", "backup"), 0);
    EXPECT_THAT(module_list(), ElementsAre("rtc", "backup"));
    EXPECT_EQ(xml_get_int("/system_mgr/crond/backup/item#"), 1);
    // The first seven arguments come back in call order, joined by "|"; the module name is not
    // part of the item.
    EXPECT_EQ(item("backup", 1), "2|0|4|*|*|3|/usr/bin/backup --full");
    // Creation writes no count node; the number of jobs is read from the items themselves with
    // "item#".
    EXPECT_EQ(get("/system_mgr/crond/backup/count"), "<missing>");
    // The saved file holds the item, as another process sees it.
    std::string out;
    ASSERT_EQ(device::run({device::helper("dbtool"), "get", "/system_mgr/crond/backup/item:1/run"}, &out), 0);
    EXPECT_EQ(out, "/usr/bin/backup --full");
}

// The third job's command holds characters that XML escapes and a printf conversion, and must come
// back unchanged. Its first argument shows that this field takes free text.
TEST(ItemCreation, LaterJobsAppendAndDuplicatesAreKept)
{
    EXPECT_EQ(LIB_create_xml("3", "0", "1", "*", "*", "*", "job", "m"), 0);
    EXPECT_EQ(LIB_create_xml("3", "0", "1", "*", "*", "*", "job", "m"), 0);
    EXPECT_EQ(LIB_create_xml("any text", "*/10", "1-5", "1,15", "*", "*", "other & 'quoted' %s", "m"), 0);
    EXPECT_THAT(module_list(), ElementsAre("m"));
    EXPECT_EQ(xml_get_int("/system_mgr/crond/m/item#"), 3);
    EXPECT_EQ(item("m", 1), item("m", 2));
    EXPECT_EQ(item("m", 3), "any text|*/10|1-5|1,15|*|*|other & 'quoted' %s");
}

TEST(ItemCreation, RefusalsPrintTheMessageAndChangeNothing)
{
    const std::string cmd255(255, 'c');
    // The longest command and the longest module name accepted, in one call; 256 characters are
    // refused below. This job is also the state that every refusal must leave untouched.
    EXPECT_EQ(LIB_create_xml("1", "0", "0", "*", "*", "*", cmd255.c_str(), longest_name.c_str()), 0);
    const std::string before = device::read(device::CONFIG);

    const std::string cmd256(256, 'c');
    struct Call {
        const char *method, *minute, *run, *module;
    };
    std::vector<Call> calls = {
        {"1", "*", "job", "m"},           {"1", "60", "job", "m"},         {"1", " *", "job", "m"},
        {"1", "0", "", "m"},              {"1", "0", nullptr, "m"},        {"1", "0", "a\nb", "m"},
        {"1", "0", "a\rb", "m"},          {"1", "0", "job\n", "m"},        {"1", "0", "job \\", "m"},
        {"1", "0", cmd256.c_str(), "m"},  {"1", "0", "bad\xff", "m"},      {"1", "0", "bell\x07", "m"},
        {nullptr, "0", "job", "m"},       {"\x01", "0", "job", "m"},       {"1", nullptr, "job", "m"},
    };
    for (const char *name : refused_names)
        calls.push_back({"1", "0", "job", name});
    const std::string too_long = longest_name + "m";
    calls.push_back({"1", "0", "job", too_long.c_str()});

    for (const Call &c : calls) {
        // Reset for each call, so that the -1 checked below cannot be left over from the one
        // before.
        int r = 0;
        EXPECT_EQ(printed([&] { r = LIB_create_xml(c.method, c.minute, "*", "*", "*", "*", c.run, c.module); }),
                  "ERROR: input fail\n");
        EXPECT_EQ(r, -1);
    }
    EXPECT_EQ(device::read(device::CONFIG), before);
    EXPECT_THAT(module_list(), ElementsAre(longest_name));
    // Still the single job from the start; module "m" never got as far as the list.
    EXPECT_EQ(xml_get_int(("/system_mgr/crond/" + longest_name + "/item#").c_str()), 1);
}

// Goes through creation, listing and removal, so every path built from a name of full length has
// to fit.
TEST(ItemCreation, AModuleOfTheLongestNameCanBeCreatedAndRemoved)
{
    EXPECT_EQ(LIB_create_xml("1", "0", "0", "*", "*", "*", "job", longest_name.c_str()), 0);
    EXPECT_THAT(module_list(), ElementsAre(longest_name));
    EXPECT_EQ(LIB_do_delete_xml(longest_name.c_str()), 0);
    EXPECT_TRUE(module_list().empty());
    EXPECT_EQ(xml_get_int(("/system_mgr/crond/" + longest_name + "#").c_str()), 0);
}

// Several of these cannot be XML element names as they stand, such as "1", "-" and "my module",
// and "_x0041_" looks like an escape that must not be turned into another character. ".." is a
// valid module name on its own, though "a/.." is refused.
TEST(ItemCreation, NamesWithBlanksAndNonAsciiAreStoredExactly)
{
    for (const char *name : {"my module", "caf\xc3\xa9", "1", "_x0041_", "..", "-"})
        EXPECT_EQ(LIB_create_xml("1", "5", "*", "*", "*", "*", "job", name), 0) << name;
    EXPECT_THAT(module_list(), ElementsAre("my module", "caf\xc3\xa9", "1", "_x0041_", "..", "-"));
    EXPECT_EQ(item("..", 1), "1|5|*|*|*|*|job");
    // xmllint exits with 0 only if it can parse the file, so the names were stored in a form that
    // keeps the XML well-formed.
    EXPECT_EQ(device::run({"xmllint", "--noout", device::CONFIG}), 0);
}

} // namespace
