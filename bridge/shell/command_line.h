// The program's command line. The bridge itself runs without arguments;
// --help and --version only print and end, before any directory is looked
// at, so asking for help never starts a bridge in the current directory.
#pragma once

#include <optional>
#include <ostream>

namespace veltar {

// Exit status for a command line the program does not take.
inline constexpr int kUsageExitStatus = 2;

// Nothing when the bridge is to run (no arguments); otherwise the exit status
// after --help or --version was printed to `out` (0), or after a one-line
// error on `errors` (kUsageExitStatus).
std::optional<int> HandleCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& errors);

}  // namespace veltar
