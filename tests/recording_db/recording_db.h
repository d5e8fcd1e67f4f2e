// SPDX-License-Identifier: MIT
// A test double of the configuration database: a flat map from path to
// value whose positions may be sparse, which logs every call of the library.
// Linked in place of the stand-in (it carries the same soname).
#ifndef RECORDING_DB_H
#define RECORDING_DB_H

#ifdef __cplusplus
extern "C" {
#endif

// Empties the store and the log and clears every switch.
void recdb_reset(void);
// Stores a value without logging it.
void recdb_put(const char *path, const char *value);
// Makes xml_get_int(PATH) answer VALUE.
void recdb_force_int(const char *path, int value);
// When on, xml_del succeeds and changes nothing.
void recdb_stuck_deletes(int on);
// Makes the Nth xml_set_str from now fail (1 = the next one); 0 = never.
void recdb_fail_set(int n);
// The calls so far, one a line: "get_int P", "get_str P CAP", "set P=V",
// "del P", "write F".
const char *recdb_log(void);
void recdb_clear_log(void);
// The stored value at PATH, or null.
const char *recdb_value(const char *path);
// The number of stored paths that start with PREFIX.
int recdb_count_prefix(const char *prefix);

#ifdef __cplusplus
}
#endif

#endif
