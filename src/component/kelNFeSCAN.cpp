/*
 * Moves an invoice into contingency emission by editing its XML as plain text, then hands it to
 * the inherited preparation. The manual version picks the route: under 7.0 the servers file
 * decides which SVC serves the state, and otherwise the configured series and emission type are
 * imposed. Both routes change the fields first and compute the access key afterwards, because the
 * key is built from those fields. The settings they use are loaded and saved in one INI section,
 * which is selected before the inherited code reads or writes its own keys.
 */
#include "component/kelNFeSCAN.h"

#include "foundation/kelNFeCodes.h"

#include "component/kelNFeEvento.h"
#include "foundation/kelException.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

namespace kel {

namespace {

constexpr const char* kSection = "SCAN";
constexpr const char* kServidoresHom = "nfeServidoresHomSCAN.ini";
constexpr const char* kServidoresProd = "nfeServidoresProdSCAN.ini";

// The text between the first start tag <aTag> (without attributes) and the first </aTag>.
std::string PrimeiroTexto(const std::string& aNota, const std::string& aTag) {
  // An absent element and an empty one both give an empty string, so callers cannot tell them
  // apart. For <serie>12</serie>, start is 0, open has 7 characters and end is 9, so 2 characters
  // are taken from position 7.
  const std::string open = "<" + aTag + ">", close = "</" + aTag + ">";
  const std::size_t start = aNota.find(open);
  const std::size_t end = aNota.find(close);
  if (start == std::string::npos || end == std::string::npos || end < start + open.size()) return {};
  return aNota.substr(start + open.size(), end - start - open.size());
}

// Every <aTag>old</aTag> of the first element's old text becomes <aTag>aValor</aTag>; an
// invoice without the element is left as it is.
std::string TrocarElemento(const std::string& aNota, const std::string& aTag, const std::string& aValor) {
  const std::string open = "<" + aTag + ">", close = "</" + aTag + ">";
  if (aNota.find(open) == std::string::npos || aNota.find(close) == std::string::npos) return aNota;
  // The old text is part of the search pattern, so elements of the same name holding a different
  // text stay unchanged. aValor goes in unescaped, so it must already be valid XML text.
  return rtl::StringReplaceAll(aNota, open + PrimeiroTexto(aNota, aTag) + close, open + aValor + close);
}

}  // namespace

TkelNFeSCAN::TkelNFeSCAN() { SetSectionINI(kSection); }

void TkelNFeSCAN::ReadConfigKeys() {
  // The section must be selected before the inherited call, or the base class would read its keys
  // from whichever section was current.
  SetSectionINI(kSection);
  TkelNFe::ReadConfigKeys();
  const rtl::IniFile* ini = GetConfigINI();
  SetSerie(ini->ReadString(kSection, "Serie", "900"));
  SetTpEmis(ini->ReadString(kSection, "TpEmis", "3"));
  SetDataHoraContingencia(ini->ReadString(kSection, "DataHoraContingencia", ""));
  SetJustificativaContingencia(ini->ReadString(kSection, "JustificativaContingencia", ""));
  SetArquivoServidoresHom(ini->ReadString(kSection, "ArquivoServidoresHom", kServidoresHom));
  SetArquivoServidoresProd(ini->ReadString(kSection, "ArquivoServidoresProd", kServidoresProd));
}

void TkelNFeSCAN::WriteConfigKeys(const std::string& aConfigFile) {
  SetSectionINI(kSection);
  TkelNFe::WriteConfigKeys(aConfigFile);
  rtl::IniFile* ini = GetConfigINI();
  ini->WriteString(kSection, "Serie", FSerie);
  ini->WriteString(kSection, "TpEmis", FTpEmis);
  ini->WriteString(kSection, "DataHoraContingencia", FDataHoraContingencia);
  ini->WriteString(kSection, "JustificativaContingencia", FJustificativaContingencia);
  ini->WriteString(kSection, "ArquivoServidoresHom", GetArquivoServidoresHom());
  ini->WriteString(kSection, "ArquivoServidoresProd", GetArquivoServidoresProd());
}

std::string TkelNFeSCAN::GetDiretorioTemplatesUF() const {
  return IncludeTrailingBackslash(GetDiretorioTemplates()) + "AN/";
}

void TkelNFeSCAN::AtualizarNFeData() {
  TkelNFe::AtualizarNFeData();
  MutableNFeData().UF = "AN";
  if (GetVersaoManual() != TVersaoManual::vm70) return;
  // The SVC's addresses are in its own section; its requests are the national templates. A
  // servers file that does not name the state's SVC leaves "AN", whose missing addresses are
  // named when a call looks them up (and signing says what is missing).
  try {
    // If SecaoSVC throws, neither assignment takes place and UF keeps the "AN" set above.
    MutableNFeData().UF = SecaoSVC();
    MutableNFeData().PastaModelos = "AN";
  } catch (const EkelNFeAddressException&) {
  }
}

std::string TkelNFeSCAN::SecaoSVC() {
  rtl::IniFile* servidores = GetServersIni();
  // A null servers file gives an empty name, which fails the check below just like a missing or
  // unknown entry.
  const std::string secao =
      servidores ? servidores->ReadString("SVC", GetLocal(), "") : std::string();
  if (secao != "SVC-AN" && secao != "SVC-RS")
    throw CreateFmt<EkelNFeAddressException>(
        "A SVC que atende a UF %s não está definida na seção SVC do arquivo: %s",
        {GetLocal(), servidores ? servidores->FileName() : GetArquivoServidoresHom()});
  return secao;
}

std::string TkelNFeSCAN::PrepararNotaSVC(const std::string& aNota) {
  if (aNota.empty()) throw EkelNFeCheckParams("Obrigatório informar o XML que será tratado");
  // SecaoSVC throws for a state without a known SVC, so the invoice is refused before any text is
  // changed.
  const std::string tpEmis = SecaoSVC() == "SVC-RS" ? "7" : "6";
  std::string nota = TrocarElemento(aNota, "tpEmis", tpEmis);
  // An invoice that already has a contingency time keeps it, and the configured reason is then not
  // checked at all.
  if (PrimeiroTexto(nota, "dhCont").empty()) {
    const std::string just = rtl::Trim(FJustificativaContingencia);
    // The length is counted in UTF-16 units on the trimmed text, before accents are removed and
    // characters escaped, so an & counts as 1 even though escaping lengthens it.
    const std::size_t tamanho = rtl::Utf16Length(just);
    if (tamanho < 15 || tamanho > 256)
      throw CreateFmt<EkelNFeCheckParams>(
          "A justificativa de entrada em contingência SVC (JustificativaContingencia da seção "
          "SCAN) deve ter de 15 a 256 caracteres: %s",
          {just});
    const std::string dhCont =
        FDataHoraContingencia.empty() ? TkelNFeEvento::DataHoraAgora() : FDataHoraContingencia;
    // In the schema's order: right after verProc, which every invoice carries.
    const std::size_t fim = nota.find("</verProc>");
    if (fim == std::string::npos)
      throw EkelNFeCheckParams("A nota não possui o grupo de identificação (verProc) completo");
    // The closing tag </verProc> has 10 characters, so fim + 10 is the position just after it.
    nota.insert(fim + 10, "<dhCont>" + TkelNFeEvento::EscaparTexto(dhCont) + "</dhCont><xJust>" +
                              TkelNFeEvento::EscaparTexto(RemoverAcentos(just)) + "</xJust>");
  }
  std::string_view id;
  const bool temId =
      FindTagWithId(nota, "infNFe", 0, id) != std::string::npos && id.substr(0, 3) == "NFe";
  // The Id is "NFe" followed by the 44-character key. The key is copied out of the view here
  // because nota is rewritten below.
  const std::string antiga = temId ? std::string(id.substr(3, 44)) : std::string();
  // The first 10 characters of dhEmi are its date: 2024-05-10T08:00:00-03:00 gives 2024-05-10. The
  // CNPJ comes from the component, not from the invoice.
  const std::string nova =
      CalculaChaveNFe(PrimeiroTexto(nota, "dhEmi").substr(0, 10), PrimeiroTexto(nota, "cUF"),
                      GetCNPJ(), PrimeiroTexto(nota, "mod"), PrimeiroTexto(nota, "serie"),
                      PrimeiroTexto(nota, "nNF"), PrimeiroTexto(nota, "cNF"), tpEmis);
  // Replaces the old key wherever it occurs in the text, not just in the Id. Without a complete
  // old key, nothing is replaced.
  if (antiga.size() == 44) nota = rtl::StringReplaceAll(nota, antiga, nova);
  // The check digit is the key's last character, so a key ending in 7 gives cDV 7. The test for
  // empty keeps size() - 1 from wrapping around.
  if (!nova.empty()) nota = TrocarElemento(nota, "cDV", nova.substr(nova.size() - 1));
  return TkelNFe::PrepararNota(nota);
}

std::string TkelNFeSCAN::PrepararNota(const std::string& aNota) {
  if (GetVersaoManual() == TVersaoManual::vm70) return PrepararNotaSVC(aNota);
  // The default is stored in the field, so it outlasts this call and a later WriteConfigKeys saves
  // it.
  if (FTpEmis.empty()) FTpEmis.push_back('3');  // "3" (GCC 12 warns wrongly on assigning a literal)
  if (aNota.empty()) throw EkelNFeCheckParams("Obrigatório informar o XML que será tratado");
  if (FSerie.empty())
    throw EkelNFeCheckParams("Obrigatório informar a Série para emissão em contingência SCAN (900 a 999)");
  const int serie = rtl::StrToInt(FSerie);
  if (serie < 900 || serie > 999)
    throw EkelNFeCheckParams("A Faixa de Séries a ser utilizada pelo SCAN é 900 até 999");

  // Series and emission type go in before the key is computed, so the fields and the key agree.
  std::string nota = TrocarElemento(aNota, "serie", FSerie);
  nota = TrocarElemento(nota, "tpEmis", FTpEmis);

  std::string_view id;
  const bool temId = FindTagWithId(nota, "infNFe", 0, id) != std::string::npos && id.substr(0, 3) == "NFe";
  const std::string antiga = temId ? std::string(id.substr(3, 44)) : std::string();
  // The key layout of the earlier manuals has no emission type.
  const bool semTpEmis =
      GetVersaoManual() == TVersaoManual::vm202a || GetVersaoManual() == TVersaoManual::vm30;
  const std::string tpEmis = semTpEmis ? std::string() : FTpEmis;
  const std::string nova =
      CalculaChaveNFe(PrimeiroTexto(nota, "dEmi"), PrimeiroTexto(nota, "cUF"), GetCNPJ(),
                      PrimeiroTexto(nota, "mod"), FSerie, PrimeiroTexto(nota, "nNF"),
                      PrimeiroTexto(nota, "cNF"), tpEmis);
  if (antiga.size() == 44) nota = rtl::StringReplaceAll(nota, antiga, nova);
  if (!nova.empty()) nota = TrocarElemento(nota, "cDV", nova.substr(nova.size() - 1));
  return TkelNFe::PrepararNota(nota);
}

}  // namespace kel
