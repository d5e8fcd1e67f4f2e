// SPDX-License-Identifier: MIT
// Any five stored time fields: the writer writes them exactly as the
// independent oracle says, or leaves them out when the oracle does; and
// busybox crond, run on each batch of written lines, reads every line
// without a parse error and as its stored fields mean.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "busybox_reading.h"
#include "crontab_oracle.h"
#include "fields.h"
#include "harness.h"

namespace {

constexpr size_t BATCH = 400;

struct Written {
    std::string stored[5];
    std::string line;
};

std::vector<Written> batch;

std::string describe(const std::string (&f)[5])
{
    std::string s;
    for (const std::string &t : f)
        s += "'" + t + "' ";
    return s;
}

// busybox reads the batch once; each line must be read as it means.
void check_batch()
{
    if (batch.empty() || busybox::path().empty())
        return;
    std::string crontab;
    for (const Written &w : batch)
        crontab += w.line + " job\n";
    const std::string scratch = std::string(std::getenv("TMPDIR")) + "/fields-fuzz";
    mkdir(scratch.c_str(), 0700);
    const auto read = busybox::read_crontab(crontab, batch.size(), scratch);
    fuzz::check(read.size() == batch.size(), "busybox crond did not read every line of the batch");
    for (size_t i = 0; i < batch.size(); i++) {
        const Written &w = batch[i];
        fuzz::check(!read[i].parse_error, "busybox: parse error in '" + w.line + "' for " + describe(w.stored));
        for (int f = 0; f < 5; f++) {
            const oracle::Meaning m = oracle::meaning(f, w.stored[f]);
            fuzz::check(read[i].values[f] == m.values, "busybox reads field " + std::to_string(f + 1) + " of '" +
                                                           w.line + "' otherwise than " + describe(w.stored));
        }
    }
    batch.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    std::string stored[5];
    for (std::string &f : stored) {
        f = in.ConsumeRandomLengthString(8);
        // Only fields that can stand in a line reach the writer.
        if (!oracle::field(f))
            return 0;
    }
    const char *const fields[5] = {stored[0].c_str(), stored[1].c_str(), stored[2].c_str(), stored[3].c_str(),
                                   stored[4].c_str()};
    char out[5][crond::WRITTEN_FIELD_BYTES];
    int bad = -1;
    const char *why = crond::write_time_fields(fields, out, bad);
    const std::string want = oracle::written_fields(stored);
    if (why) {
        fuzz::check(want.empty(), "left out, but the oracle writes '" + want + "': " + describe(stored) + why);
        fuzz::check(bad >= 0 && bad < 5, "no field named at fault");
        return 0;
    }
    std::string line;
    for (int f = 0; f < 5; f++)
        line += (f ? " " : "") + std::string(out[f]);
    fuzz::check(line == want, "written '" + line + "', the oracle says '" + want + "': " + describe(stored));
    Written w;
    for (int f = 0; f < 5; f++)
        w.stored[f] = stored[f];
    w.line = line;
    batch.push_back(w);
    if (batch.size() == BATCH)
        check_batch();
    return 0;
}
