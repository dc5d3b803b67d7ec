#include "conversion/kelRecParser.h"

#include "conversion/kelConvUtils.h"

namespace kel {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

void TkelRecParser::SetREC(const std::string& aValue) {
  FRec = TextoOuArquivo(aValue);
  FText = FRec;
}

void TkelRecParser::Execute() {
  TkelLineReader lines(FText);
  std::string_view line;
  FLinha = 0;
  while (lines.Next(line)) {
    ++FLinha;
    std::size_t b = 0, e = line.size();
    while (b < e && IsBlank(line[b])) ++b;  // trimmed of blanks and control characters
    while (e > b && IsBlank(line[e - 1])) --e;
    if (b == e) continue;
    line = line.substr(b, e - b);
    // A record reads the same with or without its final "|". Its values are the fields after
    // the identifier, up to the end of the line: a value that happens to read "end_of_line"
    // is a value like any other.
    if (line.back() == '|') line.remove_suffix(1);
    std::size_t bar = line.find('|');
    const std::string_view id = line.substr(0, bar);
    FGroup.assign(id);
    for (char& c : FGroup)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    FElements.clear();
    FElements.push_back(TRecElements{});
    int n = 2;
    FNaoLidos = 0;
    while (bar != std::string_view::npos) {
      const std::size_t next = line.find('|', bar + 1);
      const std::size_t end = next == std::string_view::npos ? line.size() : next;
      if (n <= kMaxPosicao)
        FElements.push_back(TRecElements{FGroup, n++, line.substr(bar + 1, end - bar - 1)});
      else if (end > bar + 1)
        ++FNaoLidos;
      bar = next;
    }
    if (OnGroupSelected) OnGroupSelected(FGroup, FElements, static_cast<int>(FElements.size()) - 1);
  }
  FLinha = 0;
}

}  // namespace kel
