/*
 * Builds the buyer's text for one invoice by finding its key in two parsed logs, comparing digests
 * and filling a template, then saves it and clears the key's marker. The overload that takes a
 * number reads the marker to learn the lot log, sets the key and output path in the fields, and
 * hands over to the overload without arguments, which calls MontarXml. Those fields are shared
 * working state and keep their last values after a call. Parsed logs stay in two maps for the
 * object's life, so a log file changed after its first reading is not read again.
 */
#include "recipient/kelNFeXmlDestinatario.h"

#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelNFeUtils.h"
#include "foundation/kelNFeXMLLogs.h"
#include "foundation/kelRede.h"
#include "foundation/kelXMLUtils.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XPath.h"
#include "recipient/kelRecipientFiles.h"

namespace kel {

namespace {

constexpr const char* kNaoEncontrada = "NFe Id: %s não encontrada no Log : %s ";

void ExigirNomeSimples(const std::string& aNome) {
  if (!NomeSimples(aNome))
    throw CreateFmt<EkelNFeXmlDestinatario>("Chave ou Recibo inválido: %s", {aNome});
}

// A plain substring test: the first part in document order that mentions the key anywhere wins;
// empty when none does.
std::string PrimeiroComChave(const std::vector<std::string>& aParts, const std::string& aChave) {
  for (const std::string& p : aParts)
    if (p.find(aChave) != std::string::npos) return p;
  return {};
}

// The default-namespace declaration of the NF-e namespace, with the blank before it.
std::string SemNamespaceNFe(std::string aTexto) {
  const std::string decl = "xmlns=\"" + std::string(kNFeNamespace) + "\"";
  std::size_t p = aTexto.find(decl);
  if (p == std::string::npos) return aTexto;
  std::size_t n = decl.size();
  // Widens the range to take the blank too, so the attributes that follow stay one blank apart.
  if (p > 0 && aTexto[p - 1] == ' ') {
    --p;
    ++n;
  }
  return aTexto.erase(p, n);
}

}  // namespace

std::string AjustarInfNFe(const std::string& aNFe) {
  constexpr std::size_t kId = 52;      // Id="NFe" + 44 digits + closing quote
  constexpr std::size_t kVersao = 13;  // versao="x.yz"
  // For a text that starts at the infNFe tag itself, blank is 7 and id is 8; the Id attribute
  // fills 8 to 59, and versao at 61 passes the test for at least 60. Requiring id to be blank + 1
  // rejects a text where a name merely ending in "Id" comes earlier.
  const std::size_t blank = aNFe.find(" Id=");
  const std::size_t id = aNFe.find("Id=");
  const std::size_t versao = aNFe.find("versao=");
  // Only a start tag with Id before versao can be re-assembled; any other order would copy
  // a piece of the invoice twice.
  if (blank == std::string::npos || id != blank + 1 || versao == std::string::npos ||
      versao < id + kId || versao + kVersao > aNFe.size())
    return aNFe;
  return aNFe.substr(0, blank + 1) + aNFe.substr(id, kId) + " " + aNFe.substr(versao, kVersao) +
         aNFe.substr(versao + kVersao);
}

TkelNFeXmlDestinatario::TkelNFeXmlDestinatario() = default;
TkelNFeXmlDestinatario::~TkelNFeXmlDestinatario() = default;

std::string TkelNFeXmlDestinatario::LerMarcador(const std::string& aNome) const {
  if (!NomeSimples(aNome)) return {};
  const std::string file = fDiretorioXmlDestinatario + aNome;
  if (!rtl::FileExists(file)) return {};
  TkelStringList marker;
  marker.LoadFromFile(file);
  return fDiretorioLog + marker.Value("env-lot");
}

void TkelNFeXmlDestinatario::ApagarMarcador(const std::string& aNome) const {
  if (!NomeSimples(aNome)) return;
  const std::string file = fDiretorioXmlDestinatario + aNome;
  if (rtl::FileExists(file)) rtl::DeleteFile(file);
}

const TkelNFeXmlDestinatario::ParsedLog& TkelNFeXmlDestinatario::Lote(const std::string& aLog) {
  // The entry is inserted empty and filled below. The directory is part of the key because the
  // same log name in another folder is another log. References into a std::map stay valid when
  // later entries are added.
  auto [it, fresh] = FLotes.try_emplace(fDiretorioLog + '\n' + aLog);
  if (!fresh) return it->second;
  try {
    // The signed text stays as it is, white space included: it is what was signed.
    xml::XmlDocument doc = TkelNFeXmlUtils::CreateXMLDoc();
    if (!doc.LoadXml(TkelNFeXMLLogs::LoadLog(aLog, fDiretorioLog)))
      throw EkelNFeCheckParams("Arquivo de Log Vazio");
    const std::vector<xml::XmlNode> children = doc.DocumentElement().Children();
    if (children.empty())
      throw EkelNFeCheckParams("Arquivo Log não contém Chave de NFe ou é inválido.");
    for (const xml::XmlNode& node : children) it->second.Parts.push_back(node.Xml());
  } catch (...) {
    // Without this a failed load would leave an empty entry that the next call takes for a parsed
    // log.
    FLotes.erase(it);
    throw;
  }
  return it->second;
}

const TkelNFeXmlDestinatario::ParsedLog& TkelNFeXmlDestinatario::Recibo(const std::string& aLog) {
  auto [it, fresh] = FRecibos.try_emplace(fDiretorioLog + '\n' + aLog);
  if (!fresh) return it->second;
  try {
    const xml::XmlDocument doc = LoadXmlText(TkelNFeXMLLogs::LoadLog(aLog, fDiretorioLog));
    for (const xml::XmlNode& node : xml::SelectNodes(doc, ".//hal:infProt", kNFeSelectionNamespaces))
      it->second.Parts.push_back(node.Xml());
    for (const xml::XmlNode& node : xml::SelectNodes(doc, ".//hal:protNFe", kNFeSelectionNamespaces)) {
      const std::string text = node.Xml();
      if (rtl::StrToInt(TagValue("cStat", text)) == 100)
        it->second.Autorizadas.push_back(TagValue("chNFe", text));
    }
  } catch (...) {
    FRecibos.erase(it);
    throw;
  }
  return it->second;
}

std::string TkelNFeXmlDestinatario::GerarXmlDestinatario(const std::string& aNumDoc) {
  if (aNumDoc.size() == 15) {
    fLogEnvio = LerMarcador(aNumDoc);
    if (fLogEnvio.empty()) return {};
    // A copy: the loop's builds look the same log up again.
    const std::vector<std::string> keys = Recibo(fLogConsRec).Autorizadas;
    // All keys are checked before the first build, so a bad one stops the run with no file
    // written.
    for (const std::string& key : keys) ExigirNomeSimples(key);
    for (const std::string& key : keys) {
      fChaveNFe = key;
      fSalvarComo = fDiretorioXmlDestinatario + key + "-nfe.xml";
      GerarXmlDestinatario();
    }
    // Reached only when no build threw; a receipt without authorised keys, or a run cut short,
    // keeps its marker for another try.
    if (!keys.empty()) ApagarMarcador(aNumDoc);
  } else if (aNumDoc.size() == 44) {
    fLogEnvio = LerMarcador(aNumDoc);
    if (fLogEnvio.empty()) return {};
    fChaveNFe = aNumDoc;
    fSalvarComo = fDiretorioXmlDestinatario + aNumDoc + "-nfe.xml";
    GerarXmlDestinatario();
  } else {
    throw CreateFmt<EkelNFeXmlDestinatario>(
        "O Número informado: %s não se refere nem a um Recibo e nem a uma Chave de NFe", {aNumDoc});
  }
  return {};
}

std::string TkelNFeXmlDestinatario::GerarXmlDestinatarioAutorizadas() {
  const std::vector<std::string> keys = Recibo(fLogConsRec).Autorizadas;
  for (const std::string& key : keys) ExigirNomeSimples(key);
  // Other lengths are skipped, since the call would throw for them or, at 15 characters, take the
  // key for a receipt number.
  for (const std::string& key : keys)
    if (key.size() == 44) GerarXmlDestinatario(key);
  return {};
}

std::string TkelNFeXmlDestinatario::GerarXmlDestinatario() {
  // MontarXml has to run before fSalvarComo is looked at, because on a digest mismatch it
  // redirects that field; the mismatch text is therefore saved even when no output path was set.
  const std::string text = rtl::Trim(MontarXml());
  if (text.empty()) return text;
  if (!fSalvarComo.empty()) {
    // Saved before the marker goes: if the writing or the event handler throws, the marker
    // remains.
    GravarArquivoDestinatario(text, fSalvarComo);
    if (fOnXmlDestinatario) fOnXmlDestinatario(fSalvarComo);
  }
  ApagarMarcador(fChaveNFe);
  return text;
}

std::string TkelNFeXmlDestinatario::MontarXml() {
  if (!fChaveNFe.empty() && fChaveNFe.front() == 'N')
    throw Exception("A Chave deve ser composta apenas por Números");
  ExigirNomeSimples(fChaveNFe);  // it names the "Erro-" file
  std::string nfe = PrimeiroComChave(Lote(fLogEnvio).Parts, fChaveNFe);
  if (nfe.empty()) throw CreateFmt<EkelNFeXmlDestinatario>(kNaoEncontrada, {fChaveNFe, fLogEnvio});
  nfe = AjustarInfNFe(nfe);

  std::string protocolo;
  if (!fLogConsRec.empty()) {
    protocolo = PrimeiroComChave(Recibo(fLogConsRec).Parts, fChaveNFe);
    if (protocolo.empty())
      throw CreateFmt<EkelNFeXmlDestinatario>(kNaoEncontrada, {fChaveNFe, fLogConsRec});
  } else {
    const std::string inf = TkelNFeXMLLogs::AchaInfProtLogConsNF(fChaveNFe, fLogConsChave, fDiretorioLog);
    if (inf.empty())
      throw CreateFmt<EkelNFeXmlDestinatario>(kNaoEncontrada, {fChaveNFe, fLogConsChave});
    // Another status leaves protocolo empty, which ends below in an empty result. The element is
    // rebuilt here from single fields, while a receipt's infProt is taken over as markup.
    if (TagValue("cStat", inf) == "100")
      protocolo = Format(
          "<infProt><tpAmb>%s</tpAmb><verAplic>%s</verAplic><chNFe>%s</chNFe><dhRecbto>%s"
          "</dhRecbto><nProt>%s</nProt><digVal>%s</digVal><cStat>%s</cStat><xMotivo>%s"
          "</xMotivo></infProt>",
          {TagValue("tpAmb", inf), TagValue("verAplic", inf), TagValue("chNFe", inf),
           TagValue("dhRecbto", inf), TagValue("nProt", inf), TagValue("digVal", inf),
           TagValue("cStat", inf), TagValue("xMotivo", inf)});
  }
  protocolo = SemNamespaceNFe(rtl::Trim(protocolo));
  if (protocolo.empty()) return {};

  if (CompararDigest(nfe, protocolo)) return Format(fTemplate, {nfe, protocolo});
  // Replaces the caller's path, so GerarXmlDestinatario stores this text under the error name; the
  // marker is then deleted as after a match.
  fSalvarComo = fDiretorioXmlDestinatario + "Erro-" + fChaveNFe;
  return Format("O digVal encontrado no Xml de Envio %s difere do digVal de processamento %s ",
                {TagValue("DigestValue", nfe), TagValue("digVal", protocolo)});
}

}  // namespace kel
