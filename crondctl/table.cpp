// The crontab as a rebuild would write it, line by line with its source,
// and when each of its jobs runs next, as busybox crond runs them.
#include "crondctl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

#include <crond_schedule.h>

#include "fields.h"

namespace crondctl {
namespace {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string rendered(const std::string &module)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    if (!out)
        throw Failure(std::string("cannot render ") + module + ": " + std::strerror(errno));
    do_module(out, module.c_str());
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

std::vector<TableLine> planned_table()
{
    std::vector<TableLine> table;
    std::ifstream fragment(CROND_STATIC_LIST_PATH, std::ios::binary);
    std::stringstream text;
    text << fragment.rdbuf();
    for (const std::string &line : lines_of(text.str()))
        table.push_back({"fragment", std::nullopt, line});
    for (const std::string &name : listed_modules()) {
        // The rebuild renders every listed module but one, and no entry
        // that is not a module name.
        if (name == CROND_QUOTA_MODULE || !module_name_accepted(name))
            continue;
        for (const std::string &line : lines_of(rendered(name)))
            table.push_back({"module", name, line});
    }
    for (const std::string &line : lines_of(CROND_FIXED_CRONTAB_LINES))
        table.push_back({"fixed", std::nullopt, line});
    return table;
}

std::optional<Job> job_of(const std::string &line, std::string &why)
{
    size_t at = 0;
    while (at < line.size() && blank(line[at]))
        at++;
    if (at == line.size() || line[at] == '#') {
        why = "";
        return std::nullopt;
    }
    Job job;
    for (std::string &field : job.fields) {
        const size_t end = line.find_first_of(" \t", at);
        if (end == std::string::npos) {
            why = line.find('=') != std::string::npos ? "" : "it has fewer than six words";
            return std::nullopt;
        }
        field = line.substr(at, end - at);
        at = end;
        while (at < line.size() && blank(line[at]))
            at++;
    }
    job.command = line.substr(at);
    // busybox reads the fields as they stand; they must be the ones the
    // writer would write, or busybox reads them otherwise than they mean.
    const char *const in[5] = {job.fields[0].c_str(), job.fields[1].c_str(), job.fields[2].c_str(),
                               job.fields[3].c_str(), job.fields[4].c_str()};
    char written[5][crond::WRITTEN_FIELD_BYTES];
    int field = -1;
    if (const char *reason = crond::write_time_fields(in, written, field)) {
        why = std::string("the ") + FIELD_NAMES[field] + " '" + job.fields[field] + "': " + reason;
        return std::nullopt;
    }
    for (int f = 0; f < 5; f++) {
        if (job.fields[f] != written[f]) {
            why = std::string("busybox crond reads the ") + FIELD_NAMES[f] + " '" + job.fields[f] +
                  "' otherwise than crontab(5); written for it, it is '" + written[f] + "'";
            return std::nullopt;
        }
    }
    return job;
}

std::vector<Run> next_runs(const std::vector<TableLine> &table, time_t after, size_t count, bool warn)
{
    struct Timed {
        const TableLine *line;
        crond::FieldMeaning meaning[5];
        std::string command;
    };
    std::vector<Timed> jobs;
    for (size_t i = 0; i < table.size(); i++) {
        std::string why;
        const std::optional<Job> job = job_of(table[i].text, why);
        if (!job) {
            if (warn && !why.empty())
                std::fprintf(stderr, "crondctl next: %s line '%s' never runs as written: %s\n",
                             table[i].source.c_str(), table[i].text.c_str(), why.c_str());
            continue;
        }
        Timed t{&table[i], {}, job->command};
        for (int f = 0; f < 5; f++)
            t.meaning[f] = crond::parse_field(static_cast<crond::TimeField>(f), job->fields[f].c_str());
        jobs.push_back(t);
    }
    std::vector<Run> runs;
    if (jobs.empty())
        return runs;
    // busybox crond wakes every minute of real time and matches each job
    // against that minute in local time: across a change to summer time the
    // skipped local hour never comes, and the hour that repeats at the change
    // back comes twice.  Days on which no job can run are passed over whole.
    // A 32-bit time_t (armhf) ends in 2038: the search ends there at the
    // latest.
    constexpr long long HORIZON = 30LL * 366 * 24 * 3600;
    constexpr long long LAST = std::numeric_limits<time_t>::max() - 2 * 24 * 3600;
    const long long end = std::min(static_cast<long long>(after) + HORIZON, LAST);
    for (time_t t = after - after % 60 + 60; t <= end && runs.size() < count;) {
        tm local;
        localtime_r(&t, &local);
        bool today = false;
        for (const Timed &j : jobs)
            today = today || crond::day_matches(j.meaning, local.tm_mday, local.tm_mon + 1, local.tm_wday);
        if (!today) {
            tm midnight = local;
            midnight.tm_mday += 1;
            midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
            midnight.tm_isdst = -1;
            const time_t next_day = std::mktime(&midnight);
            t = next_day > t ? next_day - next_day % 60 : t + 60;
            continue;
        }
        for (const Timed &j : jobs) {
            if (runs.size() < count && crond::fields_match(j.meaning, local.tm_min, local.tm_hour, local.tm_mday,
                                                           local.tm_mon + 1, local.tm_wday))
                runs.push_back({t, j.line, j.command});
        }
        t += 60;
    }
    return runs;
}

} // namespace crondctl
