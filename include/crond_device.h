/* SPDX-License-Identifier: MIT */
/*
 * crond_device.h: the device surface that the schedule library and the
 * programs around it (crondctl, device programs) share: fixed paths, the
 * layout of the schedule in the configuration tree, and the limits of a
 * crontab line.  Macros only; it adds no symbol to any library.
 */
#ifndef CROND_DEVICE_H_PUBLIC
#define CROND_DEVICE_H_PUBLIC

/* ---- Files ---- */
#define CROND_CONFIG_XML_PATH "/etc/NAS_CFG/config.xml"          /* saved by every change */
#define CROND_CRONTAB_DIR "/var/spool/cron/crontabs"           /* the cron daemon's folder */
#define CROND_CRONTAB_NAME "root"                               /* root's table in it */
#define CROND_CRONTAB_PATH CROND_CRONTAB_DIR "/" CROND_CRONTAB_NAME /* replaced by every rebuild */
/* A rebuild writes the new table as CROND_CRONTAB_NEW_PREFIX followed by the
 * writer's process id, in the same folder, then renames it over the table.
 * Cron daemons skip such a name: busybox crond every name with a ".", and
 * crontab(5) daemons every name that starts with one. */
#define CROND_CRONTAB_NEW_PREFIX "." CROND_CRONTAB_NAME ".new-"
#define CROND_STATIC_LIST_PATH "/usr/local/modules/files/static_crond_list" /* starts every crontab */
#define CROND_FLASH_DIR "/usr/local/config"                      /* the persistent area on flash */
#define CROND_FLASH_COPY_PATH CROND_FLASH_DIR "/config.xml"     /* made by access_mtd */

/* The lock every changing operation holds, in the folder only root may
 * write, and how long one waits for it. */
#define CROND_LOCK_PATH "/etc/NAS_CFG/.crond_schedule.lock"
#define CROND_LOCK_WAIT_SECONDS 30

/* The lines that end every rebuilt crontab; the first runs every minute. */
#define CROND_FIXED_CRONTAB_LINES \
    "* * * * * sysinfo_update.sh\n" \
    "0 3 * * 1 getHddWhiteList.sh\n"

/* The shell that runs the library's commands, crontab jobs (as crond runs
 * them) and crondctl's. */
#define CROND_SHELL_PATH "/bin/sh"

/* ---- The schedule in the configuration tree ----
 * Paths as the database client takes them: "name:N" is the N-th child of
 * that name, "name#" the number of such children.  The formats take the
 * module name (%s) and the item or list position (%d). */
#define CROND_ROOT "/system_mgr/crond"
#define CROND_LIST_NODE "list"            /* CROND_ROOT/list/name:K, the module list */
#define CROND_LIST_COUNT_PATH CROND_ROOT "/" CROND_LIST_NODE "/name#"
#define CROND_LIST_ENTRY_FMT CROND_ROOT "/" CROND_LIST_NODE "/name:%d"
#define CROND_MODULE_FMT CROND_ROOT "/%s"
#define CROND_MODULE_COUNT_FMT CROND_MODULE_FMT "/count" /* kept by the presets */
#define CROND_ITEM_COUNT_FMT CROND_MODULE_FMT "/item#"
/* An item's path up to its number: the module writer counts the number up
 * after it in place. */
#define CROND_ITEM_PREFIX_FMT CROND_MODULE_FMT "/item:"
#define CROND_ITEM_FMT CROND_ITEM_PREFIX_FMT "%d"
#define CROND_ITEM_NODE_FMT CROND_ITEM_FMT "/%s"
/* The nodes of an item, in the order an item is written: the method code,
 * the five time fields in crontab order, the command; "smart" items also
 * carry a slot. */
#define CROND_METHOD_NODE "method"
#define CROND_TIME_NODES "1", "2", "3", "4", "5"
#define CROND_RUN_NODE "run"
#define CROND_SLOT_NODE "slot"
#define CROND_QUOTA_MODULE "quota_monitor" /* listed, never written to the crontab */
#define CROND_SMART_MODULE "smart"         /* the only module whose items carry a slot */

/* ---- Limits of a crontab line ---- */
#define CROND_FIELD_MAX 7      /* bytes of a time field */
#define CROND_COMMAND_MAX 255  /* bytes of a command, and of a pattern of removal */
/* The longest module name accepted: every path built from it, up to the
 * largest item number, fits the 256-byte paths of LIB_CROND_DEL. */
#define CROND_MODULE_NAME_MAX 217

#endif /* CROND_DEVICE_H_PUBLIC */
