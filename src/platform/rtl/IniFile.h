// INI files as the platform reads them: sections and keys without regard to letter case,
// values trimmed (one pair of enclosing quotes removed), ";" comment lines. Writing keeps every
// other line and section as it was. A key that occurs twice in a section is an error
// (EIniFileException naming file, section and key), never a silent pick, unless the owner asks
// for the first to count and is handed the others to report. Not thread-safe; the
// file is read once when the object is made and rewritten under a lock on every write. Files
// whose bytes were parsed before in the process share that parse (read-only, copied on the
// first write), so a component built for every call does not parse its servers file again.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kel::rtl {

class IniFile {
 public:
  // A missing file reads as empty; writes create it.
  explicit IniFile(std::string fileName);
  // Of a key given twice in a section: an error, or the first counts and the others are kept
  // in IgnoredKeys for the owner to report.
  enum class Duplicates { Refuse, FirstCounts };
  // The file's bytes as the caller has just read them, so they are not read twice.
  IniFile(std::string fileName, const std::string& bytes, Duplicates duplicates = Duplicates::Refuse);
  // Read on the first look-up instead of now (a file that most uses of its owner never
  // consult); a missing file reads as empty then, a duplicate key raises then.
  struct ReadOnFirstUse {};
  IniFile(std::string fileName, ReadOnFirstUse);

  const std::string& FileName() const { return FFileName; }
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def = {}) const;
  // The platform's StrToIntDef: a value that is not an integer gives the default.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  // "0" is false, any other integer true, anything else the default.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view section) const;  // key names
  std::vector<std::string> ReadSectionValues(std::string_view section) const;  // name=value

  // A key line no look-up reads: a repeat of a key (Duplicates::FirstCounts), or a key before
  // the first section header. Line numbers count from 1.
  struct IgnoredKey {
    int LineNumber = 0;
    std::string Section, Key, Value;
    bool Repeated = false;  // else before any section
  };
  std::vector<IgnoredKey> IgnoredKeys() const;

  // Raise EIniFileException naming the file when it cannot be written.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

 private:
  struct Line {
    std::string Raw;
    std::string Section;  // the section the line belongs to ("" before the first header)
    std::string Key;      // empty for headers, comments and other lines
    std::string Value;
    bool Header = false;
    bool Repeated = false;  // a repeat of a key whose first line counts
  };
  class ParseCache;
  struct Content {
    std::vector<Line> Lines;
    // Section and key folded to one letter case -> index of the key's line in Lines, so reads
    // and the duplicate check cost one lookup, not a scan of the file.
    struct KeyHash {
      using is_transparent = void;
      std::size_t operator()(std::string_view aKey) const {
        return std::hash<std::string_view>{}(aKey);
      }
    };
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> Index;
  };
  static std::shared_ptr<const Content> Parse(std::string_view text, const std::string& fileName,
                                              Duplicates duplicates);
  void Save() const;
  const Line* Find(std::string_view section, std::string_view key) const;
  static void Reindex(Content& aContent);
  // The content to change: a copy of its own when it is shared.
  Content& Own();
  // The content, read now when it was left for the first use.
  const Content& Read() const;

  std::string FFileName;
  mutable std::shared_ptr<const Content> FContent;
  bool FOwned = false;
};

}  // namespace kel::rtl
