// SPDX-License-Identifier: MIT
// The command a recorded job stores: a call of crondctl's recorder with
// the job's own command after it, as one line the crontab writer writes
// whole and the shell hands back byte for byte.
#ifndef CRONDCTL_RECORDED_LINE_H
#define CRONDCTL_RECORDED_LINE_H

#include <optional>
#include <string>

namespace crondctl {

// What a recorded job's stored command says.
struct RecordedJob {
    std::string recorder; // the program the line calls
    std::string module;   // the record is the module's
    std::string command;  // what the recorder hands to /bin/sh -c
    bool no_overlap = false;
};

// TEXT as one word of the shell: as it is when it holds only bytes the
// shell takes literally, else in single quotes ("'" as '\'').
std::string shell_word(const std::string &text);

// The stored command of JOB:
//   RECORDER record [--no-overlap] --as MODULE -- 'COMMAND'
// Every word of COMMAND that holds no "'" stays in it as it is, so that a
// removal by pattern still finds the job by the command's words.
std::string recorded_line(const RecordedJob &job);

// JOB when STORED is a line that recorded_line writes, nullopt for any
// other command.
std::optional<RecordedJob> read_recorded_line(const std::string &stored);

// The recorder a new recorded job calls: $CRONDCTL_RECORDER when set (a
// wrapper, for a crondctl that runs under an emulator), else this very
// crondctl, by its absolute path.
std::string recorder_path();

} // namespace crondctl

#endif
