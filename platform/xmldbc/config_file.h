// SPDX-License-Identifier: MIT
// The configuration file and the tree in memory: loading with validation,
// and saving.
#ifndef XMLDBC_CONFIG_FILE_H
#define XMLDBC_CONFIG_FILE_H

#include <string>

#include <pugixml.hpp>

#include "file.h"

namespace xmldbc {

// The root element of the file; paths address its children.
inline constexpr char ROOT_ELEMENT[] = "config";

// Loads PATH into DOC: 0, with a missing file giving an empty tree under
// the root element; or, for a file that cannot be read or is no
// configuration (not XML text, more than one root, nested too deep, too
// large, a reference to no character), a negative value (-EBADMSG for no
// configuration, else the errno of the read) with DOC empty and, in WHY,
// the path, the reason and what to do.  STAMP is the identity of what was
// read, TEXT its bytes (empty for a missing file).
int load_config(const char *path, pugi::xml_document &doc, FileStamp &stamp, std::string &text, std::string &why);

// Parses TEXT, which this process loaded or saved before (empty: a missing
// file), into DOC as a load would.  False when it does not parse.
bool parse_config(const std::string &text, pugi::xml_document &doc);

// The text a save of DOC writes, into TEXT.  False when it is too large
// for this process to load again.
bool render_config(const pugi::xml_document &doc, std::string &text);

// Saves DOC to FILE atomically and durably; TEXT is a buffer kept from one
// save to the next.  0, -EFBIG for a text this process could not load
// again, or the errno of a failed file operation.
int save_config(const pugi::xml_document &doc, const char *file, std::string &text);

} // namespace xmldbc

#endif
