// SPDX-License-Identifier: MIT
// Everything the library touches outside its own memory: files, shell
// commands, configuration paths and fixed limits.  Nothing else names them.
#ifndef CROND_DEVICE_H
#define CROND_DEVICE_H

#include <cstddef>

// Only the device surface: the operations of crond_schedule.h are the top
// layer's, and nothing below it sees them.
#include <crond_device.h>

namespace crond {

// ---- Files ----
inline constexpr char CONFIG_XML_PATH[] = CROND_CONFIG_XML_PATH;
inline constexpr char CRONTAB_PATH[] = CROND_CRONTAB_PATH;
inline constexpr char CRONTAB_DIR[] = CROND_CRONTAB_DIR;
inline constexpr char CRONTAB_NAME[] = CROND_CRONTAB_NAME;
inline constexpr char CRONTAB_NEW_PREFIX[] = CROND_CRONTAB_NEW_PREFIX;
inline constexpr char STATIC_LIST_PATH[] = CROND_STATIC_LIST_PATH;

// Held by every changing operation, in the folder only root may write.
inline constexpr char LOCK_PATH[] = CROND_LOCK_PATH;
// The wait the exported operations hand ChangeLock; the manual page and
// the lock's tests are held to CROND_LOCK_WAIT_SECONDS.
inline constexpr long long LOCK_WAIT_MS = CROND_LOCK_WAIT_SECONDS * 1000LL;

// ---- Modes of the files the library creates ----
// Set explicitly, whatever the caller's umask: only root reads the table
// and holds the lock.
inline constexpr unsigned CRONTAB_MODE = 0600;
inline constexpr unsigned LOCK_MODE = 0600;

// ---- Shell commands ----
inline constexpr char SHELL_PATH[] = CROND_SHELL_PATH;
inline constexpr char RESTART_CROND_COMMAND[] = "killall crond ; crond";
// access_mtd gets the copy as one argument, hence the double quotes.
inline constexpr char FLASH_COPY_PATH[] = CROND_FLASH_COPY_PATH;
inline constexpr char PERSIST_COMMAND[] = "access_mtd \"cp " CROND_CONFIG_XML_PATH " " CROND_FLASH_DIR "\"";

// ---- The state the device's programs start in ----
// Taken from the running daemon of this name when root runs it from a file
// only root can change, else from init; the fixed set where neither can be
// read (start/device_state.h).  Signals, folder and descriptors are always
// these: every signal at its default and none blocked, the root folder,
// /dev/null on descriptors 0, 1 and 2 and nothing else open.
#define PROC_ROOT "/proc"
inline constexpr char PROC_DIR[] = PROC_ROOT;
#define PROC_FILE_FMT PROC_ROOT "/%ld/%s" // a file of process %ld
#define PROC_STATUS_NAME "status"          // its name, uids and umask
#define PROC_STATUS_FMT PROC_ROOT "/%ld/" PROC_STATUS_NAME
#define PROC_OWN_FD_FMT PROC_ROOT "/self/fd/%d" // what a descriptor of ours names
inline constexpr char PROC_ENVIRON_NAME[] = "environ";
inline constexpr char PROC_EXE_NAME[] = "exe";
inline constexpr char CROND_DAEMON_NAME[] = "crond";
inline constexpr long INIT_PID = 1;
#define FIXED_PATH_ENTRY "PATH=/sbin:/usr/sbin:/bin:/usr/bin"
inline constexpr char FIXED_PATH[] = FIXED_PATH_ENTRY;
inline constexpr const char *FIXED_ENVIRONMENT[] = {FIXED_PATH_ENTRY, "HOME=/", ("SHELL=" CROND_SHELL_PATH)};
inline constexpr unsigned FIXED_UMASK = 022;
// Never handed on, whatever the source: what changes the programs a
// program loads, or what a shell runs before its command.  Beside the
// dynamic loader's own, the C library's list of those it drops for setuid
// programs.
inline constexpr const char *UNSAFE_VARIABLES[] = {
    "BASH_ENV", "ENV", "SHELLOPTS", "BASHOPTS", "PS4", "CDPATH", "IFS",
    "GCONV_PATH", "GETCONF_DIR", "GLIBC_TUNABLES", "HOSTALIASES", "LOCALDOMAIN", "LOCPATH", "MALLOC_TRACE",
    "NIS_PATH", "NLSPATH", "RESOLV_HOST_CONF", "RES_OPTIONS", "TMPDIR", "TZDIR"};
// Whole families: the dynamic loader's, and bash's exported functions.
inline constexpr const char *UNSAFE_VARIABLE_PREFIXES[] = {"LD_", "BASH_FUNC_"};
// The uid that speaks for the device.
inline constexpr unsigned DEVICE_UID = 0;
inline constexpr char PROGRAM_DIR[] = "/";
inline constexpr char NULL_DEVICE[] = "/dev/null";

// ---- Lines that always end the crontab ----
inline constexpr char FIXED_CRONTAB_LINES[] = CROND_FIXED_CRONTAB_LINES;

// ---- Configuration paths (format strings stay macros so -Wformat checks them) ----
#define LIST_COUNT_PATH CROND_LIST_COUNT_PATH
#define LIST_ENTRY_FMT CROND_LIST_ENTRY_FMT
#define MODULE_FMT CROND_MODULE_FMT
#define MODULE_COUNT_FMT CROND_MODULE_COUNT_FMT
#define ITEM_COUNT_FMT CROND_ITEM_COUNT_FMT
#define ITEM_FMT CROND_ITEM_FMT
#define ITEM_PREFIX_FMT CROND_ITEM_PREFIX_FMT
#define ITEM_NODE_FMT CROND_ITEM_NODE_FMT

// Node names below an item, in the order an item is written.
inline constexpr const char *ITEM_NODES[] = {CROND_METHOD_NODE, CROND_TIME_NODES, CROND_RUN_NODE};
inline constexpr size_t ITEM_NODE_COUNT = sizeof ITEM_NODES / sizeof ITEM_NODES[0];
inline constexpr const char *TIME_NODES[] = {CROND_TIME_NODES};
inline constexpr char RUN_NODE[] = CROND_RUN_NODE;
inline constexpr char SLOT_NODE[] = CROND_SLOT_NODE;
inline constexpr char LIST_NODE[] = CROND_LIST_NODE;
// A "smart" item: the item's nodes, then its slot.
inline constexpr const char *SMART_NODES[] = {CROND_METHOD_NODE, CROND_TIME_NODES, CROND_RUN_NODE, CROND_SLOT_NODE};
inline constexpr size_t SMART_NODE_COUNT = sizeof SMART_NODES / sizeof SMART_NODES[0];
static_assert(SMART_NODE_COUNT == ITEM_NODE_COUNT + 1);

// ---- Method codes, stored in an item's CROND_METHOD_NODE ----
// Nothing reads them back.  The job commands store one per type, the
// reverse of the "rtc" preset's (RTC_DAILY_METHOD, RTC_MONTHLY_METHOD).
inline constexpr char DAILY_METHOD[] = "3";
inline constexpr char WEEKLY_METHOD[] = "2";
inline constexpr char MONTHLY_METHOD[] = "1";
inline constexpr char RTC_DAILY_METHOD[] = "1";
inline constexpr char RTC_MONTHLY_METHOD[] = "3";
inline constexpr char DDNS_METHOD[] = "5";

// ---- The presets' commands ----
inline constexpr char RTC_SYNC_COMMAND[] = "/usr/sbin/rtc -s";  // daily
inline constexpr char RTC_CHECK_COMMAND[] = "/usr/sbin/rtc -c"; // monthly
inline constexpr char DDNS_UPDATE_COMMAND[] = "/usr/sbin/ddns-start&";

// ---- Modules with a meaning of their own ----
// Kept in the tree and listed like any module, but its items are never
// written to the crontab, whatever they hold (the name compared exactly).
inline constexpr char QUOTA_MODULE[] = CROND_QUOTA_MODULE;
inline constexpr char RTC_MODULE[] = "rtc";
inline constexpr char DDNS_MODULE[] = "ddns";
inline constexpr char SMART_MODULE[] = CROND_SMART_MODULE;

// ---- Limits ----
inline constexpr size_t TEXT_BYTES = 1024;        // a path built, or a value read
inline constexpr size_t DEL_TEXT_BYTES = 256;     // a path or text of removal by pattern
inline constexpr size_t FIELD_BYTES = 8;          // a time field or a formatted number
inline constexpr size_t COMMAND_BYTES = 256;      // a command in a crontab line
// The last list position the repair examines; the rebuild itself renders
// every listed position, however far the list goes.
inline constexpr int LIST_REPAIR_LAST_SLOT = 49;

static_assert(FIELD_BYTES == CROND_FIELD_MAX + 1);
static_assert(COMMAND_BYTES == CROND_COMMAND_MAX + 1);
static_assert(DEL_TEXT_BYTES == CROND_COMMAND_MAX + 1, "a pattern is as long as a command");

// The longest module name whose every path, up to the largest item number,
// fits the tightest buffer: "/system_mgr/crond/NAME/item:2147483647/run",
// which removal by pattern builds in DEL_TEXT_BYTES.  A module that can be
// created can then always be removed.
inline constexpr size_t INT_CHARS_MAX = sizeof "-2147483648" - 1; // an int in decimal, its sign included
inline constexpr size_t MODULE_NAME_MAX =
    DEL_TEXT_BYTES - 1 - (sizeof CROND_ROOT "/" "/item:" "/run" - 1) - (INT_CHARS_MAX - 1);
inline constexpr size_t MODULE_NAME_BYTES = MODULE_NAME_MAX + 1;
static_assert(MODULE_NAME_MAX == CROND_MODULE_NAME_MAX);

// A path of the module list, "/system_mgr/crond/list/name:K".  Buffers are
// sized to what they hold: the rebuild nests several of them.
inline constexpr size_t LIST_ENTRY_PATH_BYTES = sizeof LIST_ENTRY_FMT + INT_CHARS_MAX;

} // namespace crond

#endif
