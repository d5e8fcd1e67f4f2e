/* SPDX-License-Identifier: MIT */
/*
 * xmldbc: the device's configuration database client, as device programs see
 * it.  This is a stand-in for the device's own closed libxmldbc with the same
 * five operations, for machines that lack it.
 *
 * The tree lives in the calling process.  It is loaded from
 * "/etc/NAS_CFG/config.xml" on first use; a missing file gives an empty tree
 * under a root element "config".  Paths address the children of the file's
 * root element:
 *
 *     /a/b/c        the first "c" below the first "b" below the first "a"
 *     /a/b:3        the third child named "b" of "a" (positions count from 1)
 *     /a/b#         the number of children named "b" of "a" (xml_get_int only)
 *
 * A path that is not absolute, has an empty segment, a position that is not a
 * positive decimal, "#" anywhere but at its end, or more than 64 segments is
 * malformed: the call fails and changes nothing.  Positions stay dense: deleting child N moves
 * the later ones down one place; writing at count + 1 appends; writing past
 * count + 1 is refused.
 *
 * Node names that are not XML names ("1", "a b", "_x...") are stored escaped
 * as _xHHHH_ (ISO SQL/XML, as XmlConvert.EncodeName does); values are stored
 * as element text and come back byte for byte.  Names and values must be
 * valid UTF-8 without control characters other than tab, line feed and
 * carriage return, which XML 1.0 cannot hold.
 *
 * The five calls may be made from any threads of a process at once: each
 * holds one lock of the process from start to end (a mutex initialised
 * statically: nothing runs or is allocated at load), so they run one after
 * another.  A child made
 * by fork() while another thread is inside a call must not call them.
 *
 * One database holds one tree for every program.  Every call first checks
 * whether another process saved the file since this process loaded or
 * saved it; if so, the newer tree is loaded, and the changes this process
 * made since its last save (or load) are made again on it, in order, as
 * if both programs had worked on one tree: another program's save in the
 * middle of a series of writes leaves this process's tree holding its
 * change and the whole series.  A change is made again only where it means
 * the same there:
 *   - every position given on its path ("name:N") must count a list of as
 *     many entries as it did here (else it would name another entry: a
 *     value would land in an entry the other program appended, or moved);
 *   - a deletion at a position must find the node there as it was here,
 *     with all below it (else it would remove what the other program
 *     changed, or another entry);
 *   - nothing at a position in, or below, a list where a change was left
 *     out is made again (the fields of an entry whose append was left out
 *     would land in the other program's entry).
 * A name without a position means the first of that name in whichever
 * tree.  What cannot be made again is left out, the rest is kept, and the
 * next xml_write_file() of the configuration file fails with -ESTALE,
 * writing nothing; the save after it writes what was kept.  -ESTALE comes
 * from nothing else.  A file replaced by other means than a save (which
 * the counter below does not show) is found at the next save, and the
 * same happens then.
 * Each save counts itself in System V shared memory that every process
 * using the database attaches, so that the check costs no system call:
 * segments of 24 bytes, mode 0644 (every reader sees the saves, only root
 * and the segment's owner count them), each marked for removal as it is
 * made, so that it goes with the last process that has it attached.  A
 * process watches one segment, never one that another user could change;
 * every save counts in every segment.  No file holds the count: a mapped
 * file that someone truncated would kill the next process to read it with
 * SIGBUS.  Without System V shared memory every call looks at the file
 * itself.  A file replaced by other means is noticed after the next save
 * by any process, and at every call while the file is unusable or there is
 * no shared count.
 *
 * A file that exists but cannot be parsed (or is larger than 64 MiB, nests
 * elements more than 65 deep, or holds a character reference to no
 * character: NUL, a surrogate, past U+10FFFF) is reported once on standard
 * error and never overwritten: every call fails with -EBADMSG until the
 * file is mended or removed.  One that cannot be read fails every call
 * with the errno of the read (-EACCES: run as root; -EMFILE: too many open
 * files), said once on standard error with what to do; every call tries it
 * again.  Whatever loads, a save writes so that it loads again to the same
 * values: characters that XML text cannot hold (control characters, U+FFFE,
 * U+FFFF) as character references.  A save that would write more than
 * 64 MiB fails with -EFBIG.
 *
 * No descriptor the stand-in opens is 0, 1 or 2 (a slot the caller closed
 * is filled with /dev/null), and each is close-on-exec.
 *
 * Failures are negative errno values: -EINVAL (malformed path, null or
 * unstorable argument), -ENOENT (no such node), -ERANGE (position past
 * count + 1, or a number that is not an int), -EBADMSG (unreadable file),
 * -ESTALE (an unsaved change that could not be carried over onto another
 * process's save, above), or the errno of a failed file operation.
 */
#ifndef XMLDBC_H
#define XMLDBC_H

#if defined(XMLDBC_BUILD)
#define XMLDBC_API __attribute__((visibility("default")))
#else
#define XMLDBC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* For "/a/b#": the number of "b" children of "a", 0 when there are none or
 * "a" is missing.  For a plain path: the node's text as a decimal int. */
XMLDBC_API int xml_get_int(const char *path);

/* Copies the node's text, NUL-terminated, into DESTINATION within CAPACITY
 * bytes and returns the text's full length: a result >= CAPACITY means the
 * copy was cut.  A missing node leaves DESTINATION empty and returns -ENOENT. */
XMLDBC_API int xml_get_str(const char *path, int capacity, char *destination);

/* Stores TEXT as the node's text, creating missing nodes on the way.
 * Returns 0. */
XMLDBC_API int xml_set_str(const char *path, const char *text);

/* Removes the node and its subtree.  Returns 0. */
XMLDBC_API int xml_del(const char *path);

/* Saves the whole tree to FILE atomically and durably (a temporary file in
 * the same folder, fsynced, renamed over FILE, the folder fsynced).  A new
 * file gets mode 0600 whatever the umask; an existing one keeps its mode
 * and (for root) its owner.  Returns 0, or a negative value with FILE left
 * as it was.
 *
 * A save of the configuration file when nothing changed since this
 * process's last save of it, or since it loaded it at first use, writes
 * nothing, syncs nothing and returns 0: the file is already what it would
 * write.  Nothing changed means: no xml_set_str() or xml_del() since (a
 * value set to what it was counts as a change), no unsaved change carried
 * over onto another process's save, and the file is still the one this
 * process wrote or loaded, holding the text a save would write.  After
 * another program's save, a file replaced by other means, or a removed
 * file, the save writes.
 *
 * The temporary file "FILE.tmp-XXXXXX", and the second name
 * "FILE.tmp-XXXXXX.old" the old file has meanwhile, are each held with
 * flock(2) by the save from just after they are made until they are gone.
 * A save that dies (killed at any point) leaves them unlocked: every save,
 * and every load of the configuration, first removes such files whose lock
 * it can take without waiting, and never one of a save still running in
 * another process, so that what dead saves left never fills the folder. */
XMLDBC_API int xml_write_file(const char *file);

#ifdef __cplusplus
}
#endif

#endif /* XMLDBC_H */
