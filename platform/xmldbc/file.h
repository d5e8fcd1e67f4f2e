// SPDX-License-Identifier: MIT
// The configuration file on disk: identity, reading, and atomic replacement.
#ifndef XMLDBC_FILE_H
#define XMLDBC_FILE_H

#include <string>
#include <sys/stat.h>

namespace xmldbc {

// Enough of a file's identity to tell that another process replaced it.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};

    bool operator==(const FileStamp &o) const;
    // The same text: a change of the inode alone (a mode, a second name
    // that a save of this process made and took back) does not count.
    bool same_text(const FileStamp &o) const;
};

FileStamp stamp_of(const char *path);

// Fills each of descriptors 0, 1 and 2 that is closed with /dev/null (open
// for reading, close-on-exec), so that a file opened next lands above
// them: a caller that closed its standard descriptors would otherwise write
// its own output into the configuration, from any thread, while the file
// is open.  As SQLite's robust_open does, before the file is opened.
void fill_stdio();

// FD, or when it is 0, 1 or 2 (a slot another thread closed meanwhile) a
// duplicate of it above them, with the slot filled as fill_stdio() fills
// it.  -1 (FD closed) when no duplicate can be had.
int off_stdio(int fd);

// The largest configuration file read or written.  The device's own is
// about a megabyte; anything far larger is no configuration.
inline constexpr size_t MAX_FILE_BYTES = 64u << 20;

// Reads the whole file.  0, or -errno (-ENOENT when it does not exist,
// -EFBIG when it holds more than MAX_FILE_BYTES).
int read_file(const char *path, std::string &data, FileStamp &stamp);

// Replaces PATH with DATA through a fsynced temporary file in the same
// folder and a rename; the folder is fsynced afterwards.  A new file gets
// mode 0600, an existing one keeps its mode and owner.  0, or -errno with
// PATH untouched and no temporary file left.
//
// The temporary file ("PATH.tmp-XXXXXX") and the second name it gives the
// old file meanwhile ("PATH.tmp-XXXXXX.old") are each held with flock(2)
// by the save, from just after they are made until they are gone; so
// whoever can take that lock without waiting knows that the save that made
// the file died.
int replace_file(const char *path, const std::string &data);

// Removes the files that saves of PATH which died left beside it: those
// whose lock nobody holds.  A file of a save still running is never
// touched.
void remove_leftovers(const char *path);

} // namespace xmldbc

#endif
