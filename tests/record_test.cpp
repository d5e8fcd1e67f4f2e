// SPDX-License-Identifier: MIT
// Recorded jobs in the device root: the stored line, the recorder run as
// busybox crond runs a job (its stored command through /bin/sh -c), the
// records it leaves, and what list and history tell of them.
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <regex>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <crond_device.h>

#include "device.h"
#include "record_file.h"
#include "recorded_line.h"
#include "tree.h"

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::StartsWith;

namespace {

// Callers pass only the arguments, as the program's path is put in front here. The exit status is
// handed back in the Result unchecked, so a test that doesn't look at it won't notice a failed
// call.
device::Result crondctl(std::vector<std::string> args)
{
    args.insert(args.begin(), CRONDCTL);
    return device::run_captured(args);
}

// Read straight from the tree and not through list, so the tests run and measure the very text
// that was stored. INDEX counts from 1.
std::string stored(const std::string &module, int index)
{
    return tree::get("/system_mgr/crond/" + module + "/item:" + std::to_string(index) + "/run");
}

// Runs MODULE's job INDEX as busybox crond runs it: its stored command
// through /bin/sh -c.
device::Result cron_runs(const std::string &module, int index, const std::string &before = "")
{
    // BEFORE is shell text put in front of the command in the same shell. A redirection made there
    // with exec is therefore inherited by the recorder, as crond's own descriptors would be.
    return device::run_captured({"/bin/sh", "-c", before + stored(module, index)});
}

// Keys in the order crondctl gives them.
using Json = nlohmann::ordered_json;

Json list_json(const std::string &module)
{
    // One module is asked for, so its jobs are under the first entry of "modules". A missing key
    // or an empty array makes at() throw, which ends the test as a failure.
    const device::Result r = crondctl({"list", module, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    return Json::parse(r.out).at("modules").at(0).at("items");
}

// INDEX counts from 1 as crondctl does, while the JSON array counts from 0. Each call runs list
// anew, so two calls in a row may see two states of a job that is still running.
Json last_run(const std::string &module, int index = 1)
{
    return list_json(module).at(index - 1).at("last_run");
}

// The text of MODULE's job INDEX's last-run line in list.
std::string last_run_line(const std::string &module, int index = 1)
{
    // The text is cut at line ends, and what follows the last line end is dropped.
    const std::string out = crondctl({"list", module}).out;
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(out.substr(at, end - at));
    // The module's line, then per job its line, its schedule and its last run.
    const size_t n = 1 + static_cast<size_t>(index - 1) * 3 + 3;
    // N counts lines from 1: for job 1 it is 1 + 0 + 3 = 4, for job 2 it is 1 + 3 + 3 = 7, and the
    // line is at n - 1. A shorter listing gives an empty text, so the caller's comparison fails
    // instead of an index running past the end.
    return lines.size() >= n ? lines[n - 1] : "";
}

// The record of MODULE's job COMMAND as its file holds it: nullopt when
// there is none, a failure when it is not whole.
std::optional<crondctl::Record> record_file(const std::string &module, const std::string &command)
{
    // The file is found by module and command, not by the job's index, so COMMAND has to be the
    // same text, byte for byte, as the one the job was created with.
    const std::string path = crondctl::record_path(crondctl::record_key(module, command));
    if (!device::exists(path))
        return std::nullopt;
    // A damaged record fails the test here but doesn't end it, and the caller gets nullopt as it
    // does for a missing file.
    std::optional<crondctl::Record> r = crondctl::parse_record(device::read(path));
    EXPECT_TRUE(r) << "not a whole record: " << device::read(path);
    return r;
}

// A device whose crond runs jobs as the device root's shell does.  In a
// cross build the recorder a job calls is a wrapper that runs this build's
// crondctl under the emulator, as the kernel would without one.
class Record : public testing::Test {
protected:
    void SetUp() override
    {
        device::write(device::FRAGMENT, "");
        if (!device::emulator().empty()) {
            const std::string dir = device::temp("recorder");
            ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
            std::string line = "#!/bin/sh\nexec";
            // The words are joined with plain spaces and no quotes, so none of them may hold a
            // space or a character the shell treats as its own.
            for (const std::string &word : device::for_target({CRONDCTL}))
                line += " " + word;
            // "$@" in quotes hands on each argument as it came, which the byte-for-byte tests
            // need. The exec puts the emulator in the wrapper's place under the same process id,
            // so ids and signals still mean the recorder.
            device::write(dir + "/crondctl", line + " \"$@\"\n", 0755);
            // Set in the test's own environment and inherited by the crondctl it starts, so that
            // job() stores lines that call the wrapper.
            setenv("CRONDCTL_RECORDER", (dir + "/crondctl").c_str(), 1);
        }
    }

    // Stores a recorded job of MODULE that runs COMMAND: its index.
    int job(const std::string &module, const std::string &command, const std::string &flag = "--record")
    {
        // The schedule is the same for all jobs made here, and reaches the crontab as "0 3 * * *".
        // No test waits for that time: the jobs are started by hand.
        const device::Result r = crondctl({"create", "1", "0", "3", "*", "*", "*", command, module, flag});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, StartsWith(module + " "));
        // The answer starts with the module, a space and the index. For "bytes 2" the text from
        // position 5 + 1 is "2"; stoi stops at the first character that is no digit.
        return std::stoi(r.out.substr(module.size() + 1));
    }
};

// A command is followed all the way: wrapped and stored, read back by read_recorded_line, unquoted
// and run by the shell, and told by list. The file the job writes shows whether the shell saw the
// bytes that were given.
TEST_F(Record, TheStoredLineCallsTheRecorderWithTheCommandByteForByte)
{
    // Every byte the writer allows in a command, "'" and "\" among them,
    // in two halves: with the call around it, all of it would not fit.
    std::string low = "\t", high = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x92\xbe"; // é € and a floppy disk
    // The loop covers the printable ASCII bytes 0x20 to 0x7e except '#', with those below 0x50
    // going to LOW. The tab and the multibyte characters lie outside that range, which is why the
    // two strings start with them.
    for (int c = 0x20; c < 0x7f; c++)
        if (c != '#')
            (c < 0x50 ? low : high) += static_cast<char>(c);
    // OUT and TO_OUT must name the same file. The job's text leaves $TMPDIR for the shell to
    // expand, so the length of the real path doesn't count towards the length of the stored line.
    const std::string out = device::temp("p"), to_out = " > \"$TMPDIR/p\"";
    const struct {
        std::string command;
        std::string printed; // what the job writes to OUT
    } cases[] = {
        {"printf '%s' " + crondctl::shell_word(low) + to_out, low},
        {"printf '%s' " + crondctl::shell_word(high) + to_out, high},
        {"echo it\\'s" + to_out, "it's\n"},
        {"  echo   spaced  " + to_out + "  ", "spaced\n"},
        {"echo \"$((6 * 7))\" `echo x` $(echo y)" + to_out, "42 x y\n"},
        {"printf '%s\\n' 'a\\'" + to_out, "a\\\n"},
        {"echo %percent%" + to_out, "%percent%\n"},
    };
    // Declared outside the loop because its last value, the number of jobs stored, bounds the
    // check of the crontab below.
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        index = job("bytes", c.command);
        const std::string line = stored("bytes", index);
        // The expected path is chosen as the recorder's is: the wrapper when SetUp set one, else
        // this build's crondctl.
        EXPECT_THAT(line, StartsWith(std::string(getenv("CRONDCTL_RECORDER") ? getenv("CRONDCTL_RECORDER") : CRONDCTL) +
                                     " record --as bytes -- '"));
        EXPECT_LE(line.size(), static_cast<size_t>(CROND_COMMAND_MAX));
        // The crontab writer writes it whole.
        const std::optional<crondctl::RecordedJob> read = crondctl::read_recorded_line(line);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->command, c.command);
        EXPECT_EQ(read->module, "bytes");
        // Without this, a job that wrote nothing could pass on the file an earlier case left.
        unlink(out.c_str());
        const device::Result r = cron_runs("bytes", index);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(device::read(out), c.printed);
        // The command is compared whole, including the spaces around "  echo   spaced  ", so the
        // recorder may not trim or rewrite it.
        EXPECT_EQ(last_run("bytes", index).at("command"), c.command);
        EXPECT_EQ(last_run("bytes", index).at("state"), "ok");
    }
    ASSERT_EQ(crondctl({"rebuild"}).status, 0);
    const std::string crontab = device::read(device::CRONTAB);
    // The line end in the pattern matters: it shows that the stored command was not cut short in
    // the crontab.
    for (int i = 1; i <= index; i++)
        EXPECT_THAT(crontab, HasSubstr("0 3 * * * " + stored("bytes", i) + "\n"));
}

TEST_F(Record, ARemovalByPatternFindsTheJobByItsCommandsWords)
{
    job("m", "/usr/bin/backup --full /mnt/HD");
    job("m", "/usr/bin/report --weekly");
    ASSERT_EQ(crondctl({"add", "daily", "m", "/usr/bin/backup --verify"}).status, 0);
    // The pattern spans two words of the wrapped command. It matches neither the report job nor
    // the unrecorded backup job with --verify, so of three jobs two stay.
    const device::Result r = crondctl({"delete", "m", "/usr/bin/backup --full"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "removed 1 job\n");
    EXPECT_EQ(tree::items("m"), 2);
    // With the recorded backup job gone, only the unrecorded one still holds "backup". After it is
    // removed the report job has moved up to index 1.
    EXPECT_EQ(crondctl({"delete", "m", "backup"}).out, "removed 1 job\n");
    EXPECT_THAT(stored("m", 1), HasSubstr("'/usr/bin/report --weekly'"));
}

// Commands up to the last byte a crontab line holds, and one past it.
TEST_F(Record, ACommandThatWouldNotFitIsRefusedAndNothingIsStored)
{
    // A command of one byte, so the size of its stored line less 1 is what the recorder's call and
    // the quotes take.
    const int first = job("m", "x");
    for (const std::string flag : {"--record", "--no-overlap"}) {
        // The call and its quotes; --no-overlap's is longer by the option.
        const size_t call = stored("m", first).size() - 1 + (flag == "--no-overlap" ? 13 : 0);
        // The 13 added above is the length of " --no-overlap" with its space. If the call took 55
        // of the 255 bytes, a command of 200 would just fit and one of 201 would not.
        const size_t room = CROND_COMMAND_MAX - call;
        // A single quote is stored as '\'', 4 bytes. So room - 4 letters and a quote fill the line
        // exactly, while room - 3 letters and a quote make 256 bytes, though the command itself is
        // shorter than ROOM.
        const struct {
            std::string command;
            bool fits;
        } cases[] = {
            {std::string(room, 'a'), true},
            {std::string(room + 1, 'a'), false},
            {std::string(room - 4, 'a') + "'", true}, // a quote takes 4 bytes
            {std::string(room - 3, 'a') + "'", false},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(flag + " " + std::to_string(c.command.size()));
            // Counted anew for each case, since a case that fits leaves two jobs behind, one from
            // add and one from create.
            const int before = tree::items("m");
            for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
                     {"add", "daily", "m", c.command, flag},
                     {"create", "1", "0", "3", "*", "*", "*", c.command, "m", flag}}) {
                const device::Result r = crondctl(args);
                if (c.fits) {
                    EXPECT_EQ(r.status, 0) << r.err;
                    // A new job goes to the end of its module, so the count of items is also its
                    // index. The size must be the limit itself, which shows that the case tests
                    // the boundary and not something below it.
                    EXPECT_EQ(stored("m", tree::items("m")).size(), static_cast<size_t>(CROND_COMMAND_MAX));
                    continue;
                }
                // A refusal is told on standard error with status 1, and standard output stays
                // empty, so a caller who reads the index from there finds none.
                EXPECT_EQ(r.status, 1);
                EXPECT_THAT(r.err, HasSubstr("the job was refused: with the recorder's call the command is 256 bytes"));
                EXPECT_THAT(r.err, HasSubstr("a crontab line holds 255"));
                EXPECT_THAT(r.out, IsEmpty());
            }
            EXPECT_EQ(tree::items("m"), before + (c.fits ? 2 : 0));
        }
    }
    // As a web handler asks: the refusal in JSON, nothing changed.
    const device::Result json = crondctl({"add", "daily", "m", std::string(CROND_COMMAND_MAX, 'a'), "--record", "--json"});
    EXPECT_EQ(json.status, 1);
    // With --json the refusal comes on standard output instead, as an object a caller can parse
    // although the status is 1.
    const Json answer = Json::parse(json.out);
    EXPECT_EQ(answer.at("ok"), false);
    EXPECT_THAT(answer.at("message").get<std::string>(), HasSubstr("with the recorder's call the command is"));
    EXPECT_TRUE(answer.at("result").is_null()) << "the library was not called";
    const device::Result stored_json = crondctl({"add", "daily", "m", "/bin/true", "--record", "--json"});
    EXPECT_EQ(stored_json.status, 0) << stored_json.err;
    // The count is taken after the job was stored, so it equals the index the answer gives.
    EXPECT_EQ(Json::parse(stored_json.out).at("item"), tree::items("m"));
    EXPECT_THAT(stored("m", tree::items("m")), HasSubstr(" record --as m -- '/bin/true'"));
    // What the library would refuse is refused before it is wrapped.
    for (const char *bad : {"", "two\nlines", "ends \\"}) {
        const device::Result r = crondctl({"add", "daily", "m", bad, "--record"});
        EXPECT_EQ(r.status, 1);
        // The message goes straight to "the command", without "with the recorder's call" in front:
        // the fault is found in the command as it was given. Once wrapped, an empty command or a
        // backslash at the end would be hidden by the closing quote.
        EXPECT_THAT(r.err, HasSubstr("the job was refused: the command "));
    }
    const device::Result preset = crondctl({"preset", "rtc", "--record"});
    // Status 2 here, not the 1 of a refused job: the option doesn't go with this preset at all,
    // and the tree is left without an rtc module.
    EXPECT_EQ(preset.status, 2);
    EXPECT_THAT(preset.err, HasSubstr("--record is for smart"));
    EXPECT_EQ(tree::items("rtc"), 0);
    // The smart preset names its own module, so the recorder is told --as smart without a module
    // on the command line.
    ASSERT_EQ(crondctl({"preset", "smart", "1", "0", "3", "*", "*", "1", "/usr/sbin/smart_test", "2", "--record"})
                  .status,
              0);
    EXPECT_THAT(stored("smart", 1), HasSubstr(" record --as smart -- '/usr/sbin/smart_test'"));
}

// What the recorder tells of a run, and how it exits.
TEST_F(Record, EachEndOfARunIsRecordedAndTheRecorderExitsAsTheJob)
{
    const struct {
        const char *command;
        int status;
        const char *out, *err;
        const char *state;
        // JSON values, so that nullptr can stand for null. A run that exited has a status and no
        // signal, a killed one the reverse.
        nlohmann::json exit_status, signal;
        const char *line; // list's words, as a pattern
    } cases[] = {
        {"echo out; echo err >&2", 0, "out\n", "err\n", "ok", 0, nullptr, "ok, [0-9]+ ms"},
        {"echo half; exit 3", 3, "half\n", "", "failed", 3, nullptr, "failed, status 3, [0-9]+ ms"},
        {"kill -KILL $$", 137, "", "", "killed", nullptr, "SIGKILL", "killed by SIGKILL, [0-9]+ ms"},
        {"sleep 0.1; kill -TERM $$", 143, "", "", "killed", nullptr, "SIGTERM", "killed by SIGTERM, [0-9]+ ms"},
        {"/no/such/program", 127, "", nullptr, "failed", 127, nullptr, "failed, status 127, [0-9]+ ms"},
        {"sleep 1.2", 0, "", "", "ok", 0, nullptr, "ok, 1\\.[2-9] s"},
    };
    // The statuses follow the shell's rule of 128 plus the signal: 128 + 9 = 137 and 128 + 15 =
    // 143. The state must still be "killed" and not "failed", so the recorder has to tell a signal
    // from an exit with the same number.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const int index = job("ends", c.command);
        // Looked at before the run, as a job that was stored and not yet started has no record
        // file to read.
        EXPECT_EQ(last_run("ends", index).at("state"), "never_ran");
        EXPECT_EQ(last_run_line("ends", index), "     never ran since boot");
        const device::Result r = cron_runs("ends", index);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        // The shell's words for a program it can't find differ between shells, so that case leaves
        // err null and the text unchecked. It is still compared with the recorded output below.
        if (c.err) {
            EXPECT_EQ(r.err, c.err);
        }
        const Json last = last_run("ends", index);
        EXPECT_EQ(last.at("recorded"), true);
        EXPECT_EQ(last.at("state"), c.state);
        EXPECT_EQ(last.at("exit_status"), c.exit_status);
        EXPECT_EQ(last.at("signal"), c.signal);
        // Both streams go into one recorded output. Joining them in this order is right because
        // the one case that writes to both writes to standard output first.
        EXPECT_EQ(last.at("output"), r.out + r.err);
        EXPECT_EQ(last.at("output_bytes"), r.out.size() + r.err.size());
        EXPECT_GE(last.at("duration").get<double>(), 0);
        EXPECT_TRUE(last.at("running").empty());
        // MatchesRegex has to match the whole line, so a word too many fails as well. Durations
        // appear as whole milliseconds for the short runs and as seconds with one decimal for the
        // sleep of 1.2.
        EXPECT_THAT(last_run_line("ends", index),
                    MatchesRegex(std::string("     last [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}, ") + c.line));
    }
    // Five more jobs of the same module have run since, and the first job's record is still its
    // own.
    EXPECT_EQ(last_run("ends", 1).at("command"), "echo out; echo err >&2");
}

// The job starts with the signal dispositions its recorder was started
// with, as an unrecorded job would: SIGPIPE at its default, so that "yes |
// head" ends.  (Its shell clears a blocked mask for what it starts: the
// mask is looked at in the shell itself, below.)
TEST_F(Record, TheJobStartsWithTheSignalsOfAnUnrecordedOne)
{
    // grep's own: the job's shell blocks every signal while it starts one.
    const std::string look = "grep -E '^Sig(Blk|Ign)' /proc/self/status";
    const device::Result plain = device::run_captured({"/bin/sh", "-c", look});
    ASSERT_THAT(plain.out, StartsWith("SigBlk:\t0000000000000000\n"));
    const int index = job("signals", look);
    const device::Result r = cron_runs("signals", index);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    const int pipeline = job("signals", "yes | head -n 1");
    const device::Result ends = cron_runs("signals", pipeline);
    EXPECT_EQ(ends.status, 0);
    EXPECT_EQ(ends.out, "y\n");
}

// The job's shell itself (dash, the development host's /bin/sh, clears a
// blocked mask; busybox's ash, the device's, keeps it): the state probe
// stands in for /bin/sh and runs a copy of the real one.
TEST_F(Record, TheJobsShellItselfStartsWithNoForwardedSignalBlocked)
{
    const std::string real_shell = device::temp("real-sh");
    ASSERT_EQ(device::run({"cp", "/bin/sh", real_shell}), 0);
    const int index = job("signals", "true");
    const std::string line = stored("signals", index);
    device::write("/run/device-programs/next-sh", real_shell + "\n");
    ASSERT_EQ(mount(device::helper("state_probe").c_str(), "/bin/sh", nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    const device::Result r = device::run_captured({real_shell, "-c", line});
    EXPECT_EQ(umount("/bin/sh"), 0) << std::strerror(errno);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> shells = device::probe_files("sh");
    for (const std::string &file : shells) {
        const std::string state = device::read(file);
        EXPECT_THAT(state, HasSubstr("SigBlk:\t0000000000000000\n")) << state;
    }
    EXPECT_GE(shells.size(), 1u) << "the job's shell was not started through /bin/sh";
}

// How long a run took, in the words of history and list.
TEST_F(Record, ARunsDurationIsToldInItsOwnUnits)
{
    const std::string command = "true";
    job("long", command);
    ASSERT_EQ(cron_runs("long", 1).status, 0);
    const std::string path = crondctl::record_path(crondctl::record_key("long", command));
    const struct {
        int64_t ms;
        const char *words;
    } cases[] = {
        {999, "999 ms"}, {1'250, "1.2 s"}, {65'000, "65 s"}, {150'400, "2 min 30 s"}, {9'005'000, "2 h 30 min"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        std::optional<crondctl::Record> r = record_file("long", command);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->runs.size(), 1u);
        r->runs[0].duration_ns = c.ms * 1'000'000;
        device::write(path, crondctl::serialize(*r));
        EXPECT_THAT(crondctl({"history", "long"}).out, HasSubstr(std::string(", ") + c.words));
        EXPECT_THAT(last_run_line("long"), testing::EndsWith(std::string(", ") + c.words));
    }
}

// Each job's record is its own, however its module's name and its command
// could be cut apart.
TEST_F(Record, AModuleAndACommandThatJoinAlikeKeepTheirRecordsApart)
{
    // "ab" and "c=1", "a" and "bc=1": each an assignment of the shell's.
    job("ab", "c=1");
    job("a", "bc=1");
    EXPECT_EQ(cron_runs("ab", 1).status, 0);
    EXPECT_EQ(last_run("a").at("state"), "never_ran");
    EXPECT_EQ(cron_runs("a", 1).status, 0);
    EXPECT_EQ(last_run("ab").at("state"), "ok") << "the other job's run took its record's place";
    EXPECT_EQ(last_run("a").at("state"), "ok");
}

TEST_F(Record, TheTailIsTheLastFourKibibytesAndAllOutputPassesThrough)
{
    // 10,000 numbered lines of 8 bytes: 80,000 bytes, over many reads.
    const int index = job("tail", "i=0; while [ $i -lt 10000 ]; do printf '%07d\\n' $i; i=$((i+1)); done");
    const device::Result r = cron_runs("tail", index);
    ASSERT_EQ(r.status, 0);
    // Everything must reach the caller, however little of it the record keeps.
    ASSERT_EQ(r.out.size(), 80000u);
    const Json last = last_run("tail");
    EXPECT_EQ(last.at("output_bytes"), 80000);
    EXPECT_EQ(last.at("output").get<std::string>(), r.out.substr(80000 - crondctl::OUTPUT_TAIL_BYTES));
    const device::Result history = crondctl({"history", "tail"});
    EXPECT_THAT(history.out, HasSubstr(", output (its last 4096 of 80000 bytes):\n    | 0009488\n    | 0009489\n"));
    EXPECT_THAT(history.out, HasSubstr("    | 0009999\n"));
}

TEST_F(Record, HistoryShowsTheLastRunsNewestFirstWithTheirOutput)
{
    // The job takes its number from a file, so one stored command, and with it one record, gives
    // seven different results. Its last output has control bytes and no line end, to see how
    // history shows them.
    const int index = job("h", "n=$(cat " + device::temp("n") + "); echo run $n; printf '\\033[1mbold\\001'; exit $n");
    for (int n = 0; n < 7; n++) {
        device::write(device::temp("n"), std::to_string(n));
        EXPECT_EQ(cron_runs("h", index).status, n);
    }
    const device::Result r = crondctl({"history"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Five runs kept: 6 down to 2.
    std::regex run_head("\n  [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}  ([a-z]+)(, status ([0-9]))?, [0-9.]+ m?s, output:\n"
                        "    \\| run ([0-9])\n"
                        "    \\| \\\\x1b\\[1mbold\\\\x01  \\(no line end\\)");
    // In the pattern, group 1 is the state, group 3 the status and group 4 the number the job
    // printed. The control bytes are expected as the visible text \x1b and \x01, so that history
    // can't change the terminal it is read on.
    std::vector<int> seen;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), run_head); it != std::sregex_iterator(); ++it) {
        const int n = std::stoi((*it)[4]);
        EXPECT_EQ((*it)[1], n == 0 ? "ok" : "failed");
        seen.push_back(n);
    }
    // The order found is the order in the text, so this checks both which runs were kept and that
    // the newest comes first. Runs 0 and 1 must have been dropped.
    EXPECT_EQ(seen, (std::vector<int>{6, 5, 4, 3, 2})) << r.out;
    EXPECT_THAT(r.out, StartsWith("h 1: n=$(cat "));

    const Json j = Json::parse(crondctl({"history", "h", "--json"}).out);
    ASSERT_EQ(j.at("jobs").size(), 1u);
    const Json &h = j.at("jobs")[0];
    EXPECT_EQ(h.at("module"), "h");
    EXPECT_EQ(h.at("index"), 1);
    ASSERT_EQ(h.at("runs").size(), crondctl::RECORD_RUNS);
    EXPECT_EQ(h.at("runs")[0].at("exit_status"), 6);
    // Unlike the text, the JSON carries the output's bytes as they were; parsing has already
    // undone JSON's own escapes.
    EXPECT_EQ(h.at("runs")[0].at("output"), "run 6\n\x1b[1mbold\x01");
    // ElementsAre also checks the order, which is only possible because Json keeps the keys as
    // they stand in the text.
    for (const auto &run : h.at("runs")) {
        std::vector<std::string> keys;
        for (const auto &[k, v] : run.items())
            keys.push_back(k);
        EXPECT_THAT(keys, testing::ElementsAre("state", "started", "ended", "duration", "exit_status", "signal",
                                               "output", "output_bytes"));
    }
    EXPECT_EQ(crondctl({"history", "nothing"}).out, "no recorded jobs\n");
}

TEST_F(Record, ListJsonLastRunHasEveryKeyForEveryJob)
{
    // Three jobs for three states: one without a recorder, one recorded that has not run, and one
    // that ran and failed. Their indexes are 1, 2 and 3.
    ASSERT_EQ(crondctl({"add", "daily", "m", "/bin/true"}).status, 0);
    job("m", "true");
    job("m", "false");
    cron_runs("m", 3);
    const std::vector<std::string> keys = {"recorded", "command",     "no_overlap",   "state",   "started",
                                           "ended",    "duration",    "exit_status",  "signal",  "output",
                                           "output_bytes", "running", "skipped",      "skips"};
    const Json items = list_json("m");
    for (const auto &item : items) {
        std::vector<std::string> got;
        for (const auto &[k, v] : item.at("last_run").items())
            got.push_back(k);
        // The same keys in the same order whatever the state, so a reader needn't test for their
        // presence: what is not known is null.
        EXPECT_EQ(got, keys);
    }
    EXPECT_EQ(items[0].at("last_run").at("state"), "not_recorded");
    EXPECT_EQ(items[0].at("last_run").at("recorded"), false);
    EXPECT_TRUE(items[0].at("last_run").at("command").is_null());
    EXPECT_EQ(items[0].at("command"), "/bin/true") << "a job stored without --record is untouched";
    EXPECT_EQ(last_run_line("m", 1), "     not recorded");
    EXPECT_EQ(items[1].at("last_run").at("state"), "never_ran");
    EXPECT_TRUE(items[1].at("last_run").at("started").is_null());
    EXPECT_EQ(items[2].at("last_run").at("state"), "failed");
}

// crondctl run tries a job as cron runs it, recorder and all.
TEST_F(Record, RunRecordsARecordedJob)
{
    job("m", "echo tried; exit 4");
    const device::Result r = crondctl({"run", "m", "1"});
    // The job's own status comes through both the recorder and crondctl run.
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "tried\n");
    EXPECT_EQ(last_run("m").at("exit_status"), 4);
    EXPECT_EQ(last_run("m").at("output"), "tried\n");
}

// A job whose run outlives its minute: the next is skipped and says so.
TEST_F(Record, NoOverlapSkipsARunWhileThePreviousRuns)
{
    // MARKS gets a line for each start, so its content counts the runs. GO holds the jobs in their
    // loop until the test creates it, which keeps the overlap independent of timing.
    const std::string marks = device::temp("marks"), go = device::temp("go");
    const int index = job("slow", "echo start >> " + marks + "; while [ ! -e " + go + " ]; do sleep 0.05; done",
                          "--no-overlap");
    EXPECT_THAT(stored("slow", index), HasSubstr(" record --no-overlap --as slow -- "));
    // The exec makes the recorder take the shell's place, so first.pid() is the recorder's process
    // id, the one list is expected to give.
    device::Process first({"/bin/sh", "-c", "exec " + stored("slow", index)});
    // Only when the job has written its mark is it sure that its start was recorded and that the
    // next run will meet it.
    while (!device::exists(marks))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Json last = last_run("slow");
    EXPECT_EQ(last.at("state"), "running");
    ASSERT_EQ(last.at("running").size(), 1u);
    EXPECT_EQ(last.at("running")[0].at("pid"), first.pid());
    EXPECT_THAT(last_run_line("slow"), MatchesRegex("     running since [0-9-]{10} [0-9:]{8} \\(pid [0-9]+\\)"));

    const device::Result second = cron_runs("slow", index);
    // A skipped run ends with status 0, so it doesn't look like a failed job. MARKS still holding
    // one line is the proof that the command was not started.
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(device::read(marks), "start\n") << "the second run must not start";
    last = last_run("slow");
    EXPECT_EQ(last.at("skips"), 1);
    EXPECT_TRUE(last.at("skipped").is_string());
    EXPECT_THAT(last_run_line("slow"), HasSubstr("; skipped "));
    EXPECT_THAT(last_run_line("slow"), HasSubstr(": still running"));

    device::write(go, "");
    EXPECT_EQ(first.wait().status, 0);
    last = last_run("slow");
    EXPECT_EQ(last.at("state"), "ok");
    EXPECT_TRUE(last.at("running").empty());
    // Once it ended, the next run runs.
    EXPECT_EQ(cron_runs("slow", index).status, 0);
    EXPECT_EQ(device::read(marks), "start\nstart\n");
    // The count of skips is of those since the last run that did start, so this run has brought it
    // from 1 back to 0.
    EXPECT_EQ(last_run("slow").at("skips"), 0);

    // Without --no-overlap, runs overlap as cron starts them.
    unlink(go.c_str());
    // Both files are put back first: with GO still there the new jobs would end at once and might
    // not overlap, and old marks would spoil the comparison in the loop below.
    device::write(marks, "");
    const int both = job("fast", "echo start >> " + marks + "; while [ ! -e " + go + " ]; do sleep 0.05; done");
    device::Process a({"/bin/sh", "-c", stored("fast", both)}), b({"/bin/sh", "-c", stored("fast", both)});
    // Waits for two marks, so both runs are known to be in progress at once before the record is
    // looked at.
    while (device::read(marks) != "start\nstart\n")
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(last_run("fast", both).at("running").size(), 2u);
    device::write(go, "");
    EXPECT_EQ(a.wait().status, 0);
    EXPECT_EQ(b.wait().status, 0);
    // The command is spelled out again because the record is looked up by it. Both runs must be in
    // there: the one that ended second may not overwrite the first.
    EXPECT_EQ(record_file("fast", "echo start >> " + marks + "; while [ ! -e " + go + " ]; do sleep 0.05; done")
                  ->runs.size(),
              2u);
}

// SIGTERM to the recorder reaches the job; SIGKILL leaves a run whose
// result is unknown, and the next run is recorded as ever.
TEST_F(Record, ARecorderStoppedByASignal)
{
    const std::string started = device::temp("started");
    // The sleep is far longer than the test needs, so the job can only end early through the
    // signal.
    const std::string command = "touch " + started + "; sleep 30";
    job("sig", command);
    {
        // Without the exec the signal might go to the shell and leave the recorder running.
        device::Process p({"/bin/sh", "-c", "exec " + stored("sig", 1)});
        while (!device::exists(started))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
        // The status is 128 + 15. The recorder lives on after passing the signal to the job, or it
        // could not have written the result checked next.
        EXPECT_EQ(p.wait().status, 143);
        EXPECT_EQ(last_run("sig").at("signal"), "SIGTERM");
    }
    // Otherwise the wait below would end on the first run's file, and the second recorder might be
    // killed before its job had started.
    unlink(started.c_str());
    {
        device::Process p({"/bin/sh", "-c", "exec " + stored("sig", 1)});
        while (!device::exists(started))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // SIGKILL can't be caught, so the recorder has no chance to write how the run ended.
        ASSERT_EQ(kill(p.pid(), SIGKILL), 0);
        EXPECT_EQ(p.wait().status, 128 + SIGKILL);
    }
    const Json last = last_run("sig");
    EXPECT_EQ(last.at("state"), "lost");
    EXPECT_TRUE(last.at("running").empty()) << "its recorder is gone";
    EXPECT_THAT(last_run_line("sig"), HasSubstr("result unknown: the recorder was killed during the run"));
    const std::optional<crondctl::Record> before = record_file("sig", command);
    ASSERT_TRUE(before);
    // The file still names the run as running, while list gives an empty "running" and the state
    // "lost". List must therefore find out whether the recorder is still there and can't take the
    // file at its word.
    EXPECT_EQ(before->running.size(), 1u) << "the record is the one its run wrote at its start";
}

// The record is whole after a recorder killed at any moment: the one
// before or the one after.
TEST_F(Record, ARecorderKilledAtAnyMomentLeavesTheRecordWhole)
{
    const std::string command = "echo a line of output";
    job("kill", command);
    // A fixed seed gives the same sequence of delays each time; where in its work a recorder is
    // hit still varies with the machine.
    std::mt19937 random(31);
    int whole_runs = 0;
    for (int i = 0; i < 60; i++) {
        // Started directly and not through a shell, so that the kill meets the recorder itself.
        device::Process p({CRONDCTL, "record", "--as", "kill", "--", command});
        // Of each three recorders two are killed, after 0 to 7,999 microseconds, and the third is
        // left to finish. That makes 40 and 20 of the 60, hence the 20 whole runs asked for below.
        if (i % 3 != 2) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
            kill(p.pid(), SIGKILL);
        }
        // Under qemu-user a child killed early may not have made its output
        // files yet: then it did nothing.
        int status = -1;
        try {
            status = p.wait().status;
        } catch (const std::runtime_error &) {
        }
        whole_runs += status == 0;
        const std::optional<crondctl::Record> r = record_file("kill", command);
        // No record at all is a valid outcome when the first recorders die before they have
        // written one. A file that exists but can't be parsed has already failed in record_file.
        if (r) {
            EXPECT_EQ(r->command, command);
            EXPECT_LE(r->runs.size(), crondctl::RECORD_RUNS);
        }
    }
    ASSERT_GE(whole_runs, 20);
    // One last run without a kill, to show that the leftovers of the killed ones don't hinder the
    // next. After it no name in the folder may start with a dot.
    EXPECT_EQ(crondctl({"record", "--as", "kill", "--", command}).status, 0);
    const Json last = last_run("kill");
    EXPECT_EQ(last.at("state"), "ok");
    EXPECT_EQ(last.at("output"), "a line of output\n");
    for (const std::string &name : device::list_dir(crondctl::RECORD_DIR))
        EXPECT_THAT(name, testing::Not(StartsWith("."))) << "a record replaced since leaves no new file";
}

// Many jobs ending at once, some of them runs of one job.
TEST_F(Record, JobsEndingAtOnceEachLeaveAWholeRecord)
{
    const std::string go = device::temp("go");
    std::vector<std::string> commands;
    for (int i = 0; i < 6; i++) {
        // The commands differ in their last number, so each job has a record of its own, and its
        // output tells which job wrote it.
        commands.push_back("while [ ! -e " + go + " ]; do sleep 0.02; done; echo job " + std::to_string(i));
        job("many", commands.back());
    }
    std::vector<std::unique_ptr<device::Process>> runs;
    // Three runs of each of six jobs, 18 recorders in all. Those of one job compete for one
    // record, those of different jobs only for the folder.
    for (int round = 0; round < 3; round++)
        for (int i = 1; i <= 6; i++)
            runs.push_back(std::make_unique<device::Process>(
                std::vector<std::string>{"/bin/sh", "-c", stored("many", i)}));
    // Time for the recorders to start and wait for GO, so that they end close together. One that
    // comes late finds the file and ends at once, and the checks below hold for it too.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    device::write(go, "");
    for (auto &p : runs)
        EXPECT_EQ(p->wait().status, 0);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        // Commands count from 0 and stored indexes from 1, but the record is found by its command,
        // so no shift is needed here.
        const std::optional<crondctl::Record> r = record_file("many", commands[static_cast<size_t>(i)]);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->runs.size(), 3u) << "no run of three lost to another's";
        EXPECT_TRUE(r->running.empty());
        for (const crondctl::RunResult &run : r->runs)
            EXPECT_EQ(run.output, "job " + std::to_string(i) + "\n");
    }
}

// The recorder's own failures end the recording, never the job.
TEST_F(Record, NoRecordFolderTheJobStillRunsWithItsStatusAndOutput)
{
    const int index = job("norun", "echo ran; echo oops >&2; exit 5");
    // An empty read-only file system over /run keeps the recorder from creating its folder there.
    // The job is stored before this, so only the recording is affected.
    ASSERT_EQ(device::run({"mount", "-t", "tmpfs", "-o", "ro,mode=0755", "no-run", "/run"}), 0);
    const device::Result r = cron_runs("norun", index);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "ran\n");
    EXPECT_EQ(r.err, "oops\n");
    // With no record written, list can't tell this run from none, and says so with status and
    // output lost to it alone.
    EXPECT_EQ(last_run("norun").at("state"), "never_ran");
}

TEST_F(Record, AFullRecordFolderKeepsThePreviousRecord)
{
    const int index = job("full", "cat " + device::temp("text") + "; exit $(cat " + device::temp("status") + ")");
    // The recorder would otherwise create the folder on its first run, but the small file system
    // needs it now as a place to be mounted on.
    ASSERT_EQ(mkdir(crondctl::RECORD_DIR, 0700), 0);
    ASSERT_EQ(device::run({"mount", "-t", "tmpfs", "-o", "size=16k,mode=0700", "full", crondctl::RECORD_DIR}), 0);
    device::write(device::temp("text"), "first\n");
    device::write(device::temp("status"), "0");
    // This run must succeed while there is still room, as its record is the one that has to
    // survive.
    ASSERT_EQ(cron_runs("full", index).status, 0);
    // Fill what is left.
    device::run({"/bin/sh", "-c", std::string("cat /dev/zero > ") + crondctl::RECORD_DIR + "/fill 2>/dev/null"});
    // The folder is full by now, and the longer output makes the new record larger than the old
    // one, so it can't fit in the old one's space.
    device::write(device::temp("text"), std::string(3000, 'x') + "\n");
    device::write(device::temp("status"), "6");
    const device::Result r = cron_runs("full", index);
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.out, std::string(3000, 'x') + "\n");
    const Json last = last_run("full");
    // The old state and output together show that neither the start nor the end of the second run
    // touched the record. A recorder that wrote over the file in place would have damaged it.
    EXPECT_EQ(last.at("state"), "ok") << "the record before the full folder, whole";
    EXPECT_EQ(last.at("output"), "first\n");
}

// A record lock that stays taken (a recorder stopped while it replaced
// the record) costs the job a second, not its run.
TEST_F(Record, ARecordLockThatStaysTakenCostsTheJobASecond)
{
    const std::string command = "echo done; exit 2";
    job("stuck", command);
    // The first run creates the lock file, which the open below expects to exist, as it has no
    // O_CREAT.
    ASSERT_EQ(cron_runs("stuck", 1).status, 2);
    const int fd = open((crondctl::record_path(crondctl::record_key("stuck", command)) + ".lock").c_str(),
                        O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The lock belongs to this open file, so the recorder, which opens the file for itself, has to
    // wait for it although the test does nothing else with the record.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    const device::Result r = cron_runs("stuck", 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(fd);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "done\n");
    // A wide margin over the expected delay, to allow for slow machines; a recorder that waited
    // for the lock without end would not return at all.
    EXPECT_LT(seconds, 6);
    // Only the first run is there: the second went unrecorded, since writing without the lock
    // could lose another recorder's result.
    EXPECT_EQ(record_file("stuck", command)->runs.size(), 1u);
}

// Started with its standard output closed, the job gets /dev/null there,
// never a pipe of the recorder's.
TEST_F(Record, ClosedStandardDescriptorsOfTheRecorder)
{
    const int index = job("closed", "echo to-out; echo to-err >&2; exit 3");
    // The shell closes both descriptors before it starts the recorder. New files get the lowest
    // free numbers, so without care the recorder's own pipes would land on 1 and 2.
    const device::Result r = cron_runs("closed", index, "exec >&- 2>&-; ");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(last_run("closed").at("output"), "to-out\nto-err\n");
}

// A process the job leaves behind holding its output: the recorder ends
// with the job, and the late output still reaches crond.
TEST_F(Record, ABackgroundProcessOfTheJobKeepsItsOutput)
{
    const std::string out = device::temp("out");
    // The subshell inherits the job's standard output and keeps it open for a second after the job
    // itself has ended.
    const int index = job("bg", "echo now; (sleep 1; echo later) &");
    const auto start = std::chrono::steady_clock::now();
    // The output goes to a file, so it can still be read after the recorder has returned.
    EXPECT_EQ(cron_runs("bg", index, "exec > " + out + "; ").status, 0);
    // Less than the second that the background process sleeps, so the recorder can't have waited
    // for its output to be closed. That is also why the record has only "now".
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.9);
    EXPECT_EQ(last_run("bg").at("output"), "now\n");
    // Looks again up to 100 times, 50 ms apart, so at most about 5 seconds pass before the check
    // below decides.
    for (int i = 0; i < 100 && device::read(out) != "now\nlater\n"; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(device::read(out), "now\nlater\n");
    EXPECT_TRUE(last_run("bg").at("running").empty()) << "the relay left behind holds no run lock";
}

// The record's text: whole or refused, never half read.
TEST(RecordFile, EveryCutOfARecordIsRefusedAndAWholeOneReadsBack)
{
    crondctl::Record r;
    // The texts are chosen to look like parts of a record: a space in the module, a quote and a
    // line break in the command, and lines such as "end" and "run 1" in the output. A parser that
    // went by such words and not by lengths or escapes would stop too early.
    r.module = "m o";
    r.command = "echo 'end\n' run 1 2 3";
    r.no_overlap = true;
    r.running.push_back({42, 1700000000123456789, "5ad5bd35-0d2e-4b43-8e3e-3a6c0e7e1c0e"});
    r.skips = 2;
    r.last_skip_ns = 1700000060000000000;
    // The output is 10 bytes: a line end, "end", a line end and "run 1". The three runs cover the
    // three ways one can end.
    r.runs.push_back({1700000000000000000, 1500000000, crondctl::RunEnd::exited, 3, 10, "\nend\nrun 1"});
    r.runs.push_back({1699999000000000000, 7, crondctl::RunEnd::killed, 9, 0, ""});
    r.runs.push_back({1699998000000000000, 0, crondctl::RunEnd::lost, 0, 0, ""});
    const std::string text = crondctl::serialize(r);
    const std::optional<crondctl::Record> back = crondctl::parse_record(text);
    ASSERT_TRUE(back);
    // Comparing the text written a second time covers all that serialize writes, without a
    // comparison for Record.
    EXPECT_EQ(crondctl::serialize(*back), text);
    // Starts with the empty text and ends one byte short of the whole, so even a missing last byte
    // has to be noticed.
    for (size_t n = 0; n < text.size(); n++)
        EXPECT_FALSE(crondctl::parse_record(text.substr(0, n))) << n;
    EXPECT_FALSE(crondctl::parse_record(text + "x"));
}

TEST(RecordedLine, ReadsBackOnlyWhatItWrites)
{
    for (const std::string &command : {std::string("a"), std::string("it's"), std::string("''"),
                                       std::string(" lead"), std::string("a\\b'c'\\'")}) {
        SCOPED_TRACE(command);
        // The module has a quote as well, since it is quoted in the line just as the command is.
        const crondctl::RecordedJob job{"/usr/bin/crondctl", "m'x", command, true};
        const std::optional<crondctl::RecordedJob> back = crondctl::read_recorded_line(crondctl::recorded_line(job));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->module, job.module);
        EXPECT_EQ(back->command, job.command);
        EXPECT_TRUE(back->no_overlap);
    }
    // Apart from the first, these are near misses: no path, more shell text after the call, no
    // "--", double quotes, an open quote, another program's name, a word without quotes. Accepting
    // one would show a command that isn't what the shell runs.
    for (const char *other : {"/usr/bin/backup --full", "crondctl record --as m -- 'x'",
                              "/usr/bin/crondctl record --as m -- 'x' ; rm -rf /", "/usr/bin/crondctl record --as m 'x'",
                              "/usr/bin/crondctl record --as m -- \"x\"", "/usr/bin/crondctl record --as m -- 'x",
                              "/usr/bin/crondctlx record --as m -- 'x'", "/usr/bin/crondctl record --as m -- $x"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(crondctl::read_recorded_line(other));
    }
}

} // namespace
