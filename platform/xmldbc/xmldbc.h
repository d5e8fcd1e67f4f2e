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
 * Every call first checks whether another process saved the file since this
 * process loaded or saved it; if so, the tree is reloaded.  A save never
 * replaces a newer one: changes of this process that were not yet saved when
 * another process saved are dropped at that reload, and the next
 * xml_write_file() of the configuration file fails with -ESTALE, writing
 * nothing; so does a save after the file was replaced by other means that
 * the shared counter does not show, which also reloads the tree.  Either
 * way the newer file stays, and the next call works on it.  (Carrying the
 * changes over instead could not be done faithfully: they are made at
 * positions, which the other save may have given to other nodes.)
 * Each save counts itself in "/etc/NAS_CFG/.config.xml.changes", mapped by
 * every process, so that the check costs no system call.  A file replaced by
 * other means is noticed after the next save by any process, and at every
 * call while the file is unusable or the counter cannot be mapped.
 *
 * A file that exists but cannot be parsed (or is larger than 64 MiB, or
 * nests elements more than 65 deep) is reported once on standard error and
 * never overwritten: every call fails with -EBADMSG until the file is mended
 * or removed.  A save that would write more than 64 MiB fails with -EFBIG.
 *
 * Failures are negative errno values: -EINVAL (malformed path, null or
 * unstorable argument), -ENOENT (no such node), -ERANGE (position past
 * count + 1, or a number that is not an int), -EBADMSG (unreadable file),
 * -ESTALE (a save over a newer one, above), or the errno of a failed file
 * operation.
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
 * file gets mode 0600; an existing one keeps its mode.  Returns 0, or a
 * negative value with FILE left as it was. */
XMLDBC_API int xml_write_file(const char *file);

#ifdef __cplusplus
}
#endif

#endif /* XMLDBC_H */
