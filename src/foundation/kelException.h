// The library's exception tree (declared in the public header for C++ hosts) and the
// exception log: every EkelNFeException descendant appends one line to "nfe_exception.log" in
// the program directory (or the user's state folder, see NFeExceptionLogFile) when it is created.
#pragma once

#include <string>

#include "kelNFELib.hpp"
#include "platform/rtl/Format.h"

namespace kel {

// Full name of the exception log: program directory + "nfe_exception.log" when the user can
// append there, else ${XDG_STATE_HOME:-~/.local/state}/kelnfe/nfe_exception.log.
std::string NFeExceptionLogFile();

// An exception whose log line could not be written reaches its caller as EkelLogException,
// and what went wrong is lost to it. The last such exception of the calling thread is kept
// here, so a program can tell its user both; taking it clears it (both empty when none).
struct UnloggedException {
  std::string ClassName;
  std::string Message;
};
UnloggedException TakeUnloggedException();

// Appends one line "Class : text" to the exception log, as an exception of that class would:
// what a failure's message leaves out (the HTTP library's detail, the request's log name). A
// line that cannot be written is dropped: the failure it describes is reported anyway.
void AppendExceptionLog(const char* aClassName, const std::string& aText) noexcept;

}  // namespace kel
