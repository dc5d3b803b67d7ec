#include "platform/rtl/IniFile.h"

#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_set>

#include "kelNFELib.hpp"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

namespace kel::rtl {

namespace {

// Only the outer pair goes, and both ends must be the same quote: "'a'" in double quotes keeps its
// single ones. The size test leaves a lone quote character as it is.
std::string Unquote(std::string v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// Section names may hold any character but "]", keys any but "="; a NUL joins them unambiguously.
std::string IndexKey(std::string_view section, std::string_view key) {
  // Section "Main" and key "Host" give "MAIN", NUL, "HOST". Without the NUL, "AB" with "C" and "A"
  // with "BC" would share one entry.
  std::string k;
  k.reserve(section.size() + 1 + key.size());
  k += section;
  k += '\0';
  k += key;
  // Folded in place as UpperCase folds (ASCII letters only): one string per look-up.
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return k;
}

}  // namespace

// The last files parsed in the process, by name, with the bytes they were parsed from: a file
// whose bytes are the same to the byte shares the parse, so a change always reads again.
class IniFile::ParseCache {
 public:
  static std::shared_ptr<const Content> Get(const std::string& aFileName, const std::string& aBytes,
                                            Duplicates aDuplicates = Duplicates::Refuse) {
    static ParseCache cache;
    {
      const std::lock_guard<std::mutex> lock(cache.FMutex);
      for (const Entry& e : cache.FEntries)
        if (e.FileName == aFileName && e.Mode == aDuplicates && e.Bytes == aBytes) return e.Parsed;
    }
    std::shared_ptr<const Content> parsed = Parse(DecodeText(aBytes), aFileName, aDuplicates);
    const std::lock_guard<std::mutex> lock(cache.FMutex);
    std::erase_if(cache.FEntries, [&](const Entry& e) { return e.FileName == aFileName; });
    cache.FEntries.push_front(Entry{aFileName, aBytes, aDuplicates, parsed});
    if (cache.FEntries.size() > kEntries) cache.FEntries.pop_back();
    return parsed;
  }

 private:
  static constexpr std::size_t kEntries = 16;
  struct Entry {
    std::string FileName;
    std::string Bytes;
    Duplicates Mode;
    std::shared_ptr<const Content> Parsed;
  };
  // Guards FEntries only. The parsed contents are read without a lock, which works because no one
  // changes them once they are cached.
  std::mutex FMutex;
  std::list<Entry> FEntries;
};

IniFile::IniFile(std::string fileName) : FFileName(NormalizePath(fileName)) { Read(); }

IniFile::IniFile(std::string fileName, ReadOnFirstUse) : FFileName(NormalizePath(fileName)) {}

const IniFile::Content& IniFile::Read() const {
  if (!FContent) {
    std::string bytes;
    // ReadFileBytes takes regular files only: no look at the name before it.
    if (ReadFileBytes(FFileName, bytes))
      FContent = ParseCache::Get(FFileName, bytes);
    else
      FContent = std::make_shared<const Content>();
  }
  return *FContent;
}

IniFile::IniFile(std::string fileName, const std::string& bytes, Duplicates duplicates)
    : FFileName(NormalizePath(fileName)), FContent(ParseCache::Get(FFileName, bytes, duplicates)) {}

// Must come before any change to the lines: without the copy, a write would show in every other
// object that shares the parse. Later calls return the same copy. The const_cast is valid because
// the object was created as a non-const Content.
IniFile::Content& IniFile::Own() {
  if (!FOwned) {
    FContent = std::make_shared<Content>(Read());
    FOwned = true;
  }
  return const_cast<Content&>(*FContent);
}

std::shared_ptr<const IniFile::Content> IniFile::Parse(std::string_view text,
                                                       const std::string& fileName,
                                                       Duplicates duplicates) {
  auto content = std::make_shared<Content>();
  StringList lines;
  lines.SetText(text);
  std::string section;
  for (int i = 0; i < lines.Count(); ++i) {
    Line line;
    line.Raw = lines[i];
    const std::string t = Trim(line.Raw);
    if (t.size() >= 2 && t.front() == '[' && t.find(']') != std::string::npos) {
      section = Trim(t.substr(1, t.find(']') - 1));
      line.Header = true;
    } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
      const std::size_t eq = t.find('=');
      if (eq != std::string::npos && eq > 0) {
        line.Key = Trim(t.substr(0, eq));
        line.Value = Unquote(Trim(t.substr(eq + 1)));
        if (content->Index.emplace(IndexKey(section, line.Key), content->Lines.size()).second) {
        } else if (duplicates == Duplicates::FirstCounts) {
          line.Repeated = true;
        } else {
          throw EIniFileException(Format("Duplicate key \"%s\" in section [%s] of %s (line %d)",
                                         {line.Key, section, fileName, i + 1}));
        }
      }
    }
    line.Section = section;
    content->Lines.push_back(std::move(line));
  }
  return content;
}

// Inserting or erasing shifts the positions stored in Index, so it is rebuilt from the lines.
void IniFile::Reindex(Content& aContent) {
  aContent.Index.clear();
  for (std::size_t i = 0; i < aContent.Lines.size(); ++i)
    if (!aContent.Lines[i].Key.empty())
      aContent.Index.emplace(IndexKey(aContent.Lines[i].Section, aContent.Lines[i].Key), i);
}

const IniFile::Line* IniFile::Find(std::string_view section, std::string_view key) const {
  const Content& c = Read();
  // Every key a load reads is looked up here: the folded key is built on the stack.
  char folded[256];
  const std::size_t size = section.size() + 1 + key.size();
  if (size > sizeof folded) {
    const auto it = c.Index.find(IndexKey(section, key));
    return it == c.Index.end() ? nullptr : &c.Lines[it->second];
  }
  std::size_t at = 0;
  const auto put = [&](char ch) {
    folded[at++] = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch;
  };
  for (const char ch : section) put(ch);
  folded[at++] = '\0';
  for (const char ch : key) put(ch);
  const auto it = c.Index.find(std::string_view(folded, size));
  return it == c.Index.end() ? nullptr : &c.Lines[it->second];
}

bool IniFile::SectionExists(std::string_view section) const {
  for (const auto& l : Read().Lines)
    if (l.Header && SameText(l.Section, section)) return true;
  return false;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
  const Line* l = Find(section, key);
  return l ? l->Value : std::string(def);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  const Line* l = Find(section, key);
  int64_t v;
  // The order matters: v is set only once TryStrToInt64 has succeeded. A number outside 32 bits,
  // such as 3000000000, gives the default and is not cut down.
  if (!l || !TryStrToInt64(l->Value, v) || v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<int>(v);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // The default travels as 1 or 0, so "yes" with a default of true comes back as 1 and thus true.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<IniFile::IgnoredKey> IniFile::IgnoredKeys() const {
  std::vector<IgnoredKey> r;
  bool header = false;
  const std::vector<Line>& lines = Read().Lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    header = header || l.Header;
    if (!l.Key.empty() && (l.Repeated || !header))
      r.push_back({static_cast<int>(i + 1), l.Section, l.Key, l.Value, l.Repeated});
  }
  return r;
}

// File order; a repeated section is listed once, in its first spelling.
std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string> r;
  std::unordered_set<std::string> seen;
  for (const auto& l : Read().Lines)
    if (l.Header && seen.insert(UpperCase(l.Section)).second) r.push_back(l.Section);
  return r;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> r;
  for (const auto& l : Read().Lines)
    if (!l.Key.empty() && SameText(l.Section, section)) r.push_back(l.Key);
  return r;
}

std::vector<std::string> IniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::string> r;
  for (const auto& l : Read().Lines)
    if (!l.Key.empty() && SameText(l.Section, section)) r.push_back(l.Key + "=" + l.Value);
  return r;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string sec(section), k(key), v(value);
  Content& c = Own();
  // A known key changes in place, so no position moves and Index stays valid. The line keeps the
  // key's spelling from the file, not the caller's.
  if (const auto it = c.Index.find(IndexKey(sec, k)); it != c.Index.end()) {
    Line& l = c.Lines[it->second];
    l.Value = v;
    l.Raw = l.Key + "=" + v;
    Save();
    return;
  }
  Line line;
  line.Section = sec;
  line.Key = k;
  line.Value = v;
  line.Raw = k + "=" + v;
  // After the last key line of the section (or its header); a new section at the end.
  std::size_t at = c.Lines.size();
  bool found = false;
  // With the lines "[A]", "x=1", "; note", "[B]", a new key for A gets at = 2 and lands before the
  // note. Comment and blank lines do not move the position.
  for (std::size_t i = 0; i < c.Lines.size(); ++i) {
    if (SameText(c.Lines[i].Section, sec) && (c.Lines[i].Header || !c.Lines[i].Key.empty())) {
      at = i + 1;
      found = true;
    }
  }
  if (!found) {
    Line header;
    header.Header = true;
    header.Section = sec;
    header.Raw = "[" + sec + "]";
    c.Lines.push_back(std::move(header));
    at = c.Lines.size();
  }
  c.Lines.insert(c.Lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  Reindex(c);
  Save();
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, IntToStr(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::EraseSection(std::string_view section) {
  // Lines before the first header belong to no section and are never erased.
  Content& c = Own();
  // Takes the header, keys and comments of every block with this name.
  std::erase_if(c.Lines, [&](const Line& l) {
    return SameText(l.Section, section) && !(l.Section.empty() && !l.Header);
  });
  Reindex(c);
  Save();
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Content& c = Own();
  // Comment lines have an empty Key and stay. The file is rewritten even when no line matched.
  std::erase_if(c.Lines, [&](const Line& l) {
    return !l.Key.empty() && SameText(l.Section, section) && SameText(l.Key, key);
  });
  Reindex(c);
  Save();
}

void IniFile::Save() const {
  std::string text;
  for (const auto& l : Read().Lines) {
    text += l.Raw;
    text += "\r\n";
  }
  if (!ReplaceFileBytes(FFileName, text))
    throw EIniFileException("Unable to write to " + FFileName + ": " + std::strerror(errno));
}

}  // namespace kel::rtl
