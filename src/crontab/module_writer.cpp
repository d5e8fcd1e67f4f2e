// SPDX-License-Identifier: MIT
// One module's items as crontab lines.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "../device.h"
#include "../store/config_db.h"
#include "../text.h"
#include "../rules/fields.h"
#include "../rules/line_rules.h"
#include "crontab.h"

namespace crond {
namespace {

// TIME_NODES are named by one digit each ("1" to "5"), so that
// ItemPaths::time_node() writes a node's name into the path with two byte
// stores, the digit and the end.
constexpr bool time_nodes_are_digits()
{
    for (int f = 0; f < TIME_FIELDS; f++)
        if (TIME_NODES[f][0] != '1' + f || TIME_NODES[f][1] != '\0')
            return false;
    return true;
}
static_assert(time_nodes_are_digits());
constexpr size_t RUN_NODE_BYTES = sizeof RUN_NODE;

// The paths of one module's item nodes: "/system_mgr/crond/MODULE/item:" is
// formatted once; the item number after it is counted up in place and each
// node name written after that.  A rebuild reads six nodes of every item,
// so this is the hot path.
class ItemPaths {
public:
    // Ready for item 1 after the first next().
    bool start(const char *module) noexcept
    {
        if (!format(text_, ITEM_PREFIX_FMT, module))
            return false;
        module_end_ = std::strlen(text_);
        text_[module_end_] = '0';
        item_end_ = module_end_ + 1;
        text_[item_end_] = '/';
        return true;
    }

    // The next item's number: "item:9/" becomes "item:10/".
    bool next() noexcept
    {
        size_t i = item_end_;
        while (i > module_end_ && text_[i - 1] == '9')
            text_[--i] = '0';
        if (i > module_end_) {
            text_[i - 1]++;
            return true;
        }
        // Every digit was a 9: one digit more.
        if (item_end_ - module_end_ >= INT_CHARS_MAX - 1)
            return false;
        text_[module_end_] = '1';
        text_[item_end_++] = '0';
        text_[item_end_] = '/';
        return true;
    }

    const char *time_node(int f) noexcept
    {
        text_[item_end_ + 1] = static_cast<char>('1' + f);
        text_[item_end_ + 2] = '\0';
        return text_;
    }

    const char *run_node() noexcept
    {
        std::memcpy(text_ + item_end_ + 1, RUN_NODE, RUN_NODE_BYTES);
        return text_;
    }

private:
    // An accepted module name, the largest item number and the longest node
    // name (the method's): the rebuild nests this in every operation's stack.
    char text_[sizeof ITEM_PREFIX_FMT + MODULE_NAME_MAX + INT_CHARS_MAX + sizeof "/" CROND_METHOD_NODE];
    size_t module_end_ = 0;
    size_t item_end_ = 0;
};

// The longest line: each written field with its blank (the writer writes
// a field's whole buffer and then steps by its length), and the command's
// read with its line end.
constexpr size_t LINE_BYTES = TIME_FIELDS * WRITTEN_FIELD_BYTES + COMMAND_BYTES;

// Lines gathered and handed to the stream a batch at a time: each item's
// line is built where it will be written, its command read into its place.
class Lines {
public:
    explicit Lines(FILE *stream) noexcept : stream_(stream) {}
    Lines(const Lines &) = delete;
    Lines &operator=(const Lines &) = delete;

    // Room for the longest line at the end of the batch.
    char *room() noexcept
    {
        if (sizeof buf_ - n_ < LINE_BYTES)
            flush();
        return buf_ + n_;
    }
    void take(size_t n) noexcept { n_ += n; }
    void flush() noexcept
    {
        if (n_)
            std::fwrite(buf_, 1, n_, stream_);
        n_ = 0;
    }

private:
    FILE *stream_;
    size_t n_ = 0;
    char buf_[2048];
};

// Reads the item whose paths are ready and adds its line; false when it
// cannot be written as one faithful line, so that a bad item never shifts,
// cuts or breaks a line.  A value too long for its place does not fit the
// read and leaves the item out.
bool add_line(ItemPaths &paths, Lines &lines) noexcept
{
    char fields[TIME_FIELDS][FIELD_BYTES]; // as stored
    for (int f = 0; f < TIME_FIELDS; f++) {
        const int n = read_text(paths.time_node(f), fields[f]);
        if (n < 0 || field_text_fault(fields[f], static_cast<size_t>(n)))
            return false;
    }
    // A field that is not crontab syntax would make some daemons run the
    // job every minute, others never, others drop the whole table.  It is
    // judged here, but the command is read all the same: every item's
    // reads are the same whatever its fields hold.
    const char *const stored[TIME_FIELDS] = {fields[0], fields[1], fields[2], fields[3], fields[4]};
    char written[TIME_FIELDS][WRITTEN_FIELD_BYTES]; // as cron reads them alike
    uint8_t lengths[TIME_FIELDS];
    int field;
    const bool fields_ok = write_time_fields(stored, written, field, lengths) == nullptr;
    char *line = lines.room();
    size_t n = 0;
    if (fields_ok) {
        for (int f = 0; f < TIME_FIELDS; f++) {
            std::memcpy(line + n, written[f], WRITTEN_FIELD_BYTES);
            n += lengths[f];
            line[n++] = ' ';
        }
    }
    const int command = read_text_into(paths.run_node(), line + n, COMMAND_BYTES);
    if (command < 0 || command_run_fault(line + n, static_cast<size_t>(command)) || !fields_ok)
        return false;
    n += static_cast<size_t>(command);
    line[n++] = '\n';
    lines.take(n);
    return true;
}

} // namespace

int write_module(FILE *stream, const char *module) noexcept
{
    char path[sizeof ITEM_COUNT_FMT + MODULE_NAME_MAX];
    ItemPaths paths;
    if (!format(path, ITEM_COUNT_FMT, module) || !paths.start(module))
        return 0;
    const int n = xml_get_int(path);
    Lines out(stream);
    int lines = 0;
    for (int i = 1; i <= n && paths.next(); i++)
        lines += add_line(paths, out);
    out.flush();
    return lines;
}

} // namespace crond
