// SPDX-License-Identifier: MIT
// Internals of the schedule store shared with the crontab and the commands.
#ifndef CROND_STORE_H
#define CROND_STORE_H

#include <cstddef>

#include "../device.h"

namespace crond {

// Module names reaching these functions have been judged already
// (module_name_ok) where the call entered the library.

// Lists NAME at the end of the module list unless it is there already.
// Returns the new position, 0 when it was listed, negative on failure.
[[nodiscard]] int list_module(const char *name) noexcept;

// Position of the first list entry equal to NAME among the first COUNT,
// 0 when there is none.
int list_position(const char *name, int count) noexcept;

// What became of a new job.
enum class Stored {
    yes,     // stored as the module's next item; SAVE is the save's status
    refused, // its fields, command, method or module were refused
    failed,  // the tree could not be read, or refused a write
};
struct Creation {
    Stored stored;
    int save;
};

// Prints "ERROR: input fail", the message of a refused job.
void report_input_fail() noexcept;

// LIB_create_xml: validates the job, stores it as MODULE's next item,
// lists the module and saves; prints "ERROR: input fail" unless stored.
Creation create_job(const char *method, const char *minute, const char *hour, const char *day, const char *month,
                    const char *weekday, const char *run, const char *module) noexcept;

// True when MODULE is listed and holds an item whose nodes (ITEM_NODES, in
// order) equal VALUES: the job is stored already.
bool holds_job(const char *module, const char *const (&values)[ITEM_NODE_COUNT]) noexcept;

// LIB_do_delete_xml: MODULE's first list entry and its subtree go, and the
// tree is saved.  READ is false when the module list could not be read.
struct Removal {
    bool read;
    int save;
};
Removal delete_module(const char *module) noexcept;

// Writes VALUES to the nodes NODES of item INDEX of MODULE, in order; false
// at the first write the database refuses.
[[nodiscard]] bool write_item(const char *module, int index, const char *const *nodes, const char *const *values,
                size_t n) noexcept;

// Appends an item (NODES = VALUES) after MODULE's last item, whatever wrote
// those, and lists the module; with COUNTED, MODULE_COUNT_FMT records
// the new item's index (the presets' bookkeeping).  False when the database
// refused a write: everything this call wrote is taken back then, so that
// no half item remains.
[[nodiscard]] bool append_item(const char *module, const char *const *nodes, const char *const *values, size_t n,
                               bool counted) noexcept;

// The presets: each writes its module's items and saves; the save's status.
int rtc_preset() noexcept;
int ddns_preset() noexcept;
int smart_preset(const char *method, const char *minute, const char *hour, const char *day, const char *month,
                 const char *weekday, const char *run, const char *slot) noexcept;


} // namespace crond

#endif
