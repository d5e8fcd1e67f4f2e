// SPDX-License-Identifier: MIT
// Arbitrary bytes as the configuration file: the database loads them or
// refuses them, never crashes, hangs or leaks; a refused file is never
// overwritten, and an accepted one saves as a file that loads again and
// saves again as the same bytes.
#include <cerrno>
#include <cstdint>
#include <string>

#include <pugixml.hpp>
#include <xmldbc.h>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    fuzz::replace_config(bytes);

    const int count = xml_get_int("/system_mgr/crond/list/name#");
    if (count == -EBADMSG) {
        fuzz::check(xml_set_str("/system_mgr/x", "1") == -EBADMSG, "a refused file took a change");
        fuzz::check(xml_write_file(fuzz::CONFIG) == -EBADMSG, "a refused file was saved over");
        fuzz::check(fuzz::read_file(fuzz::CONFIG) == bytes, "a refused file changed");
        return 0;
    }
    fuzz::check(count >= 0, "an accepted file gives no count");
    fuzz::check(xml_set_str("/system_mgr/fuzz/mark", "1") == 0, "an accepted file takes no change");
    const int saved = xml_write_file(fuzz::CONFIG);
    if (saved == -EFBIG)
        return 0;
    fuzz::check(saved == 0, "an accepted file cannot be saved");
    // An independent parser reads what was saved, and so does a fresh load.
    pugi::xml_document doc;
    fuzz::check(static_cast<bool>(doc.load_file(fuzz::CONFIG, pugi::parse_full)), "the saved file does not parse");
    fuzz::other_process_saved();
    fuzz::check(xml_get_int("/system_mgr/fuzz/mark") == 1, "the saved file does not load again");
    // Loaded again, the same tree saves as the same bytes.
    const std::string text = fuzz::read_file(fuzz::CONFIG);
    fuzz::check(xml_set_str("/system_mgr/fuzz/mark", "1") == 0 && xml_write_file(fuzz::CONFIG) == 0,
                "the saved file cannot be saved again");
    fuzz::check(fuzz::read_file(fuzz::CONFIG) == text, "the saved file, loaded again, saves otherwise");
    return 0;
}
