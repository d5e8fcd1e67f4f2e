// SPDX-License-Identifier: MIT
// The two lines that end every crontab the library writes.
#ifndef TESTS_FIXED_LINES_H
#define TESTS_FIXED_LINES_H

#include <string>

namespace oracle {

inline const std::string FIXED_LINES = "* * * * * sysinfo_update.sh\n0 3 * * 1 getHddWhiteList.sh\n";

} // namespace oracle

#endif
