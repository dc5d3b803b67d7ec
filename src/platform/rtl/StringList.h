// The platform's string list: lines of text, name=value pairs, files. Not thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kel::rtl {

class StringList {
 public:
  StringList() = default;
  virtual ~StringList() = default;
  // Declared, as the virtual destructor would leave a list copied where it could be moved.
  StringList(const StringList&) = default;
  StringList& operator=(const StringList&) = default;
  StringList(StringList&&) noexcept = default;
  StringList& operator=(StringList&&) noexcept = default;

  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& operator[](int i) const { return FItems.at(static_cast<std::size_t>(i)); }
  std::string& operator[](int i) { return FItems.at(static_cast<std::size_t>(i)); }
  int Add(std::string_view s);
  void Insert(int i, std::string_view s);
  void Delete(int i);
  void Clear() { FItems.clear(); }
  // Letter case ignored, as the platform's lists do by default. -1 when absent.
  int IndexOf(std::string_view s) const;

  // Every line followed by carriage return and line feed.
  std::string Text() const;
  // Splits at CR LF, CR or LF; a final line break adds no empty line.
  virtual void SetText(std::string_view s);

  // name=value lines: names compared without regard to letter case.
  int IndexOfName(std::string_view name) const;
  std::string Name(int i) const;
  std::string ValueFromIndex(int i) const;
  std::string Value(std::string_view name) const;
  // An empty value removes the line, as the platform does.
  void SetValue(std::string_view name, std::string_view value);

  // Reads the file as text (byte-order mark, UTF-8 or Windows-1252). Raises EConvertError
  // naming the file when it cannot be read.
  void LoadFromFile(const std::string& fileName);
  // Writes UTF-8 text; raises EConvertError naming the file when it cannot be written.
  void SaveToFile(const std::string& fileName) const;

  const std::vector<std::string>& Items() const { return FItems; }

 private:
  std::vector<std::string> FItems;
};

}  // namespace kel::rtl
