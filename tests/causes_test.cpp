// SPDX-License-Identifier: MIT
// Errors that name their cause and what to do: a caller without the right
// to the lock file or the configuration is told to run as root; a lock file
// the library will not use is named for what it is; a program out of
// descriptors is told so, and its next call reads the file again.
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_device.h>

#include "device.h"

using testing::HasSubstr;
using testing::Not;

namespace {

constexpr char USER[] = "1000";

// crondctl ARGS as user 1000, or nullopt where this root has no other user
// (a user namespace maps none).
std::optional<device::Result> crondctl_as_user(const std::vector<std::string> &args)
{
    if (device::run_captured({"setpriv", "--reuid", USER, "--regid", USER, "--clear-groups", "true"}).status != 0)
        return std::nullopt;
    std::vector<std::string> command = {"setpriv", "--reuid", USER, "--regid", USER, "--clear-groups"};
    std::vector<std::string> tool = {CRONDCTL};
    tool.insert(tool.end(), args.begin(), args.end());
    for (const std::string &w : device::for_another_user(tool))
        command.push_back(w);
    return device::run_captured(command);
}

device::Result crondctl(const std::vector<std::string> &args)
{
    std::vector<std::string> command = {CRONDCTL};
    command.insert(command.end(), args.begin(), args.end());
    return device::run_captured(command);
}

TEST(Causes, ACallerWhoIsNotRootIsToldToRunAsRoot)
{
    ASSERT_EQ(crondctl({"add", "daily", "m", "/bin/job"}).status, 0);
    ASSERT_EQ(chmod("/etc/NAS_CFG", 0755), 0);
    const std::string config = device::read(device::CONFIG);

    const auto add = crondctl_as_user({"add", "daily", "m", "/bin/other"});
    if (!add)
        GTEST_SKIP() << "no other user to run as";
    EXPECT_EQ(add->status, 3) << "the lock's status";
    EXPECT_THAT(add->err, HasSubstr("the schedule lock " CROND_LOCK_PATH " is root's, and this program runs as "
                                    "user 1000: run as root; nothing was changed"));

    const auto list = crondctl_as_user({"list"});
    EXPECT_EQ(list->status, 1);
    EXPECT_THAT(list->err, HasSubstr("Permission denied; run as root\n"));
    // The stand-in's own words, once.
    const std::string words = "xmldbc: /etc/NAS_CFG/config.xml: cannot be read: Permission denied; run as root, or "
                              "as the file's owner\n";
    EXPECT_THAT(list->err, HasSubstr(words));
    EXPECT_EQ(list->err.find("xmldbc:"), list->err.rfind("xmldbc:")) << list->err;
    EXPECT_THAT(list->err, Not(HasSubstr("mended")));

    // Without a lock file, one that this user cannot make.
    ASSERT_EQ(unlink(CROND_LOCK_PATH), 0);
    const auto again = crondctl_as_user({"delete-all", "m"});
    EXPECT_EQ(again->status, 3);
    EXPECT_THAT(again->err, HasSubstr("the schedule lock " CROND_LOCK_PATH " cannot be made: user 1000 may not write "
                                      "to /etc/NAS_CFG; run as root; nothing was changed"));
    EXPECT_EQ(device::read(device::CONFIG), config);
}

// Each lock file the library refuses, told apart.
TEST(Causes, ALockFileTheLibraryRefusesIsNamedForWhatItIs)
{
    struct Case {
        std::string make, words;
    };
    const std::vector<Case> cases = {
        {"ln -s /etc/NAS_CFG/elsewhere " CROND_LOCK_PATH, "is a link, which another user could lead elsewhere"},
        {"mkdir " CROND_LOCK_PATH, "is not a regular file"},
        {"mkfifo " CROND_LOCK_PATH, "is not a regular file"},
        // Replaced where it can be: not on a read-only root.
        {": > " CROND_LOCK_PATH " && chown 1000 " CROND_LOCK_PATH " && mount -o remount,ro /etc/NAS_CFG",
         "is user 1000's, who could hold it"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.make);
        ASSERT_EQ(std::system("rm -rf " CROND_LOCK_PATH), 0);
        if (std::system(c.make.c_str()) != 0)
            continue; // no other user to give a file to
        const device::Result r = crondctl({"add", "daily", "m", "/bin/job"});
        EXPECT_EQ(r.status, 3);
        EXPECT_THAT(r.err, HasSubstr("the schedule lock " CROND_LOCK_PATH " " + c.words + "; nothing was changed"));
    }
}

// A program out of descriptors is told so, and what to do; once it has
// some again, its next call reads the file.
TEST(Causes, AProgramOutOfDescriptorsIsToldSo)
{
    device::write(device::CONFIG, "<config><a>1</a></config>");
    const device::Result r = device::run_captured(
        {device::helper("dbtool"), "fill-descriptors", "get", "/a", "free-descriptors", "get", "/a"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("xmldbc: /etc/NAS_CFG/config.xml: cannot be read: Too many open files; this program "
                                 "has as many files open as its limit lets it (ulimit -n): close some, or raise the "
                                 "limit, and call again\n"));
    EXPECT_THAT(r.err, HasSubstr("get /a: " + std::to_string(-EMFILE)));

    const device::Result later = device::run_captured(
        {device::helper("dbtool"), "fill-descriptors", "int", "/a", "free-descriptors", "get", "/a"});
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_EQ(later.out, std::to_string(-EMFILE) + "\n1");
}

} // namespace
