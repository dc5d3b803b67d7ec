#include "foundation/kelUtils.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "foundation/kelException.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/ProgramDir.h"
#include "platform/rtl/TextScan.h"
#include "platform/rtl/Unicode.h"

namespace kel {

std::string GetProgramDir() {
  const std::string& dir = rtl::ProgramDirectory();
  if (!rtl::DirectoryExists(dir))
    throw CreateFmt<EkelDirNotFoundException>("Não foi possível encontrar o Diretório Atual: %s",
                                              {dir});
  return dir;
}

std::string IncludeTrailingBackslash(std::string_view aPath) {
  // An empty path stays empty, so a setting left blank cannot turn into a lone separator, which
  // would name the root.
  if (aPath.empty()) return std::string();
  return rtl::IncludeTrailingPathDelimiter(aPath);
}

std::string AbsolutePath(std::string_view aName) {
  const std::string name = rtl::NormalizePath(aName);
  if (rtl::HasDrive(aName)) return name;
  // "\Log" is root-relative on the original platform: it resolves under the program directory.
  std::string_view rest = name;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  // With the program directory "/opt/app/", "\Log" is normalized to "/Log", stripped to "Log" and
  // returned as "/opt/app/Log". GetProgramDir raises if that directory does not exist, but the
  // resulting path itself is not checked.
  return GetProgramDir() + std::string(rest);
}

namespace {

// A normalised name joined to the program directory, its leading separators dropped.
std::string UnderProgramDirectory(std::string_view aName) {
  while (!aName.empty() && aName.front() == '/') aName.remove_prefix(1);
  return rtl::ProgramDirectory() + std::string(aName);
}

}  // namespace

std::string ResolvePath(std::string_view aName) {
  // A folder named with its separator, absolute or root-relative, resolves to the same name
  // whatever the disk holds (the look would only add the separator): it is not looked at.
  const bool rootRelative = !aName.empty() && aName.front() == '\\';
  if (rootRelative || rtl::HasDrive(aName)) {
    std::string name = rtl::NormalizePath(aName);
    if (!name.empty() && name.back() == '/')
      return rootRelative ? UnderProgramDirectory(name) : name;
  }
  bool isFile;
  return ResolvePath(aName, isFile);
}

std::string ResolvePath(std::string_view aName, bool& aIsFile) {
  const std::string name = rtl::NormalizePath(aName);
  // An absolute name has no candidate under the program directory (on the original platform
  // the joined name is not a valid path); a root-relative "\Log" does.
  std::string candidate;
  if (!rtl::HasDrive(aName)) candidate = UnderProgramDirectory(name);
  // A root-relative name lies below the program directory on this platform: it is not the
  // folder of that name at the root of the file system.
  // Each name is looked at once (a component resolves a dozen names per configuration).
  const bool rootRelative = !aName.empty() && aName.front() == '\\';
  const rtl::PathKind atCandidate = rtl::KindOfPath(candidate);
  bool isDirectory;
  std::string result;
  if (rootRelative || atCandidate == rtl::PathKind::File) {
    result = candidate;
    isDirectory = atCandidate == rtl::PathKind::Directory;
    aIsFile = atCandidate == rtl::PathKind::File;
  } else {
    const rtl::PathKind atName = rtl::KindOfPath(name);
    isDirectory = atName == rtl::PathKind::Directory;
    result = isDirectory && atCandidate == rtl::PathKind::Directory ? candidate : name;
    aIsFile = atName == rtl::PathKind::File;
  }
  if (isDirectory) result = rtl::IncludeTrailingPathDelimiter(result);
  return result;
}

const std::string& TResolvedPath::Of(std::string_view aName) {
  if (!FSet || FName != aName) {
    FPath = ResolvePath(aName);
    FName = aName;
    FSet = true;
  }
  return FPath;
}

void TResolvedPath::Keep(std::string_view aName, std::string aPath) {
  FName = aName;
  FPath = std::move(aPath);
  FSet = true;
}

std::string SpecialFolder(int aFolder) {
  const char* home = std::getenv("HOME");
  const std::string h = home && *home ? rtl::IncludeTrailingPathDelimiter(home) : std::string();
  // A variable that is set and not empty wins; otherwise the fallback goes below HOME, so HOME
  // "/home/u" gives "/home/u/Documents/" for folder 0. With neither the result is "", not a path
  // relative to the current directory.
  auto xdg = [&](const char* var, const char* fallback) -> std::string {
    if (const char* v = std::getenv(var); v && *v) return rtl::IncludeTrailingPathDelimiter(v);
    return h.empty() ? std::string() : h + fallback;
  };
  switch (aFolder) {
    case 0: return xdg("XDG_DOCUMENTS_DIR", "Documents/");
    case 1: return "/var/lib/";
    case 2: return xdg("XDG_DATA_HOME", ".local/share/");
    case 3: return "/opt/";
    case 4: return "/srv/";
    default:
      throw CreateFmt<EkelException>("Valor inesperado %s. Utilize: %s",
                                     {std::to_string(aFolder), "0,1,2,3 ou 4"});
  }
}

bool FileInUse(const std::string& aFileName) { return rtl::IsFileInUse(aFileName); }

std::string ReadTextFile(const std::string& aFileName) {
  while (FileInUse(aFileName)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string bytes;
  if (!rtl::ReadFileBytes(aFileName, bytes))
    throw CreateFmt<EkelFileNotFoundException>("Arquivo: %s não encontrado.", {aFileName});
  return rtl::DecodeText(bytes);
}

std::string FillZeros(std::string_view aText, std::size_t aWidth) {
  std::string r;
  // "42" with width 5 becomes "00042". A text already as wide or wider is returned uncut, and the
  // width counts bytes.
  if (aText.size() < aWidth) r.assign(aWidth - aText.size(), '0');
  r.append(aText);
  return r;
}

std::string KeepChars(std::string_view aText, std::string_view aAllowed) {
  std::string r;
  std::size_t i = 0;
  while (i < aText.size()) {
    const std::size_t start = i;
    // The call moves i past the character, so start and i bound its bytes for the copy below.
    // Comparing whole code points keeps a byte shared by two different accented letters from
    // counting as a match. For example, "12.3-4" filtered by the ten digits gives "1234".
    const char32_t c = rtl::NextCodePoint(aText, i);
    std::size_t j = 0;
    bool allowed = false;
    while (j < aAllowed.size() && !allowed) allowed = rtl::NextCodePoint(aAllowed, j) == c;
    if (allowed) r.append(aText.substr(start, i - start));
  }
  return r;
}

namespace {

// U+00AA..U+00FF mapped to their plain letter; 0 leaves the character as it is.
struct AccentTable {
  char map[0x100 - 0xAA] = {};
  AccentTable() {
    // The two strings pair up by position, so a letter added to one needs its partner at the same
    // place in the other. Each source character must lie in U+00AA..U+00FF, or the index falls
    // outside the map.
    const std::u16string from = u"áéíóúàèìòùâêîôûäëïöüãõñçÁÉÍÓÚÀÈÌÒÙÂÊÎÔÛÄËÏÖÜÃÕÑÇºª";
    const std::string to = "aeiouaeiouaeiouaeiouaoncAEIOUAEIOUAEIOUAEIOUAONCoa";
    for (std::size_t i = 0; i < from.size(); ++i) map[from[i] - 0xAA] = to[i];
  }
};
const AccentTable kAccents;

}  // namespace

std::string RemoverAcentos(std::string_view aText) {
  std::string r;
  r.reserve(aText.size());
  const auto* p = reinterpret_cast<const unsigned char*>(aText.data());
  const std::size_t n = aText.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t run = rtl::AsciiRun(aText, i);
    r.append(aText.substr(i, run - i));
    if ((i = run) >= n) break;
    const unsigned char b = p[i];
    // Every letter of the table is a two-byte sequence C2 xx or C3 xx.
    if ((b == 0xC2 || b == 0xC3) && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      const unsigned code = ((b & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
      if (code >= 0xAA) {
        if (const char plain = kAccents.map[code - 0xAA]) {
          r.push_back(plain);
          i += 2;
          continue;
        }
      }
    }
    r.push_back(static_cast<char>(b));
    ++i;
  }
  return r;
}

std::u16string RemoverAcentos(std::u16string_view aText) {
  // The check runs before the copy is made, so invalid text raises without any replacement work.
  // After it, each replacement is one unit for one unit, and the length stays the same.
  if (const std::size_t bad = rtl::FindLoneSurrogate(aText); bad != std::u16string_view::npos)
    rtl::RaiseLoneSurrogate(bad);
  std::u16string r(aText);
  for (char16_t& c : r)
    if (c >= 0xAA && c <= 0xFF)
      if (const char plain = kAccents.map[c - 0xAA]) c = static_cast<char16_t>(plain);
  return r;
}

// Working byte by byte is enough on UTF-8, because the four blanks are ASCII and never occur
// inside a multi-byte character.
std::string RemoveBlanks(std::string_view aText) {
  std::string out;
  out.reserve(aText.size());
  for (char c : aText)
    if (c != '\t' && c != '\r' && c != '\n' && c != ' ') out += c;
  return out;
}

}  // namespace kel
