// SPDX-License-Identifier: MIT
// The field writer's short way for "*" and plain numbers against its
// general writer: every text the short way takes must come out as the
// general writer judges and writes it, and the texts it leaves must reach
// the general writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields.h"

namespace {

using crond::FieldForm;
using crond::TimeField;

struct Field {
    TimeField field;
    const char *name;
    int lo, hi;
};

constexpr Field FIELDS[] = {
    {TimeField::minute, "minute", 0, 59}, {TimeField::hour, "hour", 0, 23},       {TimeField::day, "day", 1, 31},
    {TimeField::month, "month", 1, 12},   {TimeField::weekday, "weekday", 0, 7},
};

// "*", every number of one to three digits with its leading zeros, and
// texts next to those that are no plain field.
std::vector<std::string> texts()
{
    std::vector<std::string> out = {"*", "**", "*0", "0*", "*/1", "1000", "0000", "0060", "-1", "+1", "1-1", "1,1",
                                    "a", "1a", "", "jan", "sun"};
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

TEST(PlainFields, TheShortWayWritesEachFieldAsTheGeneralWriter)
{
    for (const Field &f : FIELDS) {
        for (const std::string &text : texts()) {
            const std::string what = std::string(f.name) + " '" + text + "'";
            char fast_out[crond::WRITTEN_FIELD_BYTES] = "unset";
            FieldForm fast;
            fast.meaning.why = "unset";
            if (!crond::write_plain_field(f.field, text.c_str(), fast_out, fast))
                continue;
            char general_out[crond::WRITTEN_FIELD_BYTES] = "";
            const FieldForm general = crond::write_field(f.field, text.c_str(), general_out);
            ASSERT_EQ(general.meaning.why, nullptr) << what << ": the short way takes a field the grammar refuses";
            EXPECT_EQ(fast.meaning.why, nullptr) << what;
            EXPECT_EQ(fast.meaning.values, general.meaning.values) << what;
            EXPECT_EQ(fast.meaning.star, general.meaning.star) << what;
            EXPECT_EQ(fast.plain_star, general.plain_star) << what;
            EXPECT_STREQ(fast_out, general_out) << what;
            EXPECT_EQ(fast.length, general.length) << what;
            EXPECT_EQ(fast.length, std::string(fast_out).size()) << what;
            // What the field means is what the parser makes of it.
            const crond::FieldMeaning parsed = crond::parse_field(f.field, text.c_str());
            EXPECT_EQ(fast.meaning.values, parsed.values) << what;
            EXPECT_EQ(fast.meaning.star, parsed.star) << what;
        }
    }
}

// The short way takes exactly "*" and the numbers of one to three digits
// within the field's range: anything else, the general writer judges,
// with its reasons.
TEST(PlainFields, TheShortWayTakesOnlyStarsAndNumbersInRange)
{
    for (const Field &f : FIELDS) {
        for (const std::string &text : texts()) {
            bool plain = text == "*";
            if (!text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos) {
                const int v = std::stoi(text);
                plain = v >= f.lo && v <= f.hi;
            }
            char out[crond::WRITTEN_FIELD_BYTES];
            FieldForm form;
            EXPECT_EQ(crond::write_plain_field(f.field, text.c_str(), out, form), plain)
                << f.name << " '" << text << "'";
        }
    }
}

// A whole line of plain fields comes out as the fields one by one; a
// weekday 7 is written 0, as busybox knows only 0 for Sunday.
TEST(PlainFields, ALineOfPlainFieldsGivesEachWrittenLength)
{
    const struct {
        const char *in[crond::TIME_FIELDS];
        const char *written;
    } cases[] = {
        {{"5", "23", "*", "*", "7"}, "5 23 * * 0"},
        {{"05", "007", "31", "12", "0"}, "05 007 31 12 0"},
        {{"*", "*", "*", "*", "*"}, "* * * * *"},
    };
    for (const auto &c : cases) {
        char out[crond::TIME_FIELDS][crond::WRITTEN_FIELD_BYTES];
        uint8_t lengths[crond::TIME_FIELDS];
        int field = 99;
        ASSERT_EQ(crond::write_time_fields(c.in, out, field, lengths), nullptr) << c.written;
        EXPECT_EQ(field, -1);
        std::string line;
        for (int f = 0; f < crond::TIME_FIELDS; f++) {
            EXPECT_EQ(lengths[f], std::string(out[f]).size()) << c.written << ", field " << f;
            line += (f ? " " : "") + std::string(out[f], lengths[f]);
        }
        EXPECT_EQ(line, c.written);
    }
}

} // namespace
