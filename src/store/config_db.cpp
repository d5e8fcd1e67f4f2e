// SPDX-License-Identifier: MIT
#include "config_db.h"

#include "../device.h"

namespace crond {

bool read_value_into(const char *path, char *buf, size_t size) noexcept
{
    buf[0] = '\0';
    if (read_text_into(path, buf, size) < 0) {
        // The failed read may have left cut text in buf, which must not pass for the value.
        buf[0] = '\0';
        return false;
    }
    return true;
}

void read_value_cut_into(const char *path, char *buf, size_t size) noexcept
{
    buf[0] = '\0';
    // A length of size or more is no failure here: the cut text stays.
    if (xml_get_str(path, static_cast<int>(size), buf) < 0)
        buf[0] = '\0';
}

int save_config() noexcept
{
    return xml_write_file(CONFIG_XML_PATH);
}

} // namespace crond
