/*
 * Works out the program directory on the first call and keeps it in one static string, which the
 * getter returns by reference and the setter overwrites.
 */
#include "platform/rtl/ProgramDir.h"

#include <cstdlib>
#include <unistd.h>

#include "platform/rtl/Files.h"

namespace kel::rtl {

namespace {

std::string Determine() {
  if (const char* home = std::getenv("KELNFE_HOME"); home && *home)
    return IncludeTrailingPathDelimiter(home);
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "./";
  // readlink writes no terminator and returns the length, so the buffer is cut to it.
  buf.resize(static_cast<std::size_t>(n));
  return ExtractFilePath(buf);
}

std::string& Storage() {
  static std::string dir = Determine();
  return dir;
}

}  // namespace

const std::string& ProgramDirectory() { return Storage(); }

void SetProgramDirectory(const std::string& folder) {
  Storage() = IncludeTrailingPathDelimiter(folder);
}

}  // namespace kel::rtl
