// SPDX-License-Identifier: MIT
// crondctl's text for a person never hands a terminal a byte it would act
// on: hostile commands, module names, fragment lines and arguments, through
// every subcommand's text output, its warnings and its errors, come out with
// their control characters escaped, one way everywhere; JSON keeps them
// exact.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "device.h"
#include "output.h"
#include "printable.h"

using testing::HasSubstr;

namespace {

struct Hostile {
    const char *what;
    std::string raw;   // the bytes
    std::string xml;   // as a configuration file holds them ("" where it cannot)
    std::string shown; // as every text line shows them
};

const std::vector<Hostile> HOSTILE = {
    {"a window title", "\x1b]0;owned\x07", "&#27;]0;owned&#7;", "\\x1b]0;owned\\x07"},
    {"a cleared screen", "\x1b[2J\x1b[H", "&#27;[2J&#x1b;[H", "\\x1b[2J\\x1b[H"},
    {"backspaces over text", "rm\b\b\bls", "rm&#8;&#8;&#8;ls", "rm\\x08\\x08\\x08ls"},
    {"a carriage return", "ok\rno", "ok&#13;no", "ok\\rno"},
    {"delete", "a\x7f" "b", "a&#127;b", "a\\x7fb"},
    {"a C1 control sequence introducer", "\xc2\x9b" "2J", "\xc2\x9b" "2J", "\\u009b2J"},
    {"a right-to-left override", "\xe2\x80\xae" "exe.txt", "\xe2\x80\xae" "exe.txt", "\\u202eexe.txt"},
    {"an isolate and a mark", "\xe2\x81\xa6" "x\xe2\x80\x8f", "\xe2\x81\xa6" "x\xe2\x80\x8f", "\\u2066x\\u200f"},
    {"a byte that is no UTF-8", "\x9b" "2J", "", "\\x9b2J"},
    // The last of each range.
    {"an application program command and a pop of an isolate", "\xc2\x9f" "x\xe2\x81\xa9",
     "\xc2\x9f" "x\xe2\x81\xa9", "\\u009fx\\u2069"},
};

// The first thing in OUT that a terminal would act on, or "".
std::string raw_control_in(const std::string &out)
{
    for (size_t i = 0; i < out.size();) {
        const unsigned char b = static_cast<unsigned char>(out[i]);
        if (b < 0x80) {
            if ((b < 0x20 && b != '\n') || b == 0x7f)
                return "byte " + std::to_string(b) + " at " + std::to_string(i);
            i++;
            continue;
        }
        const size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        uint32_t cp = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        bool valid = len != 0 && i + len <= out.size();
        for (size_t k = 1; valid && k < len; k++) {
            valid = (static_cast<unsigned char>(out[i + k]) & 0xC0) == 0x80;
            cp = cp << 6 | (static_cast<unsigned char>(out[i + k]) & 0x3F);
        }
        if (!valid)
            return "a byte that is no UTF-8 at " + std::to_string(i);
        if (cp <= 0x9F || cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
            (cp >= 0x2066 && cp <= 0x2069))
        {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
            return name + std::string(" at ") + std::to_string(i);
        }
        i += len;
    }
    return "";
}

device::Result crondctl(std::vector<std::string> args)
{
    args.insert(args.begin(), CRONDCTL);
    return device::run_captured(args);
}

// Replaces the first FROM in the configuration file with TO.
void edit_config(const std::string &from, const std::string &to)
{
    std::string text = device::read(device::CONFIG);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    device::write(device::CONFIG, text, 0600);
}

// For each hostile text: a job whose command holds it and a listed module
// named by it (where the configuration can hold it), fragment lines that
// hold it, and arguments that are it; then every subcommand's text.
TEST(CrondctlOutput, HostileTextIsShownEscapedByEverySubcommand)
{
    for (const Hostile &h : HOSTILE) {
        SCOPED_TRACE(h.what);
        ASSERT_EQ(std::system("rm -f /etc/NAS_CFG/config.xml /var/spool/cron/crontabs/root"), 0);
        // busybox reads weekday 7 otherwise than it says: next warns,
        // quoting the line.
        device::write(device::FRAGMENT, "0 4 * * * echo " + h.raw + "\n0 5 * * 7 echo " + h.raw + "\n");
        ASSERT_EQ(crondctl({"create", "3", "0", "3", "*", "*", "*", "echo PLACEHOLDER", "m"}).status, 0);
        if (!h.xml.empty()) {
            edit_config("echo PLACEHOLDER", "echo " + h.xml);
            edit_config("<name>m</name>", "<name>m</name><name>" + h.xml + "</name>");
        }
        if (!h.xml.empty()) {
            // Shown, not dropped: the job's command and the module's name.
            const device::Result listed = crondctl({"list"});
            EXPECT_THAT(listed.out, HasSubstr("echo " + h.shown));
            EXPECT_THAT(listed.out, HasSubstr(h.shown + ": 0 items"));
        }
        // The changing commands last: they remove what the others show.
        const std::vector<std::vector<std::string>> commands = {
            {"list"},
            {"list", "m"},
            {"render", "m"},
            {"next", "--count", "3"},
            {"next", "m"},
            {"crontab"},
            {"crontab", "--check"},
            {"check", h.raw, "3", "*", "*", "*"},
            {"check", "0", "3", "*", "*", "*", "echo " + h.raw + " # comment"},
            {"preview", "0", h.raw, "*", "*", "*"},
            {"preset", h.raw},
            {"count", h.raw},
            {"run", h.raw, "1"},
            {"list", h.raw},
            {"next", h.raw},
            {"render", h.raw},
            {"list", "--after", h.raw},
            {"list", "--" + h.raw},
            {h.raw},
            {"help", h.raw},
            {"rebuild"},
            {"add", "daily", h.raw, "/bin/job"},
            {"add", "daily", "m", "echo " + h.raw},
            {"create", "3", h.raw, "3", "*", "*", "*", "/bin/job", "m"},
            {"create", "3", "0", "3", "31", "2", "*", "echo " + h.raw, "m"},
            {"delete", h.raw, "x"},
            {"delete", "m", h.raw},
            {"delete-all", h.raw},
            {"list"},
        };
        std::string all;
        for (const auto &args : commands) {
            std::string line;
            for (const std::string &a : args)
                line += a + " ";
            SCOPED_TRACE(line);
            const device::Result r = crondctl(args);
            EXPECT_EQ(raw_control_in(r.out), "") << r.out;
            EXPECT_EQ(raw_control_in(r.err), "") << r.err;
            all += r.out + r.err;
        }
        // Shown, not dropped: in the fragment's lines.
        EXPECT_THAT(all, HasSubstr("0 4 * * * echo " + h.shown));
        EXPECT_THAT(all, HasSubstr("line '0 5 * * 7 echo " + h.shown + "'"));
    }
}

// JSON is for programs: the values stand exact, and the text stays JSON.
TEST(CrondctlOutput, JsonKeepsHostileTextExact)
{
    for (const Hostile &h : HOSTILE) {
        if (h.xml.empty())
            continue;
        SCOPED_TRACE(h.what);
        ASSERT_EQ(std::system("rm -f /etc/NAS_CFG/config.xml"), 0);
        device::write(device::FRAGMENT, "0 4 * * * echo " + h.raw + "\n");
        ASSERT_EQ(crondctl({"create", "3", "0", "3", "*", "*", "*", "echo PLACEHOLDER", "m"}).status, 0);
        edit_config("echo PLACEHOLDER", "echo " + h.xml);
        edit_config("<name>m</name>", "<name>m</name><name>" + h.xml + "</name>");

        const device::Result list = crondctl({"list", "--json"});
        ASSERT_EQ(list.status, 0) << list.err;
        const nlohmann::json l = nlohmann::json::parse(list.out);
        EXPECT_EQ(l["modules"][0]["items"][0]["command"], "echo " + h.raw);
        EXPECT_EQ(l["modules"][1]["name"], h.raw);

        const device::Result next = crondctl({"next", "--json", "--source", "fragment", "--count", "1"});
        ASSERT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(nlohmann::json::parse(next.out)[0]["command"], "echo " + h.raw);

        const device::Result check = crondctl({"check", "--json", h.raw, "3", "*", "*", "*"});
        const nlohmann::json c = nlohmann::json::parse(check.out);
        EXPECT_EQ(c["accepted"], false);
        EXPECT_THAT(c["message"].get<std::string>(), HasSubstr(h.raw));
    }
}

// The manual's example of a hostile command is what list prints.
TEST(CrondctlOutput, TheManualShowsWhatListPrints)
{
    device::write(device::FRAGMENT, "");
    ASSERT_EQ(crondctl({"create", "3", "0", "3", "*", "*", "*", "echo PLACEHOLDER", "m"}).status, 0);
    edit_config("echo PLACEHOLDER", "echo &#27;]0;owned&#7;");
    ASSERT_EQ(crondctl({"rebuild"}).status, 0);
    std::vector<std::string> command = {"env", "TZ=UTC"};
    for (const std::string &w : device::for_target({CRONDCTL, "list", "m", "--after", "2027-01-01 00:00"}))
        command.push_back(w);
    const device::Result list = device::run_captured(command);
    ASSERT_EQ(list.status, 0) << list.err;
    const std::string manual = device::read(CRONDCTL_MANUAL);
    std::string example;
    for (size_t at = 0, end; (end = list.out.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = list.out.substr(at, end - at);
        // The manual's source doubles each backslash.
        for (size_t b = 0; (b = line.find('\\', b)) != std::string::npos; b += 2)
            line.insert(b, "\\");
        example += line + "\n";
    }
    EXPECT_THAT(manual, HasSubstr("$ crondctl list m\n" + example + "```\n")) << list.out;
}

// list prints what it is given: whether the live crontab holds an item is
// the caller's to read, not the printer's (there is no crontab here at all).
TEST(CrondctlOutput, ListPrintsWhetherTheCrontabHoldsAnItemAsItIsTold)
{
    crondctl::Item it;
    it.index = 2;
    it.method = "3";
    for (int f = 0; f < 5; f++)
        it.time[f] = f == 1 ? "3" : f == 0 ? "0" : "*";
    it.command = "/bin/job";
    it.line = "0 3 * * * /bin/job";
    crondctl::Module m;
    m.name = "m";
    m.listed = true;
    m.items = {it};
    const time_t after = 1798761600; // 2027-01-01 00:00 UTC
    for (const bool held : {true, false}) {
        const crondctl::ItemSet set = held ? crondctl::ItemSet{{"m", 2}} : crondctl::ItemSet{{"m", 1}, {"n", 2}};
        testing::internal::CaptureStdout();
        crondctl::print_schedule({m}, set, after);
        const std::string text = testing::internal::GetCapturedStdout();
        EXPECT_THAT(text, HasSubstr(held ? "; in the crontab\n" : "; not in the crontab until the next rebuild\n"))
            << text;
        testing::internal::CaptureStdout();
        crondctl::print_schedule_json({m}, set, after);
        const nlohmann::json json = nlohmann::json::parse(testing::internal::GetCapturedStdout());
        EXPECT_EQ(json.at("modules").at(0).at("items").at(0).at("in_crontab"), held);
    }
}

// Bytes no configuration holds still reach a person's text, from the
// fragment or the live crontab: each byte of a sequence that is cut, too
// long for its code point or a surrogate shows as \xHH; a non-character
// is UTF-8 and stands.
TEST(Printable, BytesThatAreNoUtf8ShowOneByOne)
{
    const struct {
        const char *what, *text, *shown;
    } cases[] = {
        {"a sequence cut by the end", "a\xe2\x80", "a\\xe2\\x80"},
        {"a sequence cut by another", "\xe2\x80" "b", "\\xe2\\x80b"},
        {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"U+FFFE", "\xef\xbf\xbe", "\xef\xbf\xbe"},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(crondctl::printable(c.text), c.shown) << c.what;
    // The text ends where its view ends, not at a terminator: the bytes
    // after it would complete the sequence.
    const std::string ellipsis = "a\xe2\x80\xa6";
    EXPECT_EQ(crondctl::printable(std::string_view(ellipsis).substr(0, 3)), "a\\xe2\\x80");
    EXPECT_EQ(crondctl::printable(ellipsis), ellipsis);
}

} // namespace
