/*
 * Splits a text into items that each end with the delimiter. SetText guarantees the closing one,
 * and Count and Item scan the stored text anew on each call. Set the delimiter before the text,
 * because changing it later does not revisit what is stored.
 */
#include "foundation/kelStringParse.h"

namespace kel {

void TkelStringParse::SetText(const std::string& aText) {
  fText = aText;
  if (!fDelimiter.empty() &&
      (fText.size() < fDelimiter.size() ||
       fText.compare(fText.size() - fDelimiter.size(), fDelimiter.size(), fDelimiter) != 0))
    fText += fDelimiter;
}

int TkelStringParse::Count() const {
  // An empty delimiter would match without advancing, and the loop would never end.
  if (fDelimiter.empty()) return 0;
  int n = 0;
  for (std::size_t p = fText.find(fDelimiter); p != std::string::npos;
       p = fText.find(fDelimiter, p + fDelimiter.size()))
    ++n;
  return n;
}

std::string TkelStringParse::Item(int aPosition) const {
  if (aPosition < 1 || fDelimiter.empty()) return std::string();
  std::size_t start = 0;
  for (int i = 1; i < aPosition; ++i) {
    const std::size_t p = fText.find(fDelimiter, start);
    if (p == std::string::npos) return std::string();
    start = p + fDelimiter.size();
  }
  // "a;b" is stored as "a;b;", so item 2 starts at 2, ends at 3 and gives "b".
  const std::size_t end = fText.find(fDelimiter, start);
  if (end == std::string::npos) return std::string();
  return fText.substr(start, end - start);
}

}  // namespace kel
