// How kelnfe calls the library as a host does: UTF-16 arguments that live for the call, the
// OLE-string results taken over (freed with SysFreeString) and turned back into UTF-8, and the
// XML arguments read from files or standard input.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelNFELib.h"

namespace kelnfe {

// The options every command shares: the configuration file (empty: the library takes the
// program directory's nfeConfig.ini) and the contingency switch of the dispatcher exports.
struct Globals {
  std::string Config;
  bool Scan = false;
  int32_t TipoEmissao() const { return Scan ? 2 : 1; }
};

// A text argument in UTF-16 for the length of the call it is written in.
class Wide {
 public:
  explicit Wide(std::string_view aUtf8);
  explicit Wide(std::u16string aText) : FText(std::move(aText)) {}
  operator kelPCWSTR() const { return FText.c_str(); }

 private:
  std::u16string FText;
};

// Takes over an OLE-string result: frees it and returns its UTF-8 text ("" for a null one).
std::string Take(kelBSTR aResult);

// The text of an input file, or of standard input for "-", decoded as DecodeFile does.
// Raises std::runtime_error naming the file when it cannot be read.
std::u16string ReadInput(const std::string& aPath);

// A log argument as the library takes it (a name in the log directory, a path or the log's
// text): a relative path of an existing file of the current directory becomes that file's
// full path, since the library would look for a relative name in the log directory.
std::string LogArgument(const std::string& aArgument);

// A configuration named by the user must be an existing file: raises std::runtime_error
// naming it otherwise.
void CheckConfigFile(const std::string& aPath);

// Prints a result: line breaks as ForTerminal makes them, and a final one when it lacks it;
// nothing for an empty result.
void PrintResult(const std::string& aText);

// The lines of a list the library joined with "|" (a line with a blank, a control character,
// a double quote or "|" enclosed in double quotes, its double quotes doubled).
std::vector<std::string> SplitList(std::string_view aJoined);

}  // namespace kelnfe
