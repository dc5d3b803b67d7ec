// File names the driver is handed, made names of this platform. Names come from Windows
// settings: "\" separates folders, letter case does not matter, and "\Templates\..." (no
// drive) lies under the program directory.
#pragma once

#include <string>

namespace kel::danfe {

// "\" becomes "/"; a name that begins with "\" is put under the program directory.
std::string ArquivoLocal(const std::string& aNome);
// The existing file a setting names: as given, else (for a relative name) under the program
// directory, each tried with folder and file names matched without regard to letter case.
// A file found nowhere is placed in the first of those folders that exists (the program
// directory's first for a relative name), else returned as ArquivoLocal gives it.
std::string LocalizarArquivo(const std::string& aNome);

}  // namespace kel::danfe
