// What the text readers share: telling a file name from the text itself, and walking a text
// line by line without copying it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/StringList.h"

namespace kel {

class TkelNFeDataSets;
class TXmlDataSet;

// The rule switches a reader sets on the container it fills, and the rule engine it hands the
// container when a switch is on.
struct TkelRegrasConversao {
  bool ValidaRegrasNegocio = false;
  bool ValidaRegrasNegocioHalden = false;
  std::string ExcecoesDeRegras;
  void AplicarEm(TkelNFeDataSets& aDataSet) const;
};

// What a reader could not place or take as given. Each entry is one line "EXCEPTION, class,
// message" (line breaks of the message become blanks); its line of the text (from 1; 0 where
// the reader does not know it) is kept apart, for the command-line program to print.
struct TkelErrosConversao {
  rtl::StringList Entradas;
  std::vector<int> Linhas;
  void Add(std::string_view aClass, std::string_view aMessage, int aLinha);
  void Clear() {
    Entradas.Clear();
    Linhas.clear();
  }
};

// Characters of a UTF-8 text (the unit a field's size counts).
std::size_t CodePoints(std::string_view aText);

// The group whose open record a record of aTable belongs to, when none is open: "H" outside
// an item, "DI" before the item's first declaration, "VOL" before the first volume; empty
// when the place is open.
std::string_view LugarFechado(const TkelNFeDataSets& aDataSet, const TXmlDataSet& aTable);

// True when aValue names an existing file. A value holding a line break or a NUL is text,
// never a name.
bool NomeDeArquivo(const std::string& aValue);
// The file's text (read with the text-file reader) when aValue names an existing file,
// otherwise aValue itself.
std::string TextoOuArquivo(const std::string& aValue);

// The lines of a text split at CR LF, CR or LF, as the platform's string lists split them.
class TkelLineReader {
 public:
  explicit TkelLineReader(std::string_view aText) : FText(aText) {}
  // The next line, false at the end; a final line break adds no empty line.
  bool Next(std::string_view& aLine);

 private:
  std::string_view FText;
  std::size_t FPos = 0;
};

}  // namespace kel
