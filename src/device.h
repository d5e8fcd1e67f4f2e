// Everything the library touches outside its own memory: files, shell
// commands, configuration paths and fixed limits.  Nothing else names them.
#ifndef CROND_DEVICE_H
#define CROND_DEVICE_H

#include <climits>
#include <cstddef>

#include <crond_schedule.h>

namespace crond {

// ---- Files ----
inline constexpr char CONFIG_XML_PATH[] = "/etc/NAS_CFG/config.xml";
inline constexpr char CRONTAB_PATH[] = "/var/spool/cron/crontabs/root";
inline constexpr char STATIC_LIST_PATH[] = "/usr/local/modules/files/static_crond_list";

// Held by every changing operation, in the folder only root may write.
inline constexpr char LOCK_PATH[] = CROND_LOCK_PATH;
inline constexpr long long LOCK_WAIT_SECONDS = CROND_LOCK_WAIT_SECONDS;

// ---- Shell commands ----
#define CROND_COPY_FRAGMENT_FMT "cat %s > %s"
inline constexpr char RESTART_CROND_COMMAND[] = "killall crond ; crond";
// access_mtd gets the copy as one argument, hence the double quotes.
inline constexpr char PERSIST_COMMAND[] = "access_mtd \"cp /etc/NAS_CFG/config.xml /usr/local/config\"";

// ---- Lines that always end the crontab ----
inline constexpr char FIXED_CRONTAB_LINES[] = "* * * * * sysinfo_update.sh\n"
                                              "0 3 * * 1 getHddWhiteList.sh\n";

// ---- Configuration paths (format strings stay macros so -Wformat checks them) ----
#define CROND_ROOT "/system_mgr/crond"
#define LIST_COUNT_PATH CROND_ROOT "/list/name#"
#define LIST_ENTRY_FMT CROND_ROOT "/list/name:%d"
#define MODULE_FMT CROND_ROOT "/%s"
#define MODULE_COUNT_FMT CROND_ROOT "/%s/count"
#define ITEM_COUNT_FMT CROND_ROOT "/%s/item#"
#define ITEM_FMT CROND_ROOT "/%s/item:%d"
#define ITEM_PREFIX_FMT CROND_ROOT "/%s/item:"
#define ITEM_NODE_FMT CROND_ROOT "/%s/item:%d/%s"

// Node names below an item, in the order an item is written.
inline constexpr const char *ITEM_NODES[] = {"method", "1", "2", "3", "4", "5", "run"};
inline constexpr char SLOT_NODE[] = "slot";
inline constexpr char LIST_NODE[] = "list";

// ---- Modules with a meaning of their own ----
inline constexpr char QUOTA_MODULE[] = "quota_monitor"; // never rendered
inline constexpr char RTC_MODULE[] = "rtc";
inline constexpr char DDNS_MODULE[] = "ddns";
inline constexpr char SMART_MODULE[] = "smart";

// ---- Limits ----
inline constexpr size_t PATH_MAX_BYTES = 1024;    // paths and values read
inline constexpr size_t DEL_PATH_BYTES = 256;     // paths and texts of LIB_CROND_DEL
inline constexpr size_t FIELD_BYTES = 8;          // a time field or a formatted number
inline constexpr size_t COMMAND_BYTES = 256;      // a command in a crontab line
inline constexpr int LIST_REPAIR_LAST_SLOT = 49;  // last list position the repair examines

// The longest module name whose every path, up to the largest item number,
// fits the tightest buffer: "/system_mgr/crond/NAME/item:2147483647/run",
// which removal by pattern builds in DEL_PATH_BYTES.  A module that can be
// created can then always be removed.
inline constexpr size_t INT_DIGITS = sizeof "-2147483648" - 1;
inline constexpr size_t MODULE_NAME_MAX =
    DEL_PATH_BYTES - 1 - (sizeof CROND_ROOT "/" "/item:" "/run" - 1) - (INT_DIGITS - 1);
inline constexpr size_t MODULE_NAME_BYTES = MODULE_NAME_MAX + 1;

// A path of the module list, "/system_mgr/crond/list/name:K".  Buffers are
// sized to what they hold: the rebuild nests several of them.
inline constexpr size_t LIST_ENTRY_PATH_BYTES = sizeof LIST_ENTRY_FMT + INT_DIGITS;

} // namespace crond

#endif
