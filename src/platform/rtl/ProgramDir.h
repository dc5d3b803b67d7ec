// The program directory: $KELNFE_HOME when set, else the folder of the host executable, with a
// trailing separator. Read once (when the library loads); reads are thread-safe.
#pragma once

#include <string>

namespace kel::rtl {

const std::string& ProgramDirectory();
// Points the program directory elsewhere: for the command-line program's options and tests.
// Not for use while other threads read it.
void SetProgramDirectory(const std::string& folder);

}  // namespace kel::rtl
