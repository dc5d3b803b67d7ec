/*
 * Pulls invoices, protocols and access keys out of transaction logs. Each search hands its log
 * argument to LoadLog, which gives the text, parses that text into a document of its own, and then
 * returns a node's markup or appends keys to the caller's list. The signed-invoice search parses
 * through CreateXMLDoc to keep white space, while the others use LoadXmlText and the hal prefix
 * binding. The three lookups that take a key reject an "NFe" prefix before they load anything.
 */
#include "foundation/kelNFeXMLLogs.h"

#include <vector>

#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelNFeUtils.h"
#include "foundation/kelXMLUtils.h"
#include "foundation/kelStringStream.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "platform/xml/XPath.h"

namespace kel {

namespace {

constexpr const char* kChaveSoNumeros = "A Chave deve ser composta apenas por Números";

// A key passed with its "NFe" prefix; no other character is looked at.
bool ChaveComPrefixo(const std::string& aIdNFe) { return !aIdNFe.empty() && aIdNFe.front() == 'N'; }

// The markup of the first node, in document order, whose markup holds the key; "" when none.
std::string PrimeiroComChave(const std::vector<xml::XmlNode>& aNodes, const std::string& aIdNFe) {
  // The test is a plain substring search over the whole markup, so the key counts wherever it
  // stands, in an attribute such as Id or in an element's text. An empty key matches at position 0
  // and gives the first node.
  for (const xml::XmlNode& node : aNodes) {
    std::string text = node.Xml();
    if (text.find(aIdNFe) != std::string::npos) return text;
  }
  return std::string();
}

std::string LerArquivoLog(const std::string& aFileName) {
  TkelStringStream stream;
  stream.LoadFromFile(aFileName);
  // Logs made on Windows hosts may be in Windows-1252; the library's text is UTF-8.
  return rtl::DecodeText(stream.DataString());
}

}  // namespace

std::string TkelNFeXMLLogs::LoadLog(const std::string& aLog, const std::string& aLogDir) {
  // The drive test comes first so that a mistyped absolute name raises an error instead of being
  // handed on as log text.
  if (rtl::HasDrive(aLog)) {
    if (!rtl::FileExists(aLog))
      throw CreateFmt<EkelNFeLogNotFoundException>("Arquivo de Log %s não existe.", {aLog});
    return LerArquivoLog(aLog);
  }
  // Only the file name part of aLog is kept: "sub\a.xml" is looked up as "a.xml" directly in the
  // log directory. A log directory without a drive is itself placed under the program directory.
  const std::string inLogDir =
      IncludeTrailingBackslash(AbsolutePath(aLogDir)) + rtl::ExtractFileName(aLog);
  if (rtl::FileExists(inLogDir)) return LerArquivoLog(inLogDir);
  return aLog;  // not a file: the caller passed the log's text
}

std::string TkelNFeXMLLogs::AchaNFeAssinadaLogEnvio(const std::string& aIdNFe,
                                                    const std::string& aLogEnvLote,
                                                    const std::string& aLogDir) {
  if (ChaveComPrefixo(aIdNFe)) throw Exception(kChaveSoNumeros);
  // The text is loaded as it is: changing a letter of a signed invoice (accents included)
  // would break its signature in the buyer's file.
  xml::XmlDocument doc = TkelNFeXmlUtils::CreateXMLDoc();
  if (!doc.LoadXml(LoadLog(aLogEnvLote, aLogDir)))
    throw EkelNFeCheckParams("Arquivo de Log Vazio");
  // Just the root's direct children are tried, so a match returns the entire NFe element with its
  // Signature and not the inner infNFe.
  const std::vector<xml::XmlNode> children = doc.DocumentElement().Children();
  if (children.empty())
    throw EkelNFeCheckParams("Arquivo Log não contém Chave de NFe ou é inválido.");
  return PrimeiroComChave(children, aIdNFe);
}

std::string TkelNFeXMLLogs::AchaInfProtLogConsRec(const std::string& aIdNFe,
                                                  const std::string& aLogConsRecibo,
                                                  const std::string& aLogDir) {
  // The exception type differs from the other two key lookups, which raise Exception with the same
  // text; handlers that catch by type depend on it.
  if (ChaveComPrefixo(aIdNFe)) throw EkelChaveNFeException(kChaveSoNumeros);
  const xml::XmlDocument doc = LoadXmlText(LoadLog(aLogConsRecibo, aLogDir));
  return PrimeiroComChave(xml::SelectNodes(doc, ".//hal:infProt", kNFeSelectionNamespaces), aIdNFe);
}

std::string TkelNFeXMLLogs::AchaInfProtLogConsNF(const std::string& aIdNFe,
                                                 const std::string& aLogConsNF,
                                                 const std::string& aLogDir) {
  if (ChaveComPrefixo(aIdNFe)) throw Exception(kChaveSoNumeros);
  const xml::XmlDocument doc = LoadXmlText(LoadLog(aLogConsNF, aLogDir));
  return xml::SelectSingleNode(doc, ".//hal:infProt", kNFeSelectionNamespaces).Xml();
}

void TkelNFeXMLLogs::ListaChavesLogRecibo(const std::string& aLogConsRecibo, int aCStat,
                                          rtl::StringList& aListOut, const std::string& aLogDir) {
  const xml::XmlDocument doc = LoadXmlText(LoadLog(aLogConsRecibo, aLogDir));
  // With aCStat 100 and protocols of status 100, 204 and 100, the first and third keys are
  // appended. The status is converted before each comparison, so a malformed one stops the loop
  // and leaves the keys already appended in the list.
  for (const xml::XmlNode& node : xml::SelectNodes(doc, ".//hal:protNFe", kNFeSelectionNamespaces)) {
    const std::string text = node.Xml();
    if (rtl::StrToInt(TagValue("cStat", text)) == aCStat) aListOut.Add(TagValue("chNFe", text));
  }
}

void TkelNFeXMLLogs::ListaChavesLogEnv(const std::string& aLogEnv, TkelStringStream& aListOut,
                                       const std::string& aLogDir) {
  const xml::XmlDocument doc = LoadXmlText(LoadLog(aLogEnv, aLogDir));
  // The Id goes out as written, with the "NFe" prefix it has in an invoice, whereas
  // ListaChavesLogRecibo gives bare chNFe digits. Add ends each one with a carriage return.
  for (const xml::XmlNode& node : xml::SelectNodes(doc, ".//hal:infNFe", kNFeSelectionNamespaces))
    aListOut.Add(node.Attribute("Id"));
}

}  // namespace kel
