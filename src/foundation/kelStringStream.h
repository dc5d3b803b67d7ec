// Text built line by line, each line ended by a carriage return alone.
#pragma once

#include <string>

namespace kel {

class TkelStringStream {
 public:
  // Writes s and one carriage return at the stream position; Count grows by one.
  void Add(const std::string& s);
  int Count() const { return fCount; }
  // The text between the index-th carriage return (0: the start) and the next one.
  std::string Line(int aIndex) const;
  // Replaces the content with the file's bytes; EkelFileNotFoundException when unreadable.
  void LoadFromFile(const std::string& aFileName);
  const std::string& DataString() const { return fData; }
  void SetDataString(std::string aText);

 private:
  std::string fData;
  std::size_t fPosition = 0;
  int fCount = 0;
};

}  // namespace kel
