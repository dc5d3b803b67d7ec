// A compiled XSD schema and the validation of document texts against it. The schema's
// xs:include, xs:import and xs:redefine resolve by path against the folder of the schema
// file (the process's current directory is never read for them nor changed), only to
// local files inside that folder; nothing is fetched from the network and documents being
// validated load no external entity or DTD. Errors go to handlers of the parser and
// validation contexts of each call, so schemas on different threads validate at once
// without seeing each other's errors.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kel::xml {

class XmlSchema {
 public:
  XmlSchema();
  ~XmlSchema();
  XmlSchema(XmlSchema&&) noexcept;
  XmlSchema& operator=(XmlSchema&&) noexcept;
  XmlSchema(const XmlSchema&) = delete;
  XmlSchema& operator=(const XmlSchema&) = delete;

  // Reads and compiles the schema ("\" or "/" separators). False when the file is missing,
  // does not parse, does not compile or refers to a schema outside its folder; Error()
  // then holds the reasons, one per line. A failed load leaves no schema loaded.
  bool Load(const std::string& aSchemaFile);
  const std::string& Error() const { return FError; }
  bool Loaded() const;

  // The validation errors of a document text, in document order, each "message (line N)";
  // empty when the document is valid. A text that does not parse gives one error, the
  // parser's. The compiled schema is only read, so one object may also serve several
  // threads. Raises kel::Exception when no schema is loaded.
  std::vector<std::string> Validate(std::string_view aXmlText) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
  std::string FError;
};

}  // namespace kel::xml
