// SPDX-License-Identifier: MIT
// The command a recorded job stores, written and read back.
#include "recorded_line.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "cli.h"

namespace crondctl {
namespace {

// Bytes that the shell takes literally anywhere in a word: no quoting,
// expansion, pattern, assignment ("=") or tilde ("~") is made of them.
bool literal(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("_./-+,:@%", c);
}

// The words of LINE as the shell splits and unquotes them, for lines made
// of literal bytes, single quotes and backslashes only; nullopt for any
// line that needs more of the shell to be read.
std::optional<std::vector<std::string>> words_of(const std::string &line)
{
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (size_t i = 0; i < line.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == ' ' || c == '\t') {
            if (in_word)
                words.push_back(std::move(word));
            word.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\'') {
            const size_t end = line.find('\'', i + 1);
            if (end == std::string::npos)
                return std::nullopt;
            word.append(line, i + 1, end - i - 1);
            i = end;
        } else if (c == '\\') {
            if (i + 1 == line.size())
                return std::nullopt;
            word += line[++i];
        } else if (literal(c)) {
            word += static_cast<char>(c);
        } else {
            return std::nullopt;
        }
    }
    if (in_word)
        words.push_back(std::move(word));
    return words;
}

constexpr char RECORD_WORD[] = "record";
constexpr char NO_OVERLAP[] = "--no-overlap";
constexpr char AS[] = "--as";

} // namespace

std::string shell_word(const std::string &text)
{
    bool plain = !text.empty();
    for (unsigned char c : text)
        plain = plain && literal(c);
    if (plain)
        return text;
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string recorded_line(const RecordedJob &job)
{
    std::string line = shell_word(job.recorder) + " " + RECORD_WORD + " ";
    if (job.no_overlap)
        line += std::string(NO_OVERLAP) + " ";
    // The command always in quotes: it is one word for the recorder.
    const std::string command = shell_word(job.command);
    return line + AS + " " + shell_word(job.module) + " -- " + (command[0] == '\'' ? command : "'" + command + "'");
}

std::optional<RecordedJob> read_recorded_line(const std::string &stored)
{
    const std::optional<std::vector<std::string>> words = words_of(stored);
    if (!words || words->size() < 6)
        return std::nullopt;
    const std::vector<std::string> &w = *words;
    const std::string &program = w[0];
    const size_t slash = program.rfind('/');
    if (program[0] != '/' || program.compare(slash + 1, std::string::npos, "crondctl") != 0 || w[1] != RECORD_WORD)
        return std::nullopt;
    RecordedJob job;
    size_t at = 2;
    if (w[at] == NO_OVERLAP) {
        job.no_overlap = true;
        at++;
    }
    if (w.size() != at + 4 || w[at] != AS || w[at + 2] != "--")
        return std::nullopt;
    job.recorder = program;
    job.module = w[at + 1];
    job.command = w[at + 3];
    return job;
}

std::string recorder_path()
{
    if (const char *given = std::getenv("CRONDCTL_RECORDER"); given && *given) {
        const std::string path = given;
        // A line is known as recorded by the name of the program it calls.
        if (path[0] != '/' || path.size() < 9 || path.compare(path.size() - 9, 9, "/crondctl") != 0)
            throw Failure("CRONDCTL_RECORDER must be an absolute path to a program named crondctl, not '" + path +
                          "'");
        return path;
    }
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path)
        throw Failure("cannot find crondctl's own path, which a recorded job calls");
    return std::string(path, static_cast<size_t>(n));
}

} // namespace crondctl
