// The checks the component makes on the documents it sends: schema validation (by a
// document's own schema location or through Mapping.txt), the accent check of arguments, the
// cleaning of a signed document and the emission type of an invoice. One thread per component.
#include <algorithm>
#include <cctype>

#include "component/kelCustomNFe.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelUtils.h"
#include "foundation/kelXMLUtils.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

namespace kel {

namespace {

// Whether an element carries a prefixed schemaLocation attribute (xsi:schemaLocation): the
// word inside a tag, after a colon and before "=". The same word in a text field (a product
// description, say) names no schema.
bool TemAtributoSchemaLocation(std::string_view aXml) {
  static constexpr std::string_view kNome = "schemaLocation";
  for (std::size_t at = aXml.find(kNome); at != std::string_view::npos;
       at = aXml.find(kNome, at + 1)) {
    if (at == 0 || aXml[at - 1] != ':') continue;
    const std::size_t abre = aXml.rfind('<', at);
    const std::size_t fecha = aXml.rfind('>', at);
    if (abre == std::string_view::npos || (fecha != std::string_view::npos && fecha > abre))
      continue;  // not inside a tag
    if (aXml.substr(abre, 2) == "<!" || aXml.substr(abre, 2) == "<?") continue;  // comment, CDATA
    std::size_t depois = at + kNome.size();
    while (depois < aXml.size() && std::isspace(static_cast<unsigned char>(aXml[depois]))) ++depois;
    if (depois < aXml.size() && aXml[depois] == '=') return true;
  }
  return false;
}

// Every occurrence of aFrom in aText, compared without regard to (ASCII) letter case.
std::string ReplaceAllIgnoreCase(const std::string& aText, const std::string& aFrom,
                                 const std::string& aTo) {
  // An empty pattern would match at the current position without advancing, and the loop below
  // would not end.
  if (aFrom.empty()) return aText;
  const auto same = [](char a, char b) {
    // The casts are needed because tolower is undefined for negative char values, which UTF-8
    // bytes can give where char is signed.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  std::string out;
  out.reserve(aText.size());
  auto from = aText.begin();
  for (;;) {
    const auto hit = std::search(from, aText.end(), aFrom.begin(), aFrom.end(), same);
    out.append(from, hit);
    if (hit == aText.end()) break;
    out += aTo;
    // The search resumes after the matched text in the source, so inserted text is not searched
    // again.
    from = hit + static_cast<std::ptrdiff_t>(aFrom.size());
  }
  return out;
}

// The content of the first element aTag: from the end of its start tag (with or without
// attributes) to its first end tag; npos in aBegin when there is none.
void ElementContent(const std::string& aXml, const std::string& aTag, std::size_t& aBegin,
                    std::size_t& aEnd) {
  aBegin = std::string::npos;
  const std::string open = "<" + aTag;
  for (std::size_t at = rtl::FindText(aXml, open); at != std::string::npos;
       at = rtl::FindText(aXml, open, at + 1)) {
    const std::size_t after = at + open.size();
    if (after < aXml.size() && (aXml[after] == '>' || std::isspace(static_cast<unsigned char>(aXml[after])))) {
      const std::size_t gt = aXml.find('>', after);
      if (gt == std::string::npos) return;
      const std::size_t close = rtl::FindText(aXml, "</" + aTag + ">", gt);
      if (close == std::string::npos) return;
      aBegin = gt + 1;
      aEnd = close;
      return;
    }
  }
}

}  // namespace

// With validation switched off it returns at once and leaves the error list as it was. Otherwise
// the schemas folder is handed to the validator and the list is replaced by what this run
// collected.
void TkelCustomGov::ValidarEsquema(const std::string& aXml) {
  if (!GetValidarEsquemaAntesEnvio()) return;
  std::string erros;
  try {
    ValidarXmlEsquemaPasta(aXml, GetDiretorioEsquemas(), &erros);
  } catch (...) {
    // The errors are stored before rethrowing, so a caller that catches the exception can still
    // read them in the list.
    GetErrosValidador().SetText(erros);
    throw;
  }
  GetErrosValidador().SetText(erros);
}

// Same handling of switch and errors as ValidarEsquema, but against one schema file and namespace
// chosen by the caller.
void TkelCustomGov::ValidarEsquemaArquivo(const std::string& aXml, const std::string& aURI,
                                          const std::string& aSchemaFile) {
  if (!GetValidarEsquemaAntesEnvio()) return;
  std::string erros;
  try {
    ValidarXmlEsquemaArquivo(aXml, aURI, aSchemaFile, &erros);
  } catch (...) {
    GetErrosValidador().SetText(erros);
    throw;
  }
  GetErrosValidador().SetText(erros);
}

// Looks the command up in the section ValidarXML of Mapping.txt: an entry Cmd=x.xsd gives the
// schemas directory followed by x.xsd. A missing mapping file and a command without an entry raise
// different exceptions, so the result is a path built from a non-empty name; whether that schema
// exists is not checked here.
std::string TkelCustomNFe::GetArquivoEsquema(const std::string& aComando) {
  const std::string dir = IncludeTrailingBackslash(GetDiretorioEsquemas());
  const std::string mapping = dir + "Mapping.txt";
  if (!rtl::FileExists(mapping))
    throw CreateFmt<EkelFileNotFoundException>(
        "Arquivo %s utilizado na validação de esquema, não foi encontrado", {mapping});
  const std::string schema = rtl::IniFile(mapping).ReadString("ValidarXML", aComando, "");
  if (schema.empty())
    throw CreateFmt<EkelCheckParams>("Não foi encontrado mapeamento de XSD para o comando %s ",
                                     {aComando});
  return dir + schema;
}

void TkelCustomNFe::ValidarXmlEnvio(const std::string& aXml, const std::string& aComando) {
  if (TemAtributoSchemaLocation(aXml)) {
    ValidarEsquema(aXml);
    return;
  }
  const std::string schema = GetArquivoEsquema(aComando);
  ValidarEsquemaArquivo(aXml, GetNamespace(), schema);
}

void TkelCustomNFe::LimparXmlAssinado(std::string& aXml) {
  // Nothing to clean without two blanks in a row, a declaration's '?' or a carriage return:
  // three quick scans instead of looking for each element from the start.
  if (rtl::FindText(aXml, "  ") == std::string::npos && aXml.find('?') == std::string::npos &&
      aXml.find('\r') == std::string::npos)
    return;
  for (const char* tag : {"KeyInfo", "SignatureValue"}) {
    std::size_t begin = 0, end = 0;
    ElementContent(aXml, tag, begin, end);
    if (begin == std::string::npos) continue;
    const std::string raw = aXml.substr(begin, end - begin);
    std::string clean = raw;
    while (clean.find("  ") != std::string::npos) clean = rtl::StringReplaceAll(clean, "  ", "");
    if (clean != raw) aXml = ReplaceAllIgnoreCase(aXml, raw, clean);
  }
  static const std::string kDeclaracao = "<?xml version=\"1.0\"?>";
  const std::size_t decl = rtl::FindText(aXml, kDeclaracao);
  if (decl != std::string::npos) aXml.erase(decl, kDeclaracao.size());
  if (aXml.find("\r\n") != std::string::npos) aXml = rtl::StringReplaceAll(aXml, "\r\n", "");
}

void TkelCustomNFe::ValidarTipoEmissao(const std::string& aNota) const {
  if (GetVersaoManual() != TVersaoManual::vm40) return;
  const std::string tipo = TagValue("tpEmis", aNota);
  int index = -1;
  static const char* const kTipos[] = {"1", "2", "3", "4", "5"};
  for (int i = 0; i < 5 && index < 0; ++i)
    if (rtl::SameText(tipo, kTipos[i])) index = i;
  const bool contingencia =
      rtl::FindText(aNota, "xJust") != std::string::npos || rtl::FindText(aNota, "dhCon") != std::string::npos;
  if (index == 0) {
    if (contingencia)
      throw EkelNFeException(
          "556 - Rejeição: Justificativa de entrada em contingência não deve ser informada para "
          "tipo de emissão normal");
    return;
  }
  if (index < 0)
    throw CreateFmt<EkelNFeException>("Tipo de Emissão %s é válido. Utilize (1,2,3,4 ou 5)", {tipo});
  if (!contingencia)
    throw EkelNFeException(
        "557 - Rejeição: A Justificativa de entrada em contingência deve ser informada");
  if (rtl::Utf16Length(TagValue("xJust", aNota)) < 15)
    throw EkelNFeException(
        "A justificativa para entrada em contingência deve ter no mínimo 15 dígitos.");
}

void TkelCustomNFe::ChecarAcento(const std::string& aValue, std::string_view aMensagem) {
  // A value is accepted when stripping its accents changes nothing; the refused value is passed to
  // the message as its format argument.
  if (RemoverAcentos(aValue) != aValue) throw CreateFmt<EkelNFeCheckParams>(aMensagem, {aValue});
}

}  // namespace kel
