// The library's exception tree (declared in the public header for C++ hosts) and the
// exception log: every EkelNFeException descendant appends one line to "nfe_exception.log" in
// the program directory when it is created.
#pragma once

#include <string>

#include "kelNFELib.hpp"
#include "platform/rtl/Format.h"

namespace kel {

// Full name of the exception log: program directory + "nfe_exception.log".
std::string NFeExceptionLogFile();

}  // namespace kel
