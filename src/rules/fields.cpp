#include "fields.h"

#include <cstring>

namespace crond {
namespace {

struct FieldRule {
    int lo, hi;
    const char *names; // three letters each, for values from NAMES_FROM
    int names_from;
    const char *range_why;
    const char *step_why;
};

constexpr FieldRule RULES[TIME_FIELDS] = {
    {0, 59, nullptr, 0, "a minute is 0-59", "a minute's step is 1-59"},
    {0, 23, nullptr, 0, "an hour is 0-23", "an hour's step is 1-23"},
    {1, 31, nullptr, 0, "a day of month is 1-31", "a day of month's step is 1-31"},
    {1, 12, "janfebmaraprmayjunjulaugsepoctnovdec", 1, "a month is 1-12 or jan-dec", "a month's step is 1-12"},
    {0, 7, "sunmontuewedthufrisat", 0, "a day of week is 0-7 or sun-sat", "a day of week's step is 1-7"},
};

constexpr char NOT_SYNTAX[] = "it is not crontab syntax";

// A field is at most 7 bytes where it is stored; anything much longer is
// no field, and is refused before any work grows with it.  Elements are
// small: the crontab writer nests the parse in every operation's stack.
constexpr size_t MAX_TEXT = 64;
constexpr int MAX_ELEMENTS = MAX_TEXT / 2 + 1;

struct Element {
    uint8_t begin = 0, end = 0; // its text
    bool star = false, range = false, named = false;
    uint8_t first = 0, last = 0, step = 0; // step 0: none
};

struct Parsed {
    Element elements[MAX_ELEMENTS];
    int n = 0;
    const char *why = nullptr;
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

// A number or a name at T + POS, within the field's bounds.
const char *read_value(const FieldRule &s, const char *t, size_t &pos, int &v, bool &named)
{
    if (digit(t[pos])) {
        v = 0;
        while (digit(t[pos])) {
            if (v < 1000)
                v = v * 10 + (t[pos] - '0');
            pos++;
        }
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
    int first = s.lo, last = s.hi;
    if (t[pos] == '*') {
        e.star = true;
        pos++;
    } else {
        if (const char *why = read_value(s, t, pos, first, e.named))
            return why;
        last = first;
        if (t[pos] == '-') {
            pos++;
            e.range = true;
            if (const char *why = read_value(s, t, pos, last, e.named))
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
        int step = 0;
        while (digit(t[pos])) {
            if (step < 1000)
                step = step * 10 + (t[pos] - '0');
            pos++;
        }
        if (step < 1 || step > s.hi)
            return s.step_why;
        e.step = static_cast<uint8_t>(step);
    }
    e.end = static_cast<uint8_t>(pos);
    return t[pos] == ',' || t[pos] == '\0' ? nullptr : NOT_SYNTAX;
}

Parsed parse(TimeField field, const char *text)
{
    Parsed p;
    const FieldRule &s = RULES[static_cast<int>(field)];
    if (!text || !*text) {
        p.why = "it is empty";
        return p;
    }
    if (strnlen(text, MAX_TEXT + 1) > MAX_TEXT) {
        p.why = NOT_SYNTAX;
        return p;
    }
    size_t pos = 0;
    for (;;) {
        if (p.n == MAX_ELEMENTS) {
            p.why = NOT_SYNTAX;
            return p;
        }
        if ((p.why = read_element(s, text, pos, p.elements[p.n++])))
            return p;
        if (text[pos] == '\0')
            return p;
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

private:
    char (&buf_)[WRITTEN_FIELD_BYTES];
    size_t n_ = 0;
    bool ok_ = true;
};

// Writes element E of TEXT as busybox crond reads it alike; true when it
// had to be written otherwise than it stands.
bool write_element(TimeField field, const char *text, const Element &e, bool alone, Out &out)
{
    // busybox starts "*" of the day of month at 0, which is no day: "*/2"
    // would run on days 2, 4, ... instead of 1, 3, ...
    if (field == TimeField::day && e.star && e.step) {
        out.text("1-31/");
        out.number(e.step);
        return true;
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
        return true;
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
        return true;
    }
    out.text(text + e.begin, e.end - e.begin);
    return false;
}

bool has_plain_star(const Parsed &p)
{
    for (int i = 0; i < p.n; i++)
        if (p.elements[i].star && !p.elements[i].step)
            return true;
    return false;
}

constexpr uint64_t ALL_WEEKDAYS = 0x7F;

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

} // namespace

FieldMeaning parse_field(TimeField field, const char *text) noexcept
{
    return meaning_of(field, text, parse(field, text));
}

bool day_matches(const FieldMeaning (&m)[TIME_FIELDS], int day, int month, int weekday) noexcept
{
    const auto has = [](const FieldMeaning &f, int v) { return ((f.values >> v) & 1) != 0; };
    if (!has(m[3], month))
        return false;
    const bool d = has(m[2], day), w = has(m[4], weekday);
    return m[2].star || m[4].star ? d && w : d || w;
}

bool fields_match(const FieldMeaning (&m)[TIME_FIELDS], int minute, int hour, int day, int month,
                  int weekday) noexcept
{
    return ((m[0].values >> minute) & 1) && ((m[1].values >> hour) & 1) && day_matches(m, day, month, weekday);
}

const char *write_time_fields(const char *const (&in)[TIME_FIELDS], char (&out)[TIME_FIELDS][WRITTEN_FIELD_BYTES],
                              int &field) noexcept
{
    FieldMeaning meaning[TIME_FIELDS];
    bool day_used = true;
    for (int f = 0; f < TIME_FIELDS; f++) {
        field = f;
        const TimeField which = static_cast<TimeField>(f);
        const Parsed p = parse(which, in[f]);
        if (p.why)
            return p.why;
        meaning[f] = meaning_of(which, in[f], p);
        if (which == TimeField::day)
            day_used = !has_plain_star(p);
        Out o(out[f]);
        bool changed = false;
        for (int i = 0; i < p.n; i++) {
            if (i)
                o.text(",");
            changed = write_element(which, in[f], p.elements[i], p.n == 1, o) || changed;
        }
        if (!o.ok())
            return "it is too long once written for cron";
        if (!changed) {
            Out same(out[f]);
            same.text(in[f]);
        }
    }

    // busybox takes a day field as unrestricted when it covers every value
    // (a day of month only with a plain "*"), and then matches the other
    // alone; restricted both, either matches.  crontab(5) decides by
    // whether the field starts with "*".  Where the two disagree for some
    // day, no writing of these fields runs the job alike.
    const bool weekday_used = (meaning[4].values & ALL_WEEKDAYS) != ALL_WEEKDAYS;
    // A day of month that starts with "*" and holds a plain one, or every
    // weekday after a "*": both read the other field alone.
    if ((!day_used && meaning[2].star) || (!weekday_used && meaning[4].star)) {
        field = -1;
        return nullptr;
    }
    for (int day = 1; day <= 31; day++) {
        for (int weekday = 0; weekday < 7; weekday++) {
            const bool d = (meaning[2].values >> day) & 1, w = (meaning[4].values >> weekday) & 1;
            const bool meant = meaning[2].star || meaning[4].star ? d && w : d || w;
            const bool read = day_used == weekday_used ? (!day_used || d || w) : day_used ? d : w;
            if (meant != read) {
                field = static_cast<int>(TimeField::day);
                return "busybox crond and crontab(5) read this day of month and day of week together differently";
            }
        }
    }
    field = -1;
    return nullptr;
}

} // namespace crond
