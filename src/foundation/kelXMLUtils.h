// The two schema validations of the NF-e operations: by the schema location a document names
// (resolved in a schema folder) and against one named schema file. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/xml/XmlDocument.h"

namespace kel {

// A document of outside text for queries; text that is not XML raises Exception
// "could not load xml %s [%s]" with the parser's reason and the line it stopped at.
xml::XmlDocument LoadXmlText(std::string_view aXml);

// Both validations compile a schema file once per process while its modification time and size
// stay the same (the last 16 files are kept). For tests: how many compiles the process made.
std::size_t SchemaCompileCount();

// Validates aXml against the schema its document element names in xsi:schemaLocation (the
// pair of the element's namespace) or xsi:noNamespaceSchemaLocation, taken as a file of
// aSchemaFolder. Returns the error list text ("" when valid); a document with errors raises
// EkelException "O arquivo contém 1 ou mais erros no de validação de esquema %s" with the
// first. aErros, when given, receives the whole list (one error a line), also when it raises.
// A folder that does not exist: EkelException "Invalid Schema Folder %s. Directory doesn´t
// exist."; a text that is not XML: Exception "could not load xml %s [%s]"; a schema that does
// not compile: Exception with the reasons.
std::string ValidarXmlEsquemaPasta(std::string_view aXml, const std::string& aSchemaFolder,
                                   std::string* aErros = nullptr);

// The same against aSchemaFile, whose target namespace must be aURI. A missing schema file:
// EkelFileNotFoundException "Arquivo de esquema: %s não encontrado."; then an empty URI:
// EkelCheckParams "URI deve ser informado para realizar a validação de Esquema".
std::string ValidarXmlEsquemaArquivo(std::string_view aXml, const std::string& aURI,
                                     const std::string& aSchemaFile, std::string* aErros = nullptr);

// The text without a leading byte-order mark and XML declaration (blanks before the
// declaration go with it); the text as it is when it starts with neither. For documents that
// are put inside another: there a declaration makes the whole no XML document.
std::string_view SemDeclaracaoXml(std::string_view aXml);

}  // namespace kel
