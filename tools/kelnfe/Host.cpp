/*
 * Carries text between the UTF-8 command line and the library's UTF-16 interface. Arguments and
 * decoded input become Wide objects, and what the library returns goes through Take and then
 * PrintResult to standard output. Paths are checked or completed beforehand, since the library
 * reads some arguments either as a name or as the text itself.
 */
#include "Host.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include "Output.h"
#include "Utf16.h"

namespace kelnfe {

Wide::Wide(std::string_view aUtf8) : FText(ToUtf16(aUtf8)) {}

std::string Take(kelBSTR aResult) {
  // Owns the string before the conversion, so it is freed even if ToUtf8 throws. The length comes
  // from SysStringLen, not from a terminator.
  const std::unique_ptr<kelOLECHAR, decltype(&SysFreeString)> owned(aResult, &SysFreeString);
  if (!aResult) return {};
  return ToUtf8(std::u16string_view(aResult, SysStringLen(aResult)));
}

std::u16string ReadInput(const std::string& aPath) {
  if (aPath == "-") {
    std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (std::cin.bad()) throw std::runtime_error("standard input could not be read");
    return DecodeFile(bytes);
  }
  std::ifstream in(aPath, std::ios::binary);
  if (!in) throw std::runtime_error(aPath + ": the file could not be opened");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error(aPath + ": the file could not be read");
  return DecodeFile(bytes);
}

void CheckConfigFile(const std::string& aPath) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(aPath, ec))
    throw std::runtime_error("arquivo de configuração " + aPath + " não encontrado");
}

std::string LogArgument(const std::string& aArgument) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path(aArgument);
  // A "<" marks the argument as the log's own text, which must pass unchanged.
  if (aArgument.empty() || path.is_absolute() || aArgument.find('<') != std::string::npos ||
      !fs::is_regular_file(path, ec))
    return aArgument;
  const fs::path full = fs::absolute(path, ec);
  return ec ? aArgument : full.lexically_normal().string();
}

void PrintResult(const std::string& aText) {
  if (aText.empty()) return;
  const std::string shown = ForTerminal(aText);
  std::cout << shown;
  if (shown.back() != '\n') std::cout << '\n';
}

// Example: a|"b|c ""d""" gives two lines, a and b|c "d". An empty input gives no lines, while a
// trailing "|" adds an empty last one.
std::vector<std::string> SplitList(std::string_view aJoined) {
  std::vector<std::string> lines;
  if (aJoined.empty()) return lines;
  std::string line;
  std::size_t i = 0;
  for (;;) {
    if (i < aJoined.size() && aJoined[i] == '"') {
      // A quoted line ends at a quote that is not doubled.
      for (++i; i < aJoined.size(); ++i) {
        if (aJoined[i] != '"') {
          line += aJoined[i];
        } else if (i + 1 < aJoined.size() && aJoined[i + 1] == '"') {
          line += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    }
    // Up to the separator (text after a closing quote stays with its line).
    while (i < aJoined.size() && aJoined[i] != '|') line += aJoined[i++];
    lines.push_back(std::move(line));
    line.clear();
    if (i >= aJoined.size()) break;
    ++i;  // the "|"
  }
  return lines;
}

}  // namespace kelnfe
