// SPDX-License-Identifier: MIT
// Access to the configuration database: bounded reads and the save.
#ifndef CROND_CONFIG_DB_H
#define CROND_CONFIG_DB_H

#include <cstddef>

#include <xmldbc.h>

namespace crond {

[[nodiscard]] bool read_value_into(const char *path, char *buf, size_t size) noexcept;

// Reads the node's text into BUF; false, with BUF empty, when the node is
// missing or its text does not fit.
template <size_t N> [[nodiscard]] bool read_value(const char *path, char (&buf)[N]) noexcept
{
    return read_value_into(path, buf, N);
}

// Reads the node's text into BUF of SIZE bytes and gives its length; -1
// when the node is missing or its text does not fit, and then BUF holds
// nothing to rely on.  For the hot paths that carry the length on.
inline int read_text_into(const char *path, char *buf, size_t size) noexcept
{
    const int n = xml_get_str(path, static_cast<int>(size), buf);
    return n >= 0 && static_cast<size_t>(n) < size ? n : -1;
}

template <size_t N> int read_text(const char *path, char (&buf)[N]) noexcept
{
    return read_text_into(path, buf, N);
}

void read_value_cut_into(const char *path, char *buf, size_t size) noexcept;

// Reads at most N - 1 bytes of the node's text into BUF, cutting a longer
// text; BUF is empty when the node is missing.
template <size_t N> void read_value_cut(const char *path, char (&buf)[N]) noexcept
{
    read_value_cut_into(path, buf, N);
}

// Saves the whole tree to the configuration file; the save's status.
int save_config() noexcept;

} // namespace crond

#endif
