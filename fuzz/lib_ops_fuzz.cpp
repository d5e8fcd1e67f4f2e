// SPDX-License-Identifier: MIT
// Random sequences of the library's thirteen operations with hostile
// arguments.  After each one: the crontab holds the fragment, one line per
// item the writer accepts (worked out here from the tree, independently of
// the library) and the two fixed lines; a value is stored exactly or not at
// all; no command ran that nobody asked for.  After each input the saved
// file parses with xmllint.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <dirent.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <crond_schedule.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <xmldbc.h>

#include "crontab_oracle.h"
#include "harness.h"

// Turns each fuzzer input into up to 24 library calls that share one configuration tree and one
// crontab, so a later call works on whatever earlier ones left. Every input starts with both files
// removed. The steps draw their arguments through one helper, and most compare the state before
// and after the call, or the call's result, with the oracle's own judgement. The crontab is
// compared only after calls that must have rebuilt it, because plain store operations let it lag
// behind the tree.
extern char **environ;

namespace {

constexpr char CRONTAB[] = "/var/spool/cron/crontabs/root";
constexpr char FRAGMENT[] = "/usr/local/modules/files/static_crond_list";
const std::string FRAGMENT_LINES = "0 1 * * * /usr/local/bin/static-job\n";
const std::string &FIXED = oracle::FIXED_LINES;
const std::string &ROOT = oracle::ROOT;
using oracle::command;
using oracle::field;
using oracle::module_name;
using oracle::value;

std::string sentinel()
{
    // TMPDIR must be set, as a null pointer cannot build the string. Nothing here deletes this
    // file, so one left from before fails the first step.
    return std::string(std::getenv("TMPDIR")) + "/injected";
}

// Texts that have broken libraries like this one.
std::vector<std::string> hostile()
{
    // Several entries sit in pairs on either side of a limit: 217 and 218 bytes for a module name,
    // 7 and 8 for a time field, 255 and 256 for a command, "59" and "60" for a minute. "\xff" and
    // "\xed\xa0\x80" are not valid UTF-8, while "caf\xc3\xa9" is.
    return {"", "m", "rtc", "ddns", "smart", "quota_monitor", "list", "a/b", "x:1", "y#", "..", "a b",
            "caf\xc3\xa9", "\xff", "\xed\xa0\x80", std::string(2000, 'n'), std::string(217, 'k'),
            std::string(218, 'k'), "line\nbreak", "cr\r", "tail\\", "#5", "%s%n%x", "$(touch " + sentinel() + ")",
            "`touch " + sentinel() + "`", "; touch " + sentinel(), "\"q'", "*", "0", "59", "60", "23", "24", "31",
            "32", "7", "8", "*/5", "1-5", "1,2", "1111111", "11111111", std::string(255, 'c'),
            std::string(256, 'c'), std::string(1023, 'c'), std::string(1024, 'c'), "=x", "a=b", "\t", "-1",
            "/usr/bin/backup --full", "dont_check"};
}

// Builds the expected table from the current tree and requires an exact match. Call it only
// straight after a rebuild; AFTER merely names the operation in the failure message.
void check_crontab(const char *after)
{
    const std::string want = oracle::crontab(FRAGMENT_LINES);
    const std::string got = fuzz::read_file(CRONTAB);
    fuzz::check(got == want, std::string("crontab after ") + after + ":\n" + got + "\nexpected:\n" + want);
    // Every job line: five fields and a command.
    size_t start = FRAGMENT_LINES.size();
    while (start < got.size() - FIXED.size()) {
        const size_t end = got.find('\n', start);
        const std::string line = got.substr(start, end - start);
        size_t fields = 0, at = 0;
        // Each space found ends one field, and at then points just past it. For "0 3 * * 1 x" the
        // fifth space is at 9, so at becomes 10, below the length 11: a command follows.
        while (fields < 5 && (at = line.find(' ', at)) != std::string::npos) {
            fields++;
            at++;
        }
        fuzz::check(fields == 5 && at < line.size(), "a line without six fields: " + line);
        start = end + 1;
    }
}

void check_nothing_injected()
{
    fuzz::check(!fuzz::exists(sentinel().c_str()), "a command ran that nobody asked for");
}

// Returns the exit status of xmllint, or 128 when a signal ended it, so only 0 means that the file
// parsed. Its messages go to /dev/null.
int xmllint(const char *path)
{
    const char *argv[] = {"xmllint", "--noout", path, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int r = posix_spawnp(&pid, "xmllint", &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0)
        fuzz::fail("cannot run xmllint");
    int status;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::vector<std::string> texts = hostile();
    FuzzedDataProvider in(data, size);
    // This also counts a save, so the library drops the tree of the previous input instead of
    // carrying it over.
    fuzz::replace_config("", true);
    std::remove(CRONTAB);
    // Written once per process; the content must equal FRAGMENT_LINES, which check_crontab()
    // expects at the top of the table.
    static bool fragment = false;
    if (!fragment) {
        FILE *f = std::fopen(FRAGMENT, "w");
        std::fputs(FRAGMENT_LINES.c_str(), f);
        std::fclose(f);
        fragment = true;
    }
    // Arguments: mostly from the hostile list, sometimes the fuzzer's own.
    std::vector<std::string> pool;
    const auto arg = [&]() -> const char * {
        // One draw in ten takes the fuzzer's own bytes, kept in pool so that the pointer outlives
        // this call.
        if (in.ConsumeIntegralInRange(0, 9) == 0) {
            pool.push_back(in.ConsumeRandomLengthString(300));
            return pool.back().c_str();
        }
        // The range includes texts.size(), one past the last index, and that value stands for a
        // null pointer.
        const size_t k = in.ConsumeIntegralInRange<size_t>(0, texts.size());
        return k == texts.size() ? nullptr : texts[k].c_str();
    };
    // Growing the vector would move its strings and could leave earlier c_str() pointers dangling.
    // 24 steps of at most 8 arguments need 192 places at most.
    pool.reserve(1024);

    // When the bytes run out within a step, the remaining draws give their minimum, so arg()
    // returns an empty string.
    for (int step = 0; step < 24 && in.remaining_bytes() > 0; step++) {
        switch (in.ConsumeIntegralInRange(0, 12)) {
        case 0: {
            const char *name = arg();
            const int before = xml_get_int((ROOT + "/list/name#").c_str());
            inc_module_count(name);
            const int after = xml_get_int((ROOT + "/list/name#").c_str());
            // An unchanged count means refused or already listed, and both are allowed. A new name
            // goes to the end, so its position equals the new count.
            if (after != before) {
                fuzz::check(name && module_name(name), "an unusable module name was listed");
                fuzz::check(value(ROOT + "/list/name:" + std::to_string(after)) == name, "a listed name was cut");
            }
            break;
        }
        case 1:
            LIB_do_delete_xml(arg());
            break;
        case 2: {
            const char *f[5] = {arg(), arg(), arg(), arg(), arg()};
            // Checked in one direction only: acceptance requires five usable fields, while a
            // rejection is not questioned.
            const int r = check_input(f[0], f[1], f[2], f[3], f[4]);
            fuzz::check(r == 0 || r == 1, "check_input gave neither 0 nor 1");
            for (const char *x : f)
                fuzz::check(!r || (x && field(x)), "check_input accepted a field no line can hold");
            break;
        }
        case 3:
        case 4: {
            const char *v[8];
            for (const char *&x : v)
                x = arg();
            const bool smart = in.ConsumeBool();
            // The eighth argument is the slot for "smart" jobs and the module name for all others.
            const std::string module = smart ? "smart" : (v[7] ? v[7] : "");
            // With an unusable module name the call is still made, but no path can be built from
            // that name to count its items.
            const bool named = smart || (v[7] && module_name(v[7]));
            const int before = named ? xml_get_int((ROOT + "/" + module + "/item#").c_str()) : 0;
            if (smart)
                LIB_create_smart_xml(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
            else
                LIB_create_xml(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
            if (!named)
                break;
            const int after = xml_get_int((ROOT + "/" + module + "/item#").c_str());
            // No new item means that the job was refused, which leaves nothing to compare.
            if (after == before)
                break;
            fuzz::check(after == before + 1, "one call made more than one item");
            const std::string item = ROOT + "/" + module + "/item:" + std::to_string(after) + "/";
            // In the order of the arguments, so v[k] belongs to nodes[k]; the slot exists for
            // "smart" items only.
            const char *nodes[] = {"method", "1", "2", "3", "4", "5", "run", "slot"};
            for (int k = 0; k < (smart ? 8 : 7); k++)
                fuzz::check(v[k] && value(item + nodes[k]) == v[k], std::string("stored other than given: ") + nodes[k]);
            // "smart" jobs are stored without validation, so this holds for the others only.
            if (!smart)
                fuzz::check(check_input(v[1], v[2], v[3], v[4], v[5]) == 1 && command(v[6]),
                            "a job was stored that its checks refuse");
            break;
        }
        case 5:
            in.ConsumeBool() ? create_rtc_xml() : LIB_create_ddns_xml();
            break;
        case 6: {
            const char *name = arg();
            char *buf = nullptr;
            size_t len = 0;
            FILE *out = open_memstream(&buf, &len);
            // With a null stream the result is -1, so the line count below is compared only when
            // out was really written to.
            const int lines = do_module(in.ConsumeBool() ? out : nullptr, name);
            // Closing flushes the stream and makes buf and len final; they must not be read before
            // this, and buf is then ours to free.
            std::fclose(out);
            if (lines > 0)
                fuzz::check(static_cast<size_t>(std::count(buf, buf + len, '\n')) == static_cast<size_t>(lines),
                            "do_module counted other lines than it wrote");
            std::free(buf);
            break;
        }
        case 7:
            LIB_do_ctc();
            check_crontab("LIB_do_ctc");
            break;
        case 8: {
            // -1 and 3 are unknown types; the weekday, day and hour ranges below likewise reach
            // past both ends of what is valid.
            const int type = in.ConsumeIntegralInRange(-1, 3);
            const char *module = arg();
            const char *cmd = arg();
            LIB_CROND_ADD(type, module, cmd, in.ConsumeIntegralInRange(-2, 9), in.ConsumeIntegralInRange(-1, 33),
                          in.ConsumeIntegralInRange(-1, 25));
            // A bad module or type returns before the rebuild. A refused job still rebuilds, so
            // the table is checked then too.
            if (module && module_name(module) && type >= 0 && type <= 2)
                check_crontab("LIB_CROND_ADD");
            break;
        }
        case 9: {
            const char *module = arg();
            const int r = LIB_CROND_DEL(module, arg());
            // The result is also 0 when the module list is empty, and then nothing was rebuilt;
            // hence the count.
            if (r == 0 && fuzz::exists(CRONTAB) && xml_get_int((ROOT + "/list/name#").c_str()) > 0)
                check_crontab("LIB_CROND_DEL");
            break;
        }
        case 10: {
            const char *module = arg();
            LIB_CROND_DELALL(module);
            if (module && module_name(module))
                check_crontab("LIB_CROND_DELALL");
            break;
        }
        case 11:
            fuzz::check(check_ps(arg()) >= 0, "a negative process count");
            break;
        case 12:
            // Saves at an arbitrary point, for example after inc_module_count(), which does not
            // save by itself.
            xml_write_file(fuzz::CONFIG);
            break;
        }
        // The breaks above leave only the switch, so this runs after every step, refused calls
        // included.
        check_nothing_injected();
    }
    // The file is absent when no step saved, since it was removed at the start.
    if (fuzz::exists(fuzz::CONFIG))
        fuzz::check(xmllint(fuzz::CONFIG) == 0, "the saved configuration does not parse with xmllint");
    return 0;
}
