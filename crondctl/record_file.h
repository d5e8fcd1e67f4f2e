// SPDX-License-Identifier: MIT
// A recorded job's record: its last runs with their output tails, the runs
// under way and the runs skipped, in a small file under /run (tmpfs, so
// no flash wear), replaced whole by each change.
#ifndef CRONDCTL_RECORD_FILE_H
#define CRONDCTL_RECORD_FILE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace crondctl {

// The folder of the records.  Per job, named by a hash of its module and
// command: KEY (the record), KEY.run (locked by each run while it runs),
// KEY.lock (held while the record is replaced) and .KEY.new (the next
// record, before its rename).
inline constexpr char RECORD_DIR[] = "/run/crondctl";
inline constexpr size_t OUTPUT_TAIL_BYTES = 4096; // of each run's output
inline constexpr size_t RECORD_RUNS = 5;          // runs kept, newest first

enum class RunEnd {
    exited,      // with a status
    killed,      // by a signal
    lost,        // the recorder ended before it could tell (killed itself)
    interrupted, // the device restarted during the run
};

struct RunResult {
    int64_t start_ns = 0; // wall clock, since 1970
    int64_t duration_ns = 0;
    RunEnd end = RunEnd::exited;
    int value = 0; // the status, or the signal
    uint64_t output_bytes = 0;
    std::string output; // the last OUTPUT_TAIL_BYTES of it
};

struct RunUnderWay {
    long pid = 0; // the recorder's
    int64_t start_ns = 0;
    std::string boot; // the kernel's boot id at its start
};

struct Record {
    std::string module, command;
    bool no_overlap = false;
    std::vector<RunUnderWay> running;
    unsigned skips = 0; // since the last run started
    int64_t last_skip_ns = 0;
    std::vector<RunResult> runs; // newest first
};

// The name of the record of MODULE's job that runs COMMAND: jobs of one
// module with the same command share it.
std::string record_key(const std::string &module, const std::string &command);
std::string record_path(const std::string &key);

std::string serialize(const Record &record);
// The record BYTES hold, or nullopt when they are not one whole record.
std::optional<Record> parse_record(const std::string &bytes);

// The record of MODULE's job COMMAND, or nullopt when there is none.
std::optional<Record> read_record(const std::string &module, const std::string &command);

// The processes holding the run lock of KEY: the recorders running it now.
std::vector<long> run_lock_holders(const std::string &key);

// Settles R: a run under way whose recorder is gone (not among HOLDERS,
// or of a boot other than BOOT) becomes a run without a result, cut short
// by a restart of the device or lost with its recorder; runs newest first,
// RECORD_RUNS of them.
void settle(Record &r, const std::vector<long> &holders, const std::string &boot);

// The kernel's boot id, or "" when it cannot be read.
std::string boot_id();

// "SIGKILL" for 9; "signal N" for a number without a name.
std::string signal_name(int signal);

} // namespace crondctl

#endif
