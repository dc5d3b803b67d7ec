#include "platform/xml/XmlSchema.h"

#include <atomic>
#include <climits>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlschemastypes.h>

#include "kelNFELib.hpp"
#include "platform/rtl/Files.h"
#include "platform/xml/XmlErrors.h"

namespace kel::xml {

namespace fs = std::filesystem;

namespace {

// What libxml2 may load from outside on the current thread while one of our calls runs.
// libxml2 has one external-entity loader for the whole process; ours dispatches on this
// per-thread scope and hands every other load to the loader that was there before.
struct LoadScope {
  bool DenyAll = false;     // documents being validated: nothing at all
  std::string Folder;       // schemas: local files below this canonical folder ("/" at end)
  std::vector<std::string> Refused;
};

thread_local LoadScope* tScope = nullptr;
thread_local int tDelegating = 0;
// The loader found when ours first went in, and the one ours hands other loads to now.
std::atomic<xmlExternalEntityLoader> gOriginalLoader{nullptr};
std::atomic<xmlExternalEntityLoader> gPreviousLoader{nullptr};
std::mutex gInstallLock;

class ScopeGuard {
 public:
  explicit ScopeGuard(LoadScope* aScope) : FPrevious(tScope) { tScope = aScope; }
  ~ScopeGuard() { tScope = FPrevious; }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  LoadScope* FPrevious;
};

bool HasScheme(const std::string& s) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = s[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!(alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))))
      return false;
  }
  return true;
}

// The local path a schema location names, "" for anything that is not a local file.
std::string LocalPath(const std::string& aUrl) {
  std::string s = aUrl;
  if (s.rfind("file://", 0) == 0) {
    s.erase(0, 7);
    if (!s.empty() && s.front() != '/') {
      const size_t slash = s.find('/');
      if (slash == std::string::npos || s.substr(0, slash) != "localhost") return std::string();
      s.erase(0, slash);
    }
  } else if (s.rfind("file:", 0) == 0) {
    s.erase(0, 5);
  } else if (HasScheme(s)) {
    return std::string();
  }
  return s;
}

bool Inside(const std::string& aPath, const std::string& aFolder) {
  return aPath.size() > aFolder.size() && aPath.compare(0, aFolder.size(), aFolder) == 0;
}

xmlParserInputPtr Refuse(LoadScope& aScope, const std::string& aWhat) {
  aScope.Refused.push_back(aWhat);
  return nullptr;
}

xmlParserInputPtr GuardedLoader(const char* aUrl, const char* aId, xmlParserCtxtPtr aContext) {
  LoadScope* scope = tScope;
  if (!scope) {
    // A loader set over ours that hands its loads back to us would otherwise loop.
    const xmlExternalEntityLoader next =
        tDelegating == 0 ? gPreviousLoader.load() : tDelegating == 1 ? gOriginalLoader.load() : nullptr;
    if (!next) return nullptr;
    ++tDelegating;
    xmlParserInputPtr input = next(aUrl, aId, aContext);
    --tDelegating;
    return input;
  }
  const std::string url = aUrl ? aUrl : (aId ? aId : "");
  if (scope->DenyAll) return Refuse(*scope, "external resource not loaded: " + url);
  const std::string path = LocalPath(url);
  if (path.empty()) return Refuse(*scope, "schema location is not a file of the schema folder: " + url);
  // Locations built from a base may carry escapes (a blank as %20).
  std::error_code ec;
  fs::path chosen(path);
  if (!fs::exists(chosen, ec)) {
    if (char* plain = xmlURIUnescapeString(path.c_str(), 0, nullptr)) {
      if (fs::exists(fs::path(plain), ec)) chosen = plain;
      xmlFree(plain);
    }
  }
  const fs::path canonical = fs::weakly_canonical(chosen, ec);
  if (ec || !Inside(canonical.string(), scope->Folder))
    return Refuse(*scope, "schema location outside the schema folder: " + url);
  return xmlNewInputFromFile(aContext, canonical.c_str());
}

// Once: the library's set-up; every time: our loader in place, as the XML-signature
// library's start-up sets a loader of its own over whatever was there.
void PrepareLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    // The built-in types are set up on first use without a lock; do it once here.
    xmlSchemaInitTypes();
    gOriginalLoader.store(xmlGetExternalEntityLoader());
  });
  if (xmlGetExternalEntityLoader() == GuardedLoader) return;
  std::lock_guard<std::mutex> lock(gInstallLock);
  const xmlExternalEntityLoader current = xmlGetExternalEntityLoader();
  if (current == GuardedLoader) return;
  gPreviousLoader.store(current);
  xmlSetExternalEntityLoader(GuardedLoader);
}

struct Messages {
  bool WithFile = false;
  std::vector<std::string> Errors;
  std::vector<std::string> Warnings;
};

std::string Describe(const xmlError& e, bool aWithFile) {
  std::string text = e.message ? e.message : "XML error " + std::to_string(e.code);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const bool file = aWithFile && e.file && *e.file;
  if (file || e.line > 0) {
    text += " (";
    if (file) text += std::string(e.file) + (e.line > 0 ? ", " : "");
    if (e.line > 0) text += "line " + std::to_string(e.line);
    text += ")";
  }
  return text;
}

void Collect(void* aMessages, xmlErrorPtr aError) {
  if (!aMessages || !aError) return;
  auto& m = *static_cast<Messages*>(aMessages);
  (aError->level >= XML_ERR_ERROR ? m.Errors : m.Warnings).push_back(Describe(*aError, m.WithFile));
}

// Parser errors reach the parser's own structured handler; its user data is the context.
void CollectParse(void* aContext, xmlErrorPtr aError) {
  if (auto* ctxt = static_cast<xmlParserCtxtPtr>(aContext)) Collect(ctxt->_private, aError);
}

// The schema parser reads included documents with parser contexts of its own that carry no
// handler; their errors fall to the thread's structured handler, set for the call's scope.

struct SchemaParserDeleter {
  void operator()(xmlSchemaParserCtxtPtr p) const { xmlSchemaFreeParserCtxt(p); }
};
struct SchemaValidDeleter {
  void operator()(xmlSchemaValidCtxtPtr p) const { xmlSchemaFreeValidCtxt(p); }
};
struct ParserDeleter {
  void operator()(xmlParserCtxtPtr p) const { xmlFreeParserCtxt(p); }
};
struct DocDeleter {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};

// Documents from outside: no network, no DTD, no entity substitution.
constexpr int kDocumentOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;

// Entities are never substituted, so their references stay in the tree; the schema
// validator cannot walk past one (and leaks its state when it gives up), so they are
// reported here instead.
std::vector<std::string> EntityReferences(xmlNodePtr aRoot) {
  std::vector<std::string> r;
  xmlNodePtr n = aRoot;
  while (n) {
    if (n->type == XML_ENTITY_REF_NODE) {
      r.push_back("Entity reference &" + std::string(reinterpret_cast<const char*>(n->name)) +
                  "; is not expanded: documents load no entity (line " + std::to_string(xmlGetLineNo(n)) + ")");
    } else if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n && !n->next && n != aRoot) n = n->parent;
    if (!n || n == aRoot) break;
    n = n->next;
  }
  return r;
}

std::string Join(const std::vector<std::string>& aLines) {
  std::string r;
  for (const std::string& line : aLines) {
    if (!r.empty()) r += '\n';
    r += line;
  }
  return r;
}

}  // namespace

struct XmlSchema::Impl {
  xmlSchemaPtr Schema = nullptr;
  ~Impl() {
    if (Schema) xmlSchemaFree(Schema);
  }
};

XmlSchema::XmlSchema() : FImpl(std::make_unique<Impl>()) {}
XmlSchema::~XmlSchema() = default;
XmlSchema::XmlSchema(XmlSchema&&) noexcept = default;
XmlSchema& XmlSchema::operator=(XmlSchema&&) noexcept = default;

bool XmlSchema::Loaded() const { return FImpl && FImpl->Schema; }

bool XmlSchema::Load(const std::string& aSchemaFile) {
  PrepareLibrary();
  FImpl = std::make_unique<Impl>();
  FError.clear();
  const std::string name = rtl::NormalizePath(aSchemaFile);
  std::error_code ec;
  fs::path file;
  if (!name.empty()) file = fs::weakly_canonical(fs::absolute(fs::path(name), ec), ec);
  if (name.empty() || ec || !fs::is_regular_file(file, ec)) {
    FError = "cannot read " + name;
    return false;
  }

  LoadScope scope;
  scope.Folder = file.parent_path().string();
  if (scope.Folder.empty() || scope.Folder.back() != '/') scope.Folder += '/';
  Messages messages;
  messages.WithFile = true;
  {
    ScopeGuard guard(&scope);
    ThreadErrors redirect(Collect, &messages);
    std::unique_ptr<xmlSchemaParserCtxt, SchemaParserDeleter> parser(
        xmlSchemaNewParserCtxt(file.c_str()));
    if (parser) {
      xmlSchemaSetParserStructuredErrors(parser.get(), Collect, &messages);
      FImpl->Schema = xmlSchemaParse(parser.get());
    }
  }
  if (FImpl->Schema && messages.Errors.empty() && scope.Refused.empty()) return true;

  if (FImpl->Schema) {
    xmlSchemaFree(FImpl->Schema);
    FImpl->Schema = nullptr;
  }
  std::vector<std::string> lines = scope.Refused;
  lines.insert(lines.end(), messages.Errors.begin(), messages.Errors.end());
  if (lines.empty()) lines = messages.Warnings;
  if (lines.empty()) lines.push_back("the schema " + file.string() + " does not compile");
  FError = Join(lines);
  return false;
}

std::vector<std::string> XmlSchema::Validate(std::string_view aXmlText) const {
  if (!Loaded()) throw Exception("No XML schema is loaded for the validation");
  PrepareLibrary();
  LoadScope scope;
  scope.DenyAll = true;
  ScopeGuard guard(&scope);

  if (aXmlText.size() > static_cast<size_t>(INT_MAX)) return {"the document is too large"};
  Messages parseMessages;
  // An input conversion failure is raised without the parser context: it reaches this.
  ThreadErrors redirect(Collect, &parseMessages);
  std::unique_ptr<xmlParserCtxt, ParserDeleter> parser(xmlNewParserCtxt());
  if (!parser || !parser->sax) throw Exception("out of memory creating an XML parser");
  parser->_private = &parseMessages;
  parser->sax->serror = CollectParse;
  std::unique_ptr<xmlDoc, DocDeleter> doc(
      xmlCtxtReadMemory(parser.get(), aXmlText.data(), static_cast<int>(aXmlText.size()),
                        nullptr, nullptr, kDocumentOptions));
  if (!doc || !parser->wellFormed || !parser->nsWellFormed || !xmlDocGetRootElement(doc.get())) {
    if (!parseMessages.Errors.empty()) return {parseMessages.Errors.front()};
    return {"the document is not well-formed XML"};
  }

  std::vector<std::string> references = EntityReferences(xmlDocGetRootElement(doc.get()));
  if (!references.empty()) return references;

  Messages messages;
  std::unique_ptr<xmlSchemaValidCtxt, SchemaValidDeleter> validator(
      xmlSchemaNewValidCtxt(FImpl->Schema));
  if (!validator) throw Exception("out of memory creating an XML schema validator");
  xmlSchemaSetValidStructuredErrors(validator.get(), Collect, &messages);
  const int rc = xmlSchemaValidateDoc(validator.get(), doc.get());
  if (rc != 0 && messages.Errors.empty())
    messages.Errors.push_back(rc < 0 ? "internal error of the schema validator"
                                     : "the document is not valid");
  return messages.Errors;
}

}  // namespace kel::xml
