/*
 * Builds the XML of an NFe event, signs it and wraps it in a lot ready to be sent. The Det
 * functions check their input and return the part of the event that differs by type; a caller
 * places that text in the event data given to the constructor. EventoAssinado checks the remaining
 * data, fills the templates and has the component sign the result, which it keeps. Lote puts that
 * kept event into the lot template, so asking for the lot is enough to trigger the signing.
 */
#include "component/kelNFeEvento.h"

#include <ctime>

#include "component/kelCustomNFe.h"
#include "foundation/kelEscUn.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

namespace kel {

namespace {

// The templates of the event, in the state's folder: infEvento, its evento element with the
// signature template, and the lot.
constexpr const char* kInfEvento = "infevento_evento.xml";
constexpr const char* kEvento = "assinar_evento.xml";
constexpr const char* kLote = "pedido_enviarevento.xml";

// An empty text is not a number here, so callers also use this as a test that a value is present.
bool SoDigitos(std::string_view aTexto) {
  if (aTexto.empty()) return false;
  for (char c : aTexto)
    if (c < '0' || c > '9') return false;
  return true;
}

// A key of layout 4.00: 44 digits, the CNPJ's twelve places may hold capital letters.
bool ChaveValida(std::string_view aChave) {
  // Counting from zero, places 6 to 17 may hold capitals; the places before and after must be
  // digits. Only length and characters are tested, not the check digit.
  if (aChave.size() != 44) return false;
  for (std::size_t i = 0; i < aChave.size(); ++i) {
    const char c = aChave[i];
    const bool letra = i >= 6 && i < 18 && c >= 'A' && c <= 'Z';
    if (!letra && (c < '0' || c > '9')) return false;
  }
  return true;
}

// A text of the event as the authority takes it: blanks around it dropped; no line break,
// tab or other control character inside (the layout refuses them), and between aMin and aMax
// characters.
std::string TextoDoEvento(const std::string& aTexto, const char* aCampo, std::size_t aMin,
                          std::size_t aMax) {
  // Trimming comes first, so blanks around the text can't help it reach the minimum length.
  const std::string texto = rtl::Trim(aTexto);
  // The bytes are read as unsigned: as signed values, the bytes of accented UTF-8 letters would be
  // negative and be taken for control characters.
  for (unsigned char c : texto)
    if (c < 0x20 || c == 0x7f)
      throw CreateFmt<EkelNFeCheckParams>(
          "%s não pode conter quebras de linha, tabulações ou outros caracteres de controle.",
          {aCampo});
  // The length is counted in UTF-16 units and not in bytes, so an accented letter counts as one
  // character.
  const std::size_t tamanho = rtl::Utf16Length(texto);
  if (tamanho < aMin || tamanho > aMax)
    throw CreateFmt<EkelNFeCheckParams>("%s deve conter de %s a %s caracteres (tem %s): %s",
                                        {aCampo, rtl::IntToStr(static_cast<int64_t>(aMin)),
                                         rtl::IntToStr(static_cast<int64_t>(aMax)),
                                         rtl::IntToStr(static_cast<int64_t>(tamanho)), texto});
  // Accents are refused and not silently removed, so the text that gets signed is the one the
  // caller wrote.
  if (RemoverAcentos(texto) != texto)
    throw CreateFmt<EkelNFeCheckParams>("%s não pode conter acentos: %s", {aCampo, texto});
  return texto;
}

}  // namespace

// DetCartaCorrecao inserts this text without escaping it, so it must stay free of markup
// characters. The schema fixes its wording; any change would make the event invalid.
const char* const TkelNFeEvento::kCondicaoUsoCCe =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de "
    "dezembro de 1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de "
    "documento fiscal, desde que o erro nao esteja relacionado com: I - as variaveis que "
    "determinam o valor do imposto tais como: base de calculo, aliquota, diferenca de preco, "
    "quantidade, valor da operacao ou da prestacao; II - a correcao de dados cadastrais que "
    "implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.";

// The component is kept by reference and used later for templates and signing, so it must outlive
// this object.
TkelNFeEvento::TkelNFeEvento(TkelCustomNFe& aComponente, TDadosEvento aDados)
    : FComponente(aComponente), FDados(std::move(aDados)) {}

// 3 gives "03" and 12 gives "12"; larger numbers are not cut, and EventoAssinado enforces the
// upper limit of 20.
std::string TkelNFeEvento::DoisDigitos(int aNSeqEvento) {
  std::string texto;
  if (aNSeqEvento >= 0 && aNSeqEvento < 10) texto.push_back('0');
  return texto.append(std::to_string(aNSeqEvento));
}

// The parts are "ID", the six-digit type, the 44-character key and the two-digit sequence, 54
// characters together: type 110111 with sequence 1 starts with ID110111 and ends in 01.
std::string TkelNFeEvento::Id(std::string_view aTpEvento, std::string_view aChNFe,
                              int aNSeqEvento) {
  std::string id = "ID";
  id.append(aTpEvento).append(aChNFe);
  return id.append(DoisDigitos(aNSeqEvento));
}

std::string TkelNFeEvento::DataHoraAgora() {
  const std::time_t agora = std::time(nullptr);
  std::tm local{};
  localtime_r(&agora, &local);
  long offset = local.tm_gmtoff;
  // Only whole-hour offsets from -11 to +12 are written. For any other zone, such as +05:30 (19800
  // seconds, remainder 1800), the same instant is given in UTC with +00:00.
  if (offset % 3600 != 0 || offset < -11 * 3600 || offset > 12 * 3600) {
    gmtime_r(&agora, &local);
    offset = 0;
  }
  char texto[32];
  std::strftime(texto, sizeof texto, "%Y-%m-%dT%H:%M:%S", &local);
  // The sign is written separately, so the hours are made positive first: -10800 seconds gives 3
  // and then "-03:00".
  const long horas = offset < 0 ? -offset / 3600 : offset / 3600;
  std::string dataHora = texto;
  dataHora.push_back(offset < 0 ? '-' : '+');
  if (horas < 10) dataHora.push_back('0');
  return dataHora.append(std::to_string(horas)).append(":00");
}

std::string TkelNFeEvento::EscaparTexto(std::string_view aTexto) {
  return TkelEscUn::EscapeText(aTexto);
}

// The protocol must have 15 or 17 digits. The justification is measured before it is escaped, so a
// character that needs escaping still counts as one towards the limit of 255.
std::string TkelNFeEvento::DetCancelamento(const std::string& aNumProtocolo,
                                           const std::string& aJustificativa) {
  if ((aNumProtocolo.size() != 15 && aNumProtocolo.size() != 17) || !SoDigitos(aNumProtocolo))
    throw CreateFmt<EkelNFeCheckParams>("Protocolo deve ter exatamente 15 dígitos: %s",
                                        {aNumProtocolo});
  const std::string just = TextoDoEvento(aJustificativa, "Justificativa", 15, 255);
  return "<descEvento>Cancelamento</descEvento><nProt>" + aNumProtocolo + "</nProt><xJust>" +
         EscaparTexto(just) + "</xJust>";
}

std::string TkelNFeEvento::DetCartaCorrecao(const std::string& aCorrecao) {
  const std::string texto = TextoDoEvento(aCorrecao, "O texto da Carta de Correção", 15, 1000);
  return std::string("<descEvento>Carta de Correcao</descEvento><xCorrecao>") +
         EscaparTexto(texto) + "</xCorrecao><xCondUso>" + kCondicaoUsoCCe + "</xCondUso>";
}

// Draws the EPEC's details from the invoice text itself. Only the emission time and the issuer's
// IE are checked here; the other values are copied as found.
std::string TkelNFeEvento::DetEPEC(const std::string& aNota) {
  const std::string ide = TagValue("ide", aNota), emit = TagValue("emit", aNota),
                    dest = TagValue("dest", aNota), totais = TagValue("ICMSTot", aNota);
  const std::string dhEmi = TagValue("dhEmi", ide), ie = TagValue("IE", emit);
  if (dhEmi.empty() || !SoDigitos(ie))
    throw EkelNFeCheckParams(
        "A nota do EPEC deve ter a data e hora de emissão (dhEmi) e a inscrição estadual do "
        "emitente");
  std::string uf = TagValue("UF", dest);
  std::string documento;
  // The first of the three tags present identifies the buyer. The test is for the tag and not its
  // value, so an empty idEstrangeiro is still carried over; that tag also sets the state to EX,
  // whatever the address says.
  for (const char* tag : {"CNPJ", "CPF", "idEstrangeiro"}) {
    if (dest.find(std::string("<") + tag) == std::string::npos) continue;
    documento = std::string("<") + tag + ">" + TagValue(tag, dest) + "</" + tag + ">";
    if (std::string_view(tag) == "idEstrangeiro") uf = "EX";
    break;
  }
  // The buyer's IE is optional: a missing one, or a word in place of a number, leaves the element
  // out.
  const std::string ieDest = TagValue("IE", dest);
  const auto elemento = [](const char* aTag, const std::string& aValor) {
    return std::string("<") + aTag + ">" + aValor + "</" + aTag + ">";
  };
  // The schema prescribes the order of these elements, and the totals belong inside dest, after
  // the buyer's identification.
  return "<descEvento>EPEC</descEvento>" + elemento("cOrgaoAutor", TagValue("cUF", ide)) +
         "<tpAutor>1</tpAutor><verAplic>kelNFeLib</verAplic>" + elemento("dhEmi", dhEmi) +
         elemento("tpNF", TagValue("tpNF", ide)) + elemento("IE", ie) + "<dest>" +
         elemento("UF", uf) + documento + (SoDigitos(ieDest) ? elemento("IE", ieDest) : "") +
         elemento("vNF", TagValue("vNF", totais)) + elemento("vICMS", TagValue("vICMS", totais)) +
         elemento("vST", TagValue("vST", totais)) + "</dest>";
}

const std::string& TkelNFeEvento::EventoAssinado() {
  // The event is signed once. Later calls return the same text, with the same event time; if a
  // check or the signing throws, nothing is kept and the next call starts again.
  if (!FAssinado.empty()) return FAssinado;
  if (!ChaveValida(FDados.ChNFe))
    throw CreateFmt<EkelNFeCheckParams>("Chave da NFe inválida: %s", {FDados.ChNFe});
  if (FDados.NSeqEvento < 1 || FDados.NSeqEvento > 20)
    throw CreateFmt<EkelNFeCheckParams>("O número de sequência do evento deve ser de 1 a 20: %s",
                                        {rtl::IntToStr(FDados.NSeqEvento)});
  // Eleven digits are a CPF. A 14-character author is padded with 6 characters before and 24 after
  // to make a 44-character key, so ChaveValida applies its CNPJ rule: twelve places that may hold
  // capitals, then two digits.
  const std::string& autor = FDados.Autor;
  std::string elementoAutor;
  if (autor.size() == 11 && SoDigitos(autor))
    elementoAutor = "<CPF>" + autor + "</CPF>";
  else if (autor.size() == 14 && ChaveValida("000000" + autor + "000000000000000000000000"))
    elementoAutor = "<CNPJ>" + autor + "</CNPJ>";
  else
    throw CreateFmt<EkelNFeCheckParams>("CNPJ ou CPF do autor do evento inválido: %s", {autor});
  // This Id goes into infEvento and, with a # before it, into the signature's reference; the two
  // must match or the signature points at nothing.
  const std::string id = Id();
  const std::string dhEvento = FDados.DhEvento.empty() ? DataHoraAgora() : FDados.DhEvento;
  // The values fill the template by position, so their order must follow its placeholders.
  const std::string inf =
      Format(FComponente.LoadTemplate(kInfEvento),
             {id, FDados.COrgao, FComponente.GetAmbienteStr(), elementoAutor, FDados.ChNFe,
              dhEvento, FDados.TpEvento, std::to_string(FDados.NSeqEvento), FDados.DetEvento});
  std::string documento = Format(FComponente.LoadTemplate(kEvento),
                                 {inf, Format(FComponente.LoadSignatureTemplate(), {"#" + id})});
  FComponente.AssinarXml(documento);
  TkelCustomNFe::LimparXmlAssinado(documento);
  // These line breaks lie after the closing tag, outside the signed infEvento, so dropping them
  // leaves the signature intact.
  while (!documento.empty() && (documento.back() == '\n' || documento.back() == '\r'))
    documento.pop_back();
  FAssinado = std::move(documento);
  return FAssinado;
}

// The lot number is not part of the signed event, so the same event can be wrapped again under
// another number without a new signature.
std::string TkelNFeEvento::Lote(const std::string& aIdLote) {
  if (aIdLote.empty() || aIdLote.size() > 15 || !SoDigitos(aIdLote))
    throw CreateFmt<EkelNFeCheckParams>(
        "O número do lote de eventos deve ter de 1 a 15 dígitos: %s", {aIdLote});
  return Format(FComponente.LoadTemplate(kLote), {aIdLote, EventoAssinado()});
}

}  // namespace kel
