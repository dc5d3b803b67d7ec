#include "foundation/kelXMLUtils.h"

#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "foundation/kelException.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/StringList.h"
#include "platform/xml/XPath.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlSchema.h"

namespace kel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kXsi = "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'";

// Validations once made the schema folder the process's current directory and had to run one
// at a time. Schema locations resolve by path now and a compiled schema is only read, so the
// lock covers the one step that still reads the folder's files, the compile, and the cache of
// compiled schemas: a schema package being read is not read again at the same moment by
// another thread. Created on first use, freed when the library unloads.
std::mutex& SchemaLock() {
  static std::mutex lock;
  return lock;
}

// The folder in absolute form with a trailing separator (the current directory is read for a
// relative one, never changed).
std::string SchemaFolder(const std::string& aFolder) {
  const std::string name = rtl::NormalizePath(aFolder);
  if (name.empty() || !rtl::DirectoryExists(name))
    throw CreateFmt<EkelException>("Invalid Schema Folder %s. Directory doesn´t exist.", {aFolder});
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(name), ec).lexically_normal();
  return rtl::IncludeTrailingPathDelimiter(ec ? name : absolute.string());
}

// The line of the text a parser error points at, as the source text of the error.
std::string SourceLine(std::string_view aText, int aLine) {
  if (aLine < 1) return std::string();
  std::size_t start = 0;
  for (int i = 1; i < aLine && start != std::string_view::npos; ++i) {
    start = aText.find('\n', start);
    if (start != std::string_view::npos) ++start;
  }
  if (start == std::string_view::npos || start >= aText.size()) return std::string();
  std::size_t end = aText.find('\n', start);
  if (end == std::string_view::npos) end = aText.size();
  if (end > start && aText[end - 1] == '\r') --end;
  return std::string(aText.substr(start, end - start));
}

xml::XmlDocument LoadText(std::string_view aXml) {
  xml::XmlDocument doc;
  if (!doc.LoadXml(aXml))
    throw Exception(Format("could not load xml %s [%s]", {doc.Error(), SourceLine(aXml, doc.ErrorLine())}));
  return doc;
}

// The schema file the document names for its element's namespace, or a reason it names none.
struct Location {
  std::string File;
  std::string Problem;
};

std::vector<std::string> Words(const std::string& aText) {
  std::vector<std::string> r;
  std::size_t i = 0;
  while (i < aText.size()) {
    while (i < aText.size() && static_cast<unsigned char>(aText[i]) <= ' ') ++i;
    const std::size_t start = i;
    while (i < aText.size() && static_cast<unsigned char>(aText[i]) > ' ') ++i;
    if (i > start) r.push_back(aText.substr(start, i - start));
  }
  return r;
}

Location DocumentSchemaLocation(const xml::XmlDocument& aDoc) {
  std::string named;
  const xml::XmlNode pairs = xml::SelectSingleNode(aDoc, "/*/@xsi:schemaLocation", kXsi);
  if (!pairs.IsNull()) {
    const std::vector<std::string> words = Words(pairs.Text());
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
      // A namespace with an apostrophe cannot be the element's in this expression.
      if (words[i].find('\'') != std::string::npos) continue;
      if (!xml::SelectSingleNode(aDoc, "/*[namespace-uri()='" + words[i] + "']").IsNull()) {
        named = words[i + 1];
        break;
      }
    }
    if (named.empty())
      return {"", "The schema location names no schema for the namespace of the document element"};
  } else {
    const xml::XmlNode plain = xml::SelectSingleNode(aDoc, "/*/@xsi:noNamespaceSchemaLocation", kXsi);
    if (plain.IsNull())
      return {"", "The document names no schema location: no schema to validate it against"};
    named = plain.Text();
  }
  return {named, ""};
}

// A location is a file name relative to the schema folder; anything that leaves the folder
// (an absolute path, "..", a URL) is refused, as a document from outside chose it.
Location InFolder(const std::string& aFolder, const std::string& aNamed) {
  const std::string name = rtl::NormalizePath(aNamed);
  const fs::path relative = fs::path(name).lexically_normal();
  const bool escapes = name.empty() || rtl::HasDrive(name) || name.find(':') != std::string::npos ||
                       relative.empty() || *relative.begin() == "..";
  if (escapes) return {"", "The schema location is not a file of the schema folder: " + aNamed};
  const std::string file = aFolder + relative.string();
  if (!rtl::FileExists(file)) return {"", "The schema file named by the document was not found: " + file};
  return {file, ""};
}

// Compiled schemas kept for the process, keyed by the schema file's full path, modification
// time and size: a rewritten file compiles again. The last kSchemaCacheSize files are kept;
// a schema handed out stays alive while a validation reads it, even if the cache drops it.
// Schemas a main file includes are not part of the key: the package is replaced whole.
constexpr std::size_t kSchemaCacheSize = 16;

struct CachedSchema {
  std::string Path;
  fs::file_time_type Time;
  std::uintmax_t Size = 0;
  std::shared_ptr<const xml::XmlSchema> Schema;
};

struct SchemaCache {
  std::list<CachedSchema> Entries;  // most recently used first
  std::size_t Compiles = 0;
};

SchemaCache& Cache() {
  static SchemaCache cache;
  return cache;
}

std::shared_ptr<const xml::XmlSchema> Compile(const std::string& aFile) {
  std::error_code ec;
  const fs::path path = fs::absolute(fs::path(aFile), ec).lexically_normal();
  const std::string key = ec ? aFile : path.string();
  const fs::file_time_type time = fs::last_write_time(key, ec);
  const bool stamped = !ec;
  const std::uintmax_t size = stamped ? fs::file_size(key, ec) : 0;
  const bool cacheable = stamped && !ec;

  std::lock_guard<std::mutex> guard(SchemaLock());
  SchemaCache& cache = Cache();
  for (auto it = cache.Entries.begin(); it != cache.Entries.end(); ++it) {
    if (it->Path != key) continue;
    if (cacheable && it->Time == time && it->Size == size) {
      cache.Entries.splice(cache.Entries.begin(), cache.Entries, it);
      return cache.Entries.front().Schema;
    }
    cache.Entries.erase(it);  // the file changed: its old compile is stale
    break;
  }
  auto schema = std::make_shared<xml::XmlSchema>();
  ++cache.Compiles;
  if (!schema->Load(aFile)) throw Exception(schema->Error());
  if (cacheable) {
    cache.Entries.push_front({key, time, size, schema});
    if (cache.Entries.size() > kSchemaCacheSize) cache.Entries.pop_back();
  }
  return schema;
}

// The error list: its text ("" when valid) to the caller; the first error in the exception.
std::string Report(const std::vector<std::string>& aErrors, std::string* aErros) {
  rtl::StringList list;
  for (const std::string& e : aErrors) list.Add(e);
  const std::string text = list.Text();
  if (aErros) *aErros = text;
  if (list.Count() > 0)
    throw CreateFmt<EkelException>("O arquivo contém 1 ou mais erros no de validação de esquema %s",
                                   {list[0]});
  return text;
}

// The target namespace a schema file declares ("" for none).
std::string TargetNamespace(const std::string& aSchemaFile) {
  xml::XmlDocument doc;
  if (!doc.LoadFile(aSchemaFile)) throw Exception(doc.Error());
  return doc.DocumentElement().Attribute("targetNamespace");
}

}  // namespace

xml::XmlDocument LoadXmlText(std::string_view aXml) { return LoadText(aXml); }

std::size_t SchemaCompileCount() {
  std::lock_guard<std::mutex> guard(SchemaLock());
  return Cache().Compiles;
}

std::string ValidarXmlEsquemaPasta(std::string_view aXml, const std::string& aSchemaFolder,
                                   std::string* aErros) {
  const std::string folder = SchemaFolder(aSchemaFolder);
  const xml::XmlDocument doc = LoadText(aXml);
  Location location = DocumentSchemaLocation(doc);
  if (location.Problem.empty()) location = InFolder(folder, location.File);
  if (!location.Problem.empty()) return Report({location.Problem}, aErros);
  return Report(Compile(location.File)->Validate(aXml), aErros);
}

std::string ValidarXmlEsquemaArquivo(std::string_view aXml, const std::string& aURI,
                                     const std::string& aSchemaFile, std::string* aErros) {
  const std::string file = rtl::NormalizePath(aSchemaFile);
  if (file.empty() || !rtl::FileExists(file))
    throw CreateFmt<EkelFileNotFoundException>("Arquivo de esquema: %s não encontrado.", {aSchemaFile});
  if (aURI.empty()) throw EkelCheckParams("URI deve ser informado para realizar a validação de Esquema");
  const std::string target = TargetNamespace(file);
  if (target != aURI)
    throw Exception(Format("The schema %s has the target namespace \"%s\", not %s", {aSchemaFile, target, aURI}));
  LoadText(aXml);
  return Report(Compile(file)->Validate(aXml), aErros);
}

std::string_view SemDeclaracaoXml(std::string_view aXml) {
  std::string_view x = aXml;
  if (x.substr(0, 3) == "\xEF\xBB\xBF") x.remove_prefix(3);
  const std::size_t inicio = x.find_first_not_of(" \t\r\n");
  if (inicio == std::string_view::npos || x.substr(inicio, 5) != "<?xml") return x;
  const std::size_t fim = x.find("?>", inicio);
  if (fim == std::string_view::npos) return x;
  return x.substr(fim + 2);
}

}  // namespace kel
