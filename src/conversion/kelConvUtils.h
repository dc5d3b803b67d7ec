// What the text readers share: telling a file name from the text itself, and walking a text
// line by line without copying it.
#pragma once

#include <string>
#include <string_view>

namespace kel {

class TkelNFeDataSets;

// The rule switches a reader sets on the container it fills, and the rule engine it hands the
// container when a switch is on.
struct TkelRegrasConversao {
  bool ValidaRegrasNegocio = false;
  bool ValidaRegrasNegocioHalden = false;
  std::string ExcecoesDeRegras;
  void AplicarEm(TkelNFeDataSets& aDataSet) const;
};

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
