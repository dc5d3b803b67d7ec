// The parser of the tax authority's pipe-separated TXT layout: one record per line, the record
// identifier first, then the field values. Each record goes to a callback as a list of
// (group, position, value) elements. Not thread-safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

struct TRecElements {
  std::string_view Group;  // the record identifier, upper case
  int Index = 0;           // position of the value in the record (the identifier is 1)
  std::string_view Value;
};

class TkelRecParser {
 public:
  // Group, elements (the first an empty placeholder at position 0), index of the last element.
  // The views live until the callback returns.
  using onGroupSelected =
      std::function<void(std::string_view, const std::vector<TRecElements>&, int)>;

  std::string_view REC() const { return FText; }
  // The file's text when aValue names an existing file, otherwise aValue itself.
  void SetREC(const std::string& aValue);
  // Parses the caller's text, which must outlive Execute, without copying it.
  void SetView(std::string_view aText) {
    FRec.clear();
    FText = aText;
  }
  onGroupSelected OnGroupSelected;

  // Calls OnGroupSelected once per line that is not blank.
  void Execute();
  // Number (from 1) of the line being handed over, during Execute.
  int Linha() const { return FLinha; }
  // Positions a record may carry: the layout's longest record has 25. Values past it are not
  // handed over (a line of millions of "|" would otherwise take forty bytes per character);
  // NaoLidos tells, during the callback, how many of those were not empty.
  static constexpr int kMaxPosicao = 100000;
  int NaoLidos() const { return FNaoLidos; }

 private:
  std::string FRec;        // the text, when the parser holds it
  std::string_view FText;  // what Execute parses
  std::string FGroup;  // the current record's identifier, upper-cased
  std::vector<TRecElements> FElements;
  int FLinha = 0;
  int FNaoLidos = 0;
};

}  // namespace kel
