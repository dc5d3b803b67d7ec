// Text utilities every subsystem leans on: name resolution against the program directory,
// files in use, accent replacement, zero filling. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kel {

// The program directory with its trailing separator; EkelDirNotFoundException
// "Não foi possível encontrar o Diretório Atual: %s" when the folder does not exist.
std::string GetProgramDir();

// Appends the separator to a non-empty path that does not end with it.
std::string IncludeTrailingBackslash(std::string_view aPath);
// A name with a drive stays; any other is put under the program directory.
std::string AbsolutePath(std::string_view aName);
// Resolution of configured names: a file or folder under the program directory wins over the
// name itself; an existing folder ends with the separator.
std::string ResolvePath(std::string_view aName);
// The same, also telling whether the result names a file (true only when it was seen as one).
std::string ResolvePath(std::string_view aName, bool& aIsFile);

// One name's resolution kept for the life of its owner (a component lives one call): the
// folder a call reads every template from is looked at once, not once per template and note.
// A new name is resolved again. One thread.
class TResolvedPath {
 public:
  const std::string& Of(std::string_view aName);
  // aName's resolution just made elsewhere, kept as if Of had made it.
  void Keep(std::string_view aName, std::string aPath);

 private:
  bool FSet = false;
  std::string FName, FPath;
};
// 0 documents, 1 common application data, 2 local application data, 3 program files,
// 4 common documents; "" when the platform has none. Other numbers: EkelException.
std::string SpecialFolder(int aFolder);

// True while a writer holds the file (see rtl::IsFileInUse); readers never make it so.
bool FileInUse(const std::string& aFileName);
// Waits while a writer holds the file (100 ms steps; other readers never make it wait), then
// returns its text (UTF-8; files that are not UTF-8 are read as Windows-1252). A file that
// cannot be read: EkelFileNotFoundException.
std::string ReadTextFile(const std::string& aFileName);

std::string FillZeros(std::string_view aText, std::size_t aWidth);
// The characters of aText found in aAllowed, in order (code points, not bytes).
std::string KeepChars(std::string_view aText, std::string_view aAllowed);
// The text without tabs, carriage returns, line feeds and spaces (Base64 as it is compared).
std::string RemoveBlanks(std::string_view aText);
// Replaces the accented letters (and the ordinal signs) by plain ones, code point by code point.
std::string RemoverAcentos(std::string_view aText);
// The same on UTF-16 text; a lone surrogate raises EConvertError.
std::u16string RemoverAcentos(std::u16string_view aText);

}  // namespace kel
