#include "platform/rtl/StringList.h"

#include <cerrno>
#include <cstring>

#include "kelNFELib.hpp"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

namespace kel::rtl {

int StringList::Add(std::string_view s) {
  FItems.emplace_back(s);
  return Count() - 1;
}

void StringList::Insert(int i, std::string_view s) {
  if (i < 0 || i > Count()) throw EConvertError("List index out of bounds (" + IntToStr(i) + ")");
  FItems.insert(FItems.begin() + i, std::string(s));
}

void StringList::Delete(int i) {
  if (i < 0 || i >= Count()) throw EConvertError("List index out of bounds (" + IntToStr(i) + ")");
  FItems.erase(FItems.begin() + i);
}

int StringList::IndexOf(std::string_view s) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(FItems[static_cast<std::size_t>(i)], s)) return i;
  return -1;
}

std::string StringList::Text() const {
  std::string r;
  std::size_t n = 0;
  // The extra 2 is the CR LF that each line gets below.
  for (const auto& s : FItems) n += s.size() + 2;
  r.reserve(n);
  for (const auto& s : FItems) {
    r += s;
    r += "\r\n";
  }
  return r;
}

void StringList::SetText(std::string_view s) {
  FItems.clear();
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t e = i;
    while (e < s.size() && s[e] != '\r' && s[e] != '\n') ++e;
    FItems.emplace_back(s.substr(i, e - i));
    // CR LF counts as one break, so "a\r\n\r\nb" gives "a", "" and "b".
    if (e < s.size() && s[e] == '\r') {
      ++e;
      if (e < s.size() && s[e] == '\n') ++e;
    } else if (e < s.size()) {
      ++e;
    }
    i = e;
  }
}

int StringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const auto& s = FItems[static_cast<std::size_t>(i)];
    const std::size_t p = s.find('=');
    // Lines without '=' are skipped, and the first '=' splits: "a=b=c" has the name "a" and the
    // value "b=c". With duplicate names the first line wins.
    if (p != std::string::npos && SameText(std::string_view(s).substr(0, p), name)) return i;
  }
  return -1;
}

std::string StringList::Name(int i) const {
  const auto& s = (*this)[i];
  const std::size_t p = s.find('=');
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string StringList::ValueFromIndex(int i) const {
  const auto& s = (*this)[i];
  const std::size_t p = s.find('=');
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

std::string StringList::Value(std::string_view name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void StringList::SetValue(std::string_view name, std::string_view value) {
  const int i = IndexOfName(name);
  // Empty with an unknown name changes nothing, so no "name=" line is added here.
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line = std::string(name) + "=" + std::string(value);
  if (i >= 0)
    FItems[static_cast<std::size_t>(i)] = std::move(line);
  else
    FItems.push_back(std::move(line));
}

void StringList::LoadFromFile(const std::string& fileName) {
  std::string bytes;
  if (!ReadFileBytes(fileName, bytes)) throw EConvertError("Cannot open file \"" + fileName + "\"");
  // Reached only after a successful read, so an unreadable file leaves the old lines. SetText is
  // virtual, so an override also receives loaded text.
  SetText(DecodeText(bytes));
}

// The file is replaced whole: a failed write (a full disk) leaves the one that was there.
void StringList::SaveToFile(const std::string& fileName) const {
  if (!ReplaceFileBytes(fileName, Text()))
    throw EConvertError("Cannot create file \"" + fileName + "\": " + std::strerror(errno));
}

}  // namespace kel::rtl
