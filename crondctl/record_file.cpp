// SPDX-License-Identifier: MIT
// The record of a recorded job: its text, and reading it back.
#include "record_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace crondctl {
namespace {

// Turns a Record into text and back, and sorts out which of its runs are still alive. serialize
// writes the fields in one fixed order and parse_record demands exactly that order, so a change to
// one needs the same change in the other. read_record goes from module and command through
// record_key and record_path to the file, then through parse_record. settle takes the results of
// run_lock_holders and boot_id as arguments and changes the Record in memory; writing it back is
// left to the caller.
constexpr char MAGIC[] = "crondctl-record 1";
// Indexed by the numeric value of RunEnd, so the words must stay in the enum's order. The search
// in parse_record counts to 4 and must grow with this list.
constexpr const char *END_WORDS[] = {"exited", "killed", "lost", "interrupted"};

// The length in front lets the bytes hold spaces and newlines without any escaping: key "module"
// with "net" gives "module 3:net" and a newline.
void blob(std::string &out, const char *key, const std::string &bytes)
{
    out += key;
    out += ' ';
    out += std::to_string(bytes.size());
    out += ':';
    out += bytes;
    out += '\n';
}

// Reads the record's text from the front: words, numbers and counted
// bytes, each checked.
class Reader {
public:
    explicit Reader(std::string_view text) : rest_(text) {}

    // Leaves the space or newline after the word for the caller to consume. An empty word fails,
    // and so does text that runs out before a delimiter.
    bool word(std::string_view &w)
    {
        const size_t end = rest_.find_first_of(" \n");
        if (end == 0 || end == std::string_view::npos)
            return false;
        w = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return true;
    }
    bool literal(std::string_view expected)
    {
        if (rest_.substr(0, expected.size()) != expected)
            return false;
        rest_.remove_prefix(expected.size());
        return true;
    }
    bool space() { return literal(" "); }
    bool line_end() { return literal("\n"); }
    // from_chars skips no leading blanks and takes no plus sign; a value too large for T fails as
    // well, and then nothing is consumed.
    template <typename T> bool number(T &v)
    {
        const auto [end, ec] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), v);
        if (ec != std::errc() || end == rest_.data())
            return false;
        rest_.remove_prefix(static_cast<size_t>(end - rest_.data()));
        return true;
    }
    // The length is compared with what is left after the colon, because substr would silently
    // shorten the bytes of a truncated record.
    bool counted(std::string &bytes)
    {
        size_t n;
        if (!number(n) || !literal(":") || n > rest_.size())
            return false;
        bytes.assign(rest_.substr(0, n));
        rest_.remove_prefix(n);
        return true;
    }
    bool at_end() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

} // namespace

std::string record_key(const std::string &module, const std::string &command)
{
    // FNV-1a, 64 bits: a file name of fixed length for any job.
    uint64_t h = 14695981039346656037ull;
    auto mix = [&](const std::string &s) {
        for (unsigned char c : s)
            h = (h ^ c) * 1099511628211ull;
    };
    mix(module);
    // A zero byte between the two strings: without this step "ab" with "c" and "a" with "bc" would
    // be the same input and share a key.
    h = (h ^ 0) * 1099511628211ull;
    mix(command);
    char key[17];
    // Fills the digits from the last to the first, taking the low four bits each time, so leading
    // zeros are kept and the key always has 16 digits.
    for (int i = 15; i >= 0; i--, h >>= 4)
        key[i] = "0123456789abcdef"[h & 15];
    key[16] = '\0';
    return key;
}

std::string record_path(const std::string &key)
{
    return std::string(RECORD_DIR) + "/" + key;
}

std::string serialize(const Record &r)
{
    std::string out = std::string(MAGIC) + "\n";
    blob(out, "module", r.module);
    blob(out, "command", r.command);
    out += "no-overlap " + std::to_string(r.no_overlap ? 1 : 0) + "\n";
    // An empty boot id is written as "-", since Reader::word refuses an empty word; parse_record
    // turns it back.
    for (const RunUnderWay &u : r.running)
        out += "running " + std::to_string(u.pid) + " " + std::to_string(u.start_ns) + " " +
               (u.boot.empty() ? "-" : u.boot) + "\n";
    out += "skipped " + std::to_string(r.skips) + " " + std::to_string(r.last_skip_ns) + "\n";
    for (const RunResult &run : r.runs) {
        out += "run " + std::to_string(run.start_ns) + " " + std::to_string(run.duration_ns) + " " +
               END_WORDS[static_cast<int>(run.end)] + " " + std::to_string(run.value) + " " +
               std::to_string(run.output_bytes) + " ";
        // The tail has its own length beside output_bytes: a run that wrote 10000 bytes and kept
        // 4096 has "10000 4096:" before the tail.
        out += std::to_string(run.output.size()) + ":" + run.output + "\n";
    }
    // Marks the text as whole. Without it a record cut off after a complete run line would pass
    // for one with fewer runs.
    out += "end\n";
    return out;
}

std::optional<Record> parse_record(const std::string &bytes)
{
    Reader in(bytes);
    Record r;
    int no_overlap;
    if (!in.literal(MAGIC) || !in.line_end() || !in.literal("module ") || !in.counted(r.module) || !in.line_end() ||
        !in.literal("command ") || !in.counted(r.command) || !in.line_end() || !in.literal("no-overlap ") ||
        !in.number(no_overlap) || no_overlap < 0 || no_overlap > 1 || !in.line_end())
        return std::nullopt;
    r.no_overlap = no_overlap == 1;
    // A failed literal consumes nothing, so the loop stops at the first other line with that line
    // still unread.
    while (in.literal("running ")) {
        RunUnderWay u;
        std::string_view boot;
        if (!in.number(u.pid) || !in.space() || !in.number(u.start_ns) || !in.space() || !in.word(boot) ||
            !in.line_end())
            return std::nullopt;
        if (boot != "-")
            u.boot = boot;
        r.running.push_back(std::move(u));
    }
    if (!in.literal("skipped ") || !in.number(r.skips) || !in.space() || !in.number(r.last_skip_ns) || !in.line_end())
        return std::nullopt;
    while (in.literal("run ")) {
        RunResult run;
        std::string_view end;
        if (!in.number(run.start_ns) || !in.space() || !in.number(run.duration_ns) || !in.space() || !in.word(end) ||
            !in.space() || !in.number(run.value) || !in.space() || !in.number(run.output_bytes) || !in.space() ||
            !in.counted(run.output) || !in.line_end())
            return std::nullopt;
        bool known = false;
        for (int e = 0; e < 4; e++)
            if (end == END_WORDS[e]) {
                run.end = static_cast<RunEnd>(e);
                known = true;
            }
        // One unknown end word rejects the whole record, not just its run.
        if (!known)
            return std::nullopt;
        r.runs.push_back(std::move(run));
    }
    if (!in.literal("end\n") || !in.at_end())
        return std::nullopt;
    return r;
}

std::optional<Record> read_record(const std::string &module, const std::string &command)
{
    // A file that cannot be opened and one that does not parse both end as nullopt, so the caller
    // cannot tell them apart.
    std::ifstream in(record_path(record_key(module, command)), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::optional<Record> r = parse_record(text.str());
    // Another job's whose key is the same: none of this one's.
    if (r && (r->module != module || r->command != command))
        return std::nullopt;
    return r;
}

std::vector<long> run_lock_holders(const std::string &key)
{
    std::vector<long> pids;
    struct stat st;
    // Without the file there is no inode to look for, so the answer is no holders, the same as for
    // a lock nobody holds.
    if (stat((record_path(key) + ".run").c_str(), &st) != 0)
        return pids;
    char id[64];
    // Builds the file's name as /proc/locks prints it, the device in hex and the inode in decimal:
    // major 0, minor 26, inode 10 gives "00:1a:10".
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    // "1: FLOCK  ADVISORY  READ  4600 00:1a:10 0 EOF"; a waiter's line has
    // "->" after the number.
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream f(line);
        std::string number, kind, mode, access, device;
        long pid;
        // The kind is tested before the other fields are read, because "->" shifts them by one in
        // a waiter's line. Shared and exclusive locks both count.
        if (f >> number >> kind && kind != "->" && kind == "FLOCK" && f >> mode >> access >> pid >> device &&
            device == id)
            pids.push_back(pid);
    }
    return pids;
}

// HOLDERS should be no older than R: a run that began after they were listed is missing from them
// and would be filed as lost.
void settle(Record &r, const std::vector<long> &holders, const std::string &boot)
{
    std::vector<RunUnderWay> still;
    for (RunUnderWay &u : r.running) {
        // A pid means something only within one boot, as numbers are reused after a restart. Two
        // empty ids compare as the same boot.
        const bool same_boot = u.boot == boot;
        if (same_boot && std::find(holders.begin(), holders.end(), u.pid) != holders.end()) {
            still.push_back(std::move(u));
            continue;
        }
        // Duration, value and output keep their zero defaults, since nobody was left to report
        // them.
        RunResult gone;
        gone.start_ns = u.start_ns;
        gone.end = same_boot ? RunEnd::lost : RunEnd::interrupted;
        r.runs.push_back(std::move(gone));
    }
    r.running = std::move(still);
    // Sorting has to come before the cut, because settled runs were appended at the end whatever
    // their age. With six runs, the one with the smallest start_ns is then dropped.
    std::stable_sort(r.runs.begin(), r.runs.end(),
                     [](const RunResult &a, const RunResult &b) { return a.start_ns > b.start_ns; });
    if (r.runs.size() > RECORD_RUNS)
        r.runs.resize(RECORD_RUNS);
}

std::string boot_id()
{
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    // Reading with >> stops at the newline, which keeps the id a single word, as the "running"
    // line needs. If the file cannot be read, the id stays empty.
    std::string id;
    in >> id;
    return id;
}

std::string signal_name(int signal)
{
    // sigabbrev_np gives the name without its prefix, "KILL" for 9, and null for a number it does
    // not know.
    if (const char *name = sigabbrev_np(signal))
        return std::string("SIG") + name;
    return "signal " + std::to_string(signal);
}

} // namespace crondctl
