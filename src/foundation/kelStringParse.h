// Delimiter-separated items: Count is the number of delimiters, items are counted from 1.
#pragma once

#include <string>

namespace kel {

class TkelStringParse {
 public:
  const std::string& Delimiter() const { return fDelimiter; }
  void SetDelimiter(std::string aDelimiter) { fDelimiter = std::move(aDelimiter); }
  const std::string& Text() const { return fText; }
  // Stores the text, appending the delimiter when it does not end with it.
  void SetText(const std::string& aText);
  int Count() const;
  // Position 0 (or past the end) gives an empty text.
  std::string Item(int aPosition) const;

 private:
  std::string fDelimiter = ";";
  std::string fText;
};

}  // namespace kel
