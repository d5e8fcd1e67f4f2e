// SPDX-License-Identifier: MIT
// The writer's short ways against the general rules they sit in front of:
// the field writer's short way for "*" and plain numbers against the whole
// grammar, the field text rule's and the command rule's first branches
// (with the length a read gave) against the rules without them.  Every
// text must come out as the general rule judges and writes it: the texts
// next to the short ways' bounds, and the fuzzer's seed corpora.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "days.h"
#include "fields.h"
#include "line_rules.h"

namespace {

using crond::FieldForm;
using crond::TimeField;

constexpr const char *NAMES[crond::TIME_FIELDS] = {"minute", "hour", "day", "month", "weekday"};

// "*", every number of one to three digits with its leading zeros, and
// texts next to those that are no plain field.
std::vector<std::string> texts()
{
    std::vector<std::string> out = {"*", "**", "*0", "0*", "*/1", "1000", "0000", "0060", "-1", "+1", "1-1", "1,1",
                                    "a", "1a", "", "jan", "sun", "7", "07", "007", "0007", "1-7", "*/2", "5-7"};
    for (int v = 0; v <= 999; v++) {
        const std::string d = std::to_string(v);
        out.push_back(d);
        if (v < 100)
            out.push_back("0" + d);
        if (v < 10)
            out.push_back("00" + d);
    }
    return out;
}

// The files of one of the fuzzer's seed corpora, whole.
std::vector<std::string> corpus(const std::string &name)
{
    std::vector<std::string> files;
    const std::string dir = std::string(FUZZ_CORPUS) + "/" + name;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return files;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    closedir(d);
    return files;
}

// libFuzzer's FuzzedDataProvider::ConsumeRandomLengthString, as the fields
// fuzzer takes each field from its input: a backslash escapes a backslash
// and any other byte after one ends the text.
std::string take_text(const std::string &data, size_t &at, size_t max)
{
    std::string s;
    for (size_t i = 0; i < max && at < data.size(); i++) {
        char c = data[at++];
        if (c == '\\' && at < data.size()) {
            c = data[at++];
            if (c != '\\')
                break;
        }
        s += c;
    }
    return s;
}

// The fields fuzzer's seeds decoded as it decodes them: five fields each.
std::vector<std::vector<std::string>> corpus_lines()
{
    std::vector<std::vector<std::string>> lines;
    for (const std::string &data : corpus("fields")) {
        size_t at = 0;
        std::vector<std::string> line;
        for (int f = 0; f < crond::TIME_FIELDS; f++)
            line.push_back(take_text(data, at, 8));
        lines.push_back(line);
    }
    return lines;
}

// Every text of every corpus, and each piece of it between NUL bytes.
std::vector<std::string> corpus_texts()
{
    std::vector<std::string> out;
    for (const char *name : {"fields", "lib_ops", "db_ops", "load"}) {
        for (const std::string &data : corpus(name)) {
            out.push_back(data);
            size_t from = 0;
            for (size_t nul; (nul = data.find('\0', from)) != std::string::npos; from = nul + 1)
                out.push_back(data.substr(from, nul - from));
            out.push_back(data.substr(from));
        }
    }
    return out;
}

void expect_same_form(TimeField field, const std::string &text, const std::string &what)
{
    char fast_out[crond::WRITTEN_FIELD_BYTES] = "unset";
    const FieldForm fast = crond::write_field(field, text.c_str(), fast_out);
    char general_out[crond::WRITTEN_FIELD_BYTES] = "other";
    const FieldForm general = crond::write_field_by_grammar(field, text.c_str(), general_out);
    EXPECT_STREQ(fast.meaning.why, general.meaning.why) << what;
    EXPECT_EQ(fast.meaning.values, general.meaning.values) << what;
    EXPECT_EQ(fast.meaning.star, general.meaning.star) << what;
    if (general.meaning.why)
        return;
    EXPECT_EQ(fast.plain_star, general.plain_star) << what;
    EXPECT_STREQ(fast_out, general_out) << what;
    EXPECT_EQ(fast.length, general.length) << what;
    EXPECT_EQ(fast.length, std::strlen(fast_out)) << what;
    // What the field means is what the parser makes of it.
    const crond::FieldMeaning parsed = crond::parse_field(field, text.c_str());
    EXPECT_EQ(fast.meaning.values, parsed.values) << what;
    EXPECT_EQ(fast.meaning.star, parsed.star) << what;
}

TEST(PlainFields, TheWriterWritesEachFieldAsTheGrammar)
{
    std::vector<std::string> all = texts();
    for (const auto &line : corpus_lines())
        all.insert(all.end(), line.begin(), line.end());
    for (int f = 0; f < crond::TIME_FIELDS; f++)
        for (const std::string &text : all)
            expect_same_form(static_cast<TimeField>(f), text, std::string(NAMES[f]) + " '" + text + "'");
}

// The five fields as the general rules write them: each by the grammar,
// then the day pair judged.
std::string by_grammar(const std::vector<std::string> &line)
{
    FieldForm form[crond::TIME_FIELDS];
    std::string written;
    for (int f = 0; f < crond::TIME_FIELDS; f++) {
        char out[crond::WRITTEN_FIELD_BYTES];
        form[f] = crond::write_field_by_grammar(static_cast<TimeField>(f), line[f].c_str(), out);
        if (form[f].meaning.why)
            return std::string("refused: ") + NAMES[f] + " " + form[f].meaning.why;
        written += (f ? " " : "") + std::string(out, form[f].length);
    }
    const crond::FieldMeaning &day = form[2].meaning, &weekday = form[4].meaning;
    const bool weekday_used = (weekday.values & crond::EVERY_VALUE[4]) != crond::EVERY_VALUE[4];
    if (const char *why = crond::day_pair_fault(day, !form[2].plain_star, weekday, weekday_used))
        return std::string("refused: day ") + why;
    return written;
}

std::string as_the_writer_writes(const std::vector<std::string> &line)
{
    const char *const in[crond::TIME_FIELDS] = {line[0].c_str(), line[1].c_str(), line[2].c_str(), line[3].c_str(),
                                                line[4].c_str()};
    char out[crond::TIME_FIELDS][crond::WRITTEN_FIELD_BYTES];
    uint8_t lengths[crond::TIME_FIELDS];
    int field = 99;
    if (const char *why = crond::write_time_fields(in, out, field, lengths))
        return std::string("refused: ") + (field >= 0 && field < crond::TIME_FIELDS ? NAMES[field] : "?") + " " + why;
    std::string written;
    for (int f = 0; f < crond::TIME_FIELDS; f++) {
        EXPECT_EQ(lengths[f], std::strlen(out[f]));
        written += (f ? " " : "") + std::string(out[f], lengths[f]);
    }
    return written;
}

// The lines of the fuzzer's corpus, and lines of plain fields beside the
// day fields that the daemons combine differently.
TEST(PlainFields, TheWriterWritesEachLineAsTheGeneralRules)
{
    std::vector<std::vector<std::string>> lines = corpus_lines();
    ASSERT_FALSE(lines.empty()) << "no seeds in " << FUZZ_CORPUS;
    for (const char *day : {"*", "1", "31", "*/2", "1,*", "007"})
        for (const char *weekday : {"*", "0", "7", "1-5", "0-6", "*/1", "007"})
            lines.push_back({"5", "23", day, "12", weekday});
    for (const auto &line : lines) {
        std::string what;
        for (const std::string &f : line)
            what += "'" + f + "' ";
        EXPECT_EQ(as_the_writer_writes(line), by_grammar(line)) << what;
    }
    // Weekday 7 is written 0: busybox knows only 0 for Sunday.
    EXPECT_EQ(as_the_writer_writes({"5", "23", "*", "*", "7"}), "5 23 * * 0");
    EXPECT_EQ(as_the_writer_writes({"05", "007", "31", "12", "0"}), "05 007 31 12 0");
}

// The first branch of the field text rule, for the length a read gave,
// against the rule without it.
TEST(PlainFields, TheFieldTextRuleWithItsLengthJudgesAsWithout)
{
    std::vector<std::string> all = texts();
    for (const std::string &t : corpus_texts())
        all.push_back(t);
    for (const char *t : {"1 ", "\t", "#", "=", "*#", "1=", "12345678", "1234567", "\x7f", "1\x7f", "*\n"})
        all.push_back(t);
    for (const std::string &t : all) {
        const std::string text = t.substr(0, t.find('\0'));
        EXPECT_STREQ(crond::field_text_fault(text.c_str(), text.size()), crond::field_text_fault(text.c_str()))
            << "'" << text << "'";
    }
}

// The command rule's eight bytes at a time against the rule byte by byte:
// each byte value at each place of commands of 1 to 17 bytes and at the
// longest; the corpora's texts.
TEST(PlainFields, TheCommandRuleWithItsLengthJudgesAsWithout)
{
    std::vector<std::string> commands;
    for (size_t n : {1, 2, 7, 8, 9, 15, 16, 17, 254, 255, 256}) {
        std::vector<size_t> places;
        for (size_t at = 0; at < n && at < 17; at++)
            places.push_back(at);
        for (size_t at = n < 19 ? n : n - 2; at < n; at++)
            places.push_back(at);
        for (size_t at : places) {
            for (int c = 1; c < 256; c++) {
                std::string s(n, 'a');
                s[at] = static_cast<char>(c);
                commands.push_back(s);
            }
        }
    }
    for (const std::string &t : corpus_texts())
        commands.push_back(t.substr(0, t.find('\0')));
    for (const std::string &c : commands)
        EXPECT_STREQ(crond::command_run_fault(c.c_str(), c.size()), crond::command_run_fault(c.c_str()))
            << "'" << c << "' of " << c.size() << " bytes";
}

// A read that gave more bytes than the text holds (a NUL byte in it): no
// command, though the bytes before the NUL would be one.
TEST(PlainFields, ACommandShorterThanItsReadIsNoCommand)
{
    const char command[] = "/usr/bin/backup\0--full";
    EXPECT_EQ(crond::command_run_fault(command), nullptr);
    EXPECT_NE(crond::command_run_fault(command, sizeof command - 1), nullptr);
    EXPECT_NE(crond::command_run_fault("ab\0c", 4), nullptr);
}

} // namespace
