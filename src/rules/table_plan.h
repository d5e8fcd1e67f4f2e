// SPDX-License-Identifier: MIT
// Root's crontab as a rebuild writes it: its parts in their order, and which
// entries of the module list it renders.  The rebuild writes the plan into
// the new table and crondctl into memory, so that "crondctl crontab" shows,
// and --check compares with the live table, what a rebuild really writes.
#ifndef CROND_TABLE_PLAN_H
#define CROND_TABLE_PLAN_H

#include <concepts>
#include <cstddef>

#include <crond_device.h>

namespace crond {

// True when a rebuild writes the lines of the module list's entry NAME: a
// module name, and not the one module that is listed and never rendered.
bool module_renders(const char *name) noexcept;

// A list entry as the plan reads it: the longest module name and its end.
inline constexpr size_t PLAN_NAME_BYTES = CROND_MODULE_NAME_MAX + 1;

// Where the plan goes.  fragment() puts the fragment first and is false
// when it is there and cannot be had whole; entry() reads list entry K (1
// to the list's count) into NAME and is false when it cannot be read or
// does not fit, which leaves it out; module() puts a rendered module's
// lines; fixed() puts the lines that end every table and is false when
// they cannot be put.
template <class S>
concept TableSink = requires(S &sink, int k, char (&name)[PLAN_NAME_BYTES], const char *text) {
    { sink.fragment() } -> std::same_as<bool>;
    { sink.entry(k, name) } -> std::same_as<bool>;
    sink.module(text);
    { sink.fixed(text) } -> std::same_as<bool>;
};

// Writes the whole table to SINK for a module list of COUNT entries: the
// fragment, the lines of each listed module that renders, in list order,
// then the fixed lines.  False when the fragment or the fixed lines could
// not be put (nothing after a failed fragment is put).  A template, so that
// each sink's own way of failing (crondctl's exceptions) passes through it
// untouched.
template <TableSink S> bool write_table_plan(S &sink, int count)
{
    if (!sink.fragment())
        return false;
    char name[PLAN_NAME_BYTES];
    for (int k = 1; k <= count; k++)
        if (sink.entry(k, name) && module_renders(name))
            sink.module(name);
    return sink.fixed(CROND_FIXED_CRONTAB_LINES);
}

} // namespace crond

#endif
