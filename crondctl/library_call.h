// SPDX-License-Identifier: MIT
// The library's operations as crondctl calls them: after a wait for the
// lock that --wait bounds, and with what the library prints kept out of
// crondctl's own output.
#ifndef CRONDCTL_LIBRARY_CALL_H
#define CRONDCTL_LIBRARY_CALL_H

namespace crondctl {

// While it lives, standard output is standard error: the library's
// messages ("ERROR: input fail") and those of the programs it runs land
// there, never in crondctl's output (for a web handler, the response).
class OutputAside {
public:
    OutputAside() noexcept;
    ~OutputAside();
    OutputAside(const OutputAside &) = delete;
    OutputAside &operator=(const OutputAside &) = delete;

private:
    int saved_ = -1;
};

// Waits up to SECONDS (0: looks once) until no program holds the schedule
// lock, holding nothing itself when it returns: false when one held it
// throughout.  A lock file that is missing or not a regular file is the
// library's to judge, and no reason to wait.
bool lock_comes_free(int seconds);

// Runs a call of the library with its output aside.
template <typename F> auto call_library(F &&f)
{
    const OutputAside aside;
    return f();
}

} // namespace crondctl

#endif
