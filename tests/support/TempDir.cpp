/*
 * Makes, fills and removes a temporary folder, and swaps the program directory for the life of a
 * scope object. Nested scopes must end in reverse order, since each puts back the value it found.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/rtl/ProgramDir.h"

namespace kel::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kelnfe-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl then holds the real folder name.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  FPath = tmpl + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  // Gives back owner rights a test may have taken from the folder, so it can be emptied; with ec a
  // failure does not throw.
  std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(FPath, ec);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(File(name), std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + File(name));
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ProgramDirScope::ProgramDirScope(const std::string& folder)
    : FPrevious(rtl::ProgramDirectory()) {
  rtl::SetProgramDirectory(folder);
}

ProgramDirScope::~ProgramDirScope() { rtl::SetProgramDirectory(FPrevious); }

}  // namespace kel::test
