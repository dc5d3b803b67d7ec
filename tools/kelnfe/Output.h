// What kelnfe shows its user: the library's errors in whole lines, and the exit status that
// tells whether the output was written.
#pragma once

#include <string>
#include <string_view>

#include "kelNFELib.hpp"

namespace kelnfe {

// The library joins the lines of some messages with bare carriage returns, which a terminal
// would draw over one another: every CR, CR LF and LF becomes a line break.
std::string ForTerminal(std::string_view aText);

// Prints "Class: message" (the library's exception) or the text to standard error. Returns the
// exit status of a failed command.
int ReportError(const kel::Exception& aError);
int ReportError(const std::string& aText);

// Flushes standard output; a write that failed there (a full disk, a closed pipe) turns a
// command's status into a failure, with the reason on standard error.
int FinishOutput(int aStatus);

}  // namespace kelnfe
