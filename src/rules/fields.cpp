// SPDX-License-Identifier: MIT
#include "fields.h"

#include <cstring>

#include "days.h"

namespace crond {
namespace {

struct FieldRule {
    int lo, hi;
    const char *names; // three letters each, for values from NAMES_FROM
    int names_from;
    const char *range_why;
    const char *step_why;
    uint64_t every; // what a plain "*" means (Sunday is 0)
};

constexpr FieldRule rule_of(TimeField field, const char *names, int names_from, const char *range_why,
                            const char *step_why)
{
    return {bounds(field).lo, bounds(field).hi, names, names_from, range_why, step_why, every_value(field)};
}

constexpr FieldRule RULES[TIME_FIELDS] = {
    rule_of(TimeField::minute, nullptr, 0, "a minute is 0-59", "a minute's step is 1-59"),
    rule_of(TimeField::hour, nullptr, 0, "an hour is 0-23", "an hour's step is 1-23"),
    rule_of(TimeField::day, nullptr, 0, "a day of month is 1-31", "a day of month's step is 1-31"),
    rule_of(TimeField::month, MONTH_ABBREVIATIONS, 1, "a month is 1-12 or jan-dec", "a month's step is 1-12"),
    rule_of(TimeField::weekday, WEEKDAY_ABBREVIATIONS, 0, "a day of week is 0-7 or sun-sat",
            "a day of week's step is 1-7"),
};

constexpr bool reasons_quote_bounds()
{
    for (const FieldRule &r : RULES)
        if (!quotes_range(r.range_why, r.lo, r.hi) || !quotes_range(r.step_why, 1, r.hi))
            return false;
    return true;
}
static_assert(reasons_quote_bounds());

constexpr char NOT_SYNTAX[] = "it is not crontab syntax";

// A field is at most 7 bytes where it is stored; anything much longer is
// no field, and is refused before any work grows with it.  Elements are
// small: the crontab writer nests the parse in every operation's stack.
constexpr size_t MAX_TEXT = 64;
constexpr int MAX_ELEMENTS = MAX_TEXT / 2 + 1;

// Left uninitialized where they are declared: only the first N elements
// are ever read, and each is set as it is parsed.
struct Element {
    uint8_t begin, end; // its text
    bool star, range, named;
    uint8_t first, last, step; // step 0: none
};

struct Parsed {
    Element elements[MAX_ELEMENTS];
    int n;
    const char *why;
};

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

bool letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The decimal digits at T + POS, at most MAX of them, as a number that
// stops growing past 1000, far beyond any field's values; POS past them.
// A field is at most MAX_TEXT bytes by the time the parser reads it.
template <size_t MAX = MAX_TEXT>
[[gnu::always_inline]] inline int read_number(const char *t, size_t &pos)
{
    int v = 0;
    for (size_t n = 0; n < MAX && digit(t[pos]); n++) {
        if (MAX <= 3 || v < 1000)
            v = v * 10 + (t[pos] - '0');
        pos++;
    }
    return v;
}

// A number or a name at T + POS, within the field's bounds.
const char *read_field_value(const FieldRule &s, const char *t, size_t &pos, int &v, bool &named)
{
    if (digit(t[pos])) {
        v = read_number(t, pos);
        return v >= s.lo && v <= s.hi ? nullptr : s.range_why;
    }
    if (!s.names || !letter(t[pos]) || !letter(t[pos + 1]) || !letter(t[pos + 2]) || letter(t[pos + 3]))
        return NOT_SYNTAX;
    for (int i = 0; s.names[3 * i]; i++) {
        const char *name = s.names + 3 * i;
        if (lower(t[pos]) == name[0] && lower(t[pos + 1]) == name[1] && lower(t[pos + 2]) == name[2]) {
            v = s.names_from + i;
            named = true;
            pos += 3;
            return nullptr;
        }
    }
    return NOT_SYNTAX;
}

const char *read_element(const FieldRule &s, const char *t, size_t &pos, Element &e)
{
    e.begin = static_cast<uint8_t>(pos);
    e.star = e.range = e.named = false;
    e.step = 0;
    int first = s.lo, last = s.hi;
    if (t[pos] == '*') {
        e.star = true;
        pos++;
    } else {
        if (const char *why = read_field_value(s, t, pos, first, e.named))
            return why;
        last = first;
        if (t[pos] == '-') {
            pos++;
            e.range = true;
            if (const char *why = read_field_value(s, t, pos, last, e.named))
                return why;
            if (last < first)
                return "a range must go upward";
        }
    }
    e.first = static_cast<uint8_t>(first);
    e.last = static_cast<uint8_t>(last);
    if (t[pos] == '/') {
        pos++;
        if (!e.star && !e.range)
            return "a step needs a range or '*'";
        if (!digit(t[pos]))
            return NOT_SYNTAX;
        const int step = read_number(t, pos);
        if (step < 1 || step > s.hi)
            return s.step_why;
        e.step = static_cast<uint8_t>(step);
    }
    e.end = static_cast<uint8_t>(pos);
    return t[pos] == ',' || t[pos] == '\0' ? nullptr : NOT_SYNTAX;
}

void parse(TimeField field, const char *text, Parsed &p)
{
    p.n = 0;
    p.why = nullptr;
    const FieldRule &s = RULES[static_cast<int>(field)];
    if (!text || !*text) {
        p.why = "it is empty";
        return;
    }
    if (strnlen(text, MAX_TEXT + 1) > MAX_TEXT) {
        p.why = NOT_SYNTAX;
        return;
    }
    size_t pos = 0;
    for (;;) {
        if (p.n == MAX_ELEMENTS) {
            p.why = NOT_SYNTAX;
            return;
        }
        if ((p.why = read_element(s, text, pos, p.elements[p.n++])))
            return;
        if (text[pos] == '\0')
            return;
        pos++; // the comma
    }
}

uint64_t values_of(const Element &e)
{
    // Every value from first to last, without a loop: the common case.
    if (e.step <= 1)
        return (~uint64_t{0} >> (63 - e.last)) & (~uint64_t{0} << e.first);
    uint64_t bits = 0;
    const int step = e.step;
    for (int v = e.first; v <= e.last; v += step)
        bits |= uint64_t{1} << v;
    return bits;
}

// Bounded text of a written field.
class Out {
public:
    explicit Out(char (&buf)[WRITTEN_FIELD_BYTES]) : buf_(buf) { buf_[0] = '\0'; }

    void text(const char *s, size_t n)
    {
        if (n_ + n >= WRITTEN_FIELD_BYTES) {
            ok_ = false;
            return;
        }
        std::memcpy(buf_ + n_, s, n);
        n_ += n;
        buf_[n_] = '\0';
    }
    void text(const char *s) { text(s, std::strlen(s)); }
    void number(int v)
    {
        char d[4];
        size_t n = 0;
        do {
            d[sizeof d - 1 - n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && n < sizeof d);
        text(d + sizeof d - n, n);
    }
    bool ok() const { return ok_; }
    size_t length() const { return n_; }

private:
    char (&buf_)[WRITTEN_FIELD_BYTES];
    size_t n_ = 0;
    bool ok_ = true;
};

// Writes element E of TEXT as busybox crond reads it alike.
void write_element(TimeField field, const char *text, const Element &e, bool alone, Out &out)
{
    // busybox starts "*" of the day of month at 0, which is no day: "*/2"
    // would run on days 2, 4, ... instead of 1, 3, ...
    if (field == TimeField::day && e.star && e.step) {
        out.text("1-31/");
        out.number(e.step);
        return;
    }
    // busybox knows only 0 for Sunday, and reads a 7 as a parse error that
    // leaves the job running every day.
    if (field == TimeField::weekday && !e.star && e.last == 7) {
        if (e.step) {
            bool first = true;
            for (int v = e.first; v <= e.last; v += e.step) {
                if (v == 7 && e.first == 0)
                    break; // Sunday is there already
                if (!first)
                    out.text(",");
                out.number(v % 7);
                first = false;
            }
        } else if (e.first == 7) {
            out.text("0");
        } else if (e.first == 0) {
            out.text("0-6");
        } else {
            out.number(e.first);
            if (e.first < 6) {
                out.text("-");
                out.number(6);
            }
            out.text(",0");
        }
        return;
    }
    // A name alone is read alike everywhere; in a list or a range, only
    // some daemons take it.
    if (e.named && !alone) {
        out.number(e.first);
        if (e.range) {
            out.text("-");
            out.number(e.last);
        }
        if (e.step) {
            out.text("/");
            out.number(e.step);
        }
        return;
    }
    out.text(text + e.begin, e.end - e.begin);
}

bool has_plain_star(const Parsed &p)
{
    for (int i = 0; i < p.n; i++)
        if (p.elements[i].star && !p.elements[i].step)
            return true;
    return false;
}

FieldMeaning meaning_of(TimeField field, const char *text, const Parsed &p)
{
    FieldMeaning m;
    m.why = p.why;
    if (p.why)
        return m;
    m.star = text[0] == '*';
    for (int i = 0; i < p.n; i++)
        m.values |= values_of(p.elements[i]);
    if (field == TimeField::weekday && (m.values >> 7) & 1)
        m.values = (m.values & ~(uint64_t{1} << 7)) | 1;
    return m;
}

enum class Plain { no, number, star };

// The short way for the fields most items hold, a plain "*" or a number
// of one to three digits within the field's range: what it means and its
// written form in OUT, as the general writer gives them.  Plain::no, with
// OUT unspecified, for any other text.
[[gnu::always_inline]] inline Plain plain_field(TimeField field, const char *text, char *out, uint64_t &values,
                                                uint8_t &length)
{
    const FieldRule &s = RULES[static_cast<int>(field)];
    if (text[0] == '*' && text[1] == '\0') {
        values = s.every;
        out[0] = '*';
        out[1] = '\0';
        length = 1;
        return Plain::star;
    }
    size_t n = 0;
    const int v = read_number<3>(text, n);
    if (n == 0 || text[n] != '\0' || v < s.lo || v > s.hi)
        return Plain::no;
    if (field == TimeField::weekday && v == 7) {
        // busybox knows only 0 for Sunday.
        values = 1;
        out[0] = '0';
        out[1] = '\0';
        length = 1;
        return Plain::number;
    }
    values = uint64_t{1} << v;
    // TEXT[N] is its end: OUT[N] ends the copy.
    out[0] = text[0];
    out[1] = text[1];
    if (n > 1) {
        out[2] = text[2];
        if (n > 2)
            out[3] = text[3];
    }
    length = static_cast<uint8_t>(n);
    return Plain::number;
}

// The whole grammar's writer, for any text.
FieldForm by_grammar(TimeField field, const char *text, char (&out)[WRITTEN_FIELD_BYTES])
{
    FieldForm form{};
    Parsed p;
    parse(field, text, p);
    form.meaning = meaning_of(field, text, p);
    if (p.why)
        return form;
    form.plain_star = has_plain_star(p);
    Out o(out);
    for (int i = 0; i < p.n; i++) {
        if (i)
            o.text(",", 1);
        write_element(field, text, p.elements[i], p.n == 1, o);
    }
    if (!o.ok()) {
        form.meaning.why = "it is too long once written for cron";
        return form;
    }
    form.length = static_cast<uint8_t>(o.length());
    return form;
}

// Field F of the writer below, kept in KEEP when given; false, with FIELD
// and WHY, when it cannot be written.  One copy for each field, so that
// the short way compares with that field's own bounds.
template <int F>
[[gnu::always_inline]] inline bool write_one(const char *const (&in)[TIME_FIELDS],
                                             char (&out)[TIME_FIELDS][WRITTEN_FIELD_BYTES],
                                             uint8_t (&lengths)[TIME_FIELDS], FieldForm *keep, int &field,
                                             const char *&why)
{
    constexpr TimeField which = static_cast<TimeField>(F);
    uint64_t values;
    uint8_t length;
    const Plain p = in[F] ? plain_field(which, in[F], out[F], values, length) : Plain::no;
    if (p != Plain::no) {
        lengths[F] = length;
        if (keep) {
            keep->meaning.values = values;
            keep->meaning.star = keep->plain_star = p == Plain::star;
        }
        return true;
    }
    const FieldForm form = by_grammar(which, in[F], out[F]);
    if (form.meaning.why) {
        field = F;
        why = form.meaning.why;
        return false;
    }
    lengths[F] = form.length;
    if (keep)
        *keep = form;
    return true;
}

} // namespace

FieldMeaning parse_field(TimeField field, const char *text) noexcept
{
    Parsed p;
    parse(field, text, p);
    return meaning_of(field, text, p);
}

FieldForm write_field(TimeField field, const char *text, char (&out)[WRITTEN_FIELD_BYTES]) noexcept
{
    uint64_t values;
    uint8_t length;
    const Plain p = text ? plain_field(field, text, out, values, length) : Plain::no;
    if (p == Plain::no)
        return by_grammar(field, text, out);
    FieldForm form{};
    form.meaning.values = values;
    form.meaning.star = form.plain_star = p == Plain::star;
    form.length = length;
    return form;
}

FieldForm write_field_by_grammar(TimeField field, const char *text, char (&out)[WRITTEN_FIELD_BYTES]) noexcept
{
    return by_grammar(field, text, out);
}

const char *write_time_fields(const char *const (&in)[TIME_FIELDS], char (&out)[TIME_FIELDS][WRITTEN_FIELD_BYTES],
                              int &field, uint8_t (&lengths)[TIME_FIELDS]) noexcept
{
    // Only the day fields' meanings are needed past their own field.
    FieldForm day, weekday;
    const char *why = nullptr;
    if (!write_one<0>(in, out, lengths, nullptr, field, why) || !write_one<1>(in, out, lengths, nullptr, field, why) ||
        !write_one<2>(in, out, lengths, &day, field, why) || !write_one<3>(in, out, lengths, nullptr, field, why) ||
        !write_one<4>(in, out, lengths, &weekday, field, why))
        return why;
    // busybox takes a day field as unrestricted when it covers every value
    // (a day of month only with a plain "*"), crontab(5) by whether it
    // starts with "*".  Where the two disagree for some day, no writing of
    // these fields runs the job alike.
    const bool day_used = !day.plain_star;
    const bool weekday_used = (weekday.meaning.values & every_value(TimeField::weekday)) !=
                              every_value(TimeField::weekday);
    if (!one_day_field_decides(day.meaning.star, day_used, weekday.meaning.star, weekday_used)) {
        if (const char *pair = day_pair_fault(day.meaning, day_used, weekday.meaning, weekday_used)) {
            field = static_cast<int>(TimeField::day);
            return pair;
        }
    }
    field = -1;
    return nullptr;
}

const char *write_time_fields(const char *const (&in)[TIME_FIELDS], char (&out)[TIME_FIELDS][WRITTEN_FIELD_BYTES],
                              int &field) noexcept
{
    uint8_t lengths[TIME_FIELDS];
    return write_time_fields(in, out, field, lengths);
}

} // namespace crond
