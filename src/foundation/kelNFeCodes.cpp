#include "foundation/kelNFeCodes.h"

#include <array>

#include "foundation/kelException.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "platform/xml/XPath.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlSignature.h"

namespace kel {

namespace {

inline int Digit(char c) {
  if (c < '0' || c > '9') throw EConvertError("'" + std::string(1, c) + "' is not a valid integer value");
  return c - '0';
}

// Appends aText left-padded with zeros to aWidth (never cut).
inline void AppendPadded(std::string& out, std::string_view text, std::size_t width) {
  // The test keeps the unsigned subtraction from wrapping when the text is already wide enough.
  if (text.size() < width) out.append(width - text.size(), '0');
  out.append(text);
}

// A character's value in a check digit: its code minus 48, so digits count as themselves and
// the letters of an alphanumeric CNPJ as 17 ('A') to 42 ('Z').
inline bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// Sum of value x weight, weights 2..maxWeight from the last character and again from 2, mod 11.
// Letters count only where letters is true.
inline int Modulo11Remainder(std::string_view digits, int maxWeight, bool letters = false) {
  // The whole text in the message: a letter of several bytes is never cut.
  for (char c : digits)
    if (letters ? !IsAlnum(c) : (c < '0' || c > '9'))
      throw EConvertError("'" + std::string(digits) + "' is not a valid integer value");
  // Reduced as it sums, so no length of input overflows it.
  int sum = 0, weight = 2;
  for (std::size_t i = digits.size(); i-- > 0;) {
    sum = (sum + (digits[i] - '0') * (weight % 11)) % 11;
    weight = weight >= maxWeight ? 2 : weight + 1;
  }
  return sum;
}

// Remainders 0 and 1 would give 11 and 10, which do not fit one digit, so both become 0.
inline int Modulo11Digit(int remainder) { return remainder < 2 ? 0 : 11 - remainder; }

// Lengths count characters (UTF-16 units, as the platform's strings do), not UTF-8 bytes.
std::size_t Chars(std::string_view s) { return rtl::Utf16Length(s); }

// Only the length is tested, not the digits or separators. It is what lets AppendHead cut at fixed
// positions without running past the end.
void CheckDate(std::string_view date) {
  if (Chars(date) != 10)
    throw CreateFmt<EkelNFeCheckParams>(
        "%s Data de Emissão no Formato inválido. Utilizar YYYY-MM-DD", {date});
}

// Twelve letters-or-digits and two check digits: the CNPJ as issued from July 2026.
bool IsCNPJAlfanumerico(std::string_view cnpj) {
  if (cnpj.size() != 14) return false;
  for (std::size_t i = 0; i < 12; ++i)
    if (!IsAlnum(cnpj[i])) return false;
  return cnpj[12] >= '0' && cnpj[12] <= '9' && cnpj[13] >= '0' && cnpj[13] <= '9';
}

void CheckCNPJInteger(std::string_view cnpj) {
  int64_t v;
  if (rtl::TryStrToInt64(cnpj, v)) return;
  if (IsCNPJAlfanumerico(cnpj))
    throw CreateFmt<EkelNFeCheckTXT>(
        "O CNPJ alfanumérico %s só é aceito a partir do Manual 7.0 (leiaute 4.00).", {cnpj});
  throw CreateFmt<EkelNFeCheckTXT>("O campo CNPJ: %s deve ser um número Inteiro", {cnpj});
}

// Under manual 7.0 the key's CNPJ may hold letters; a numeric one is read as before.
void CheckCNPJ(std::string_view cnpj, bool alfanumerico) {
  int64_t v;
  if (!alfanumerico || rtl::TryStrToInt64(cnpj, v)) return CheckCNPJInteger(cnpj);
  if (!IsCNPJAlfanumerico(cnpj))
    throw CreateFmt<EkelNFeCheckTXT>(
        "O campo CNPJ: %s deve possuir 12 letras maiúsculas ou dígitos seguidos de 2 dígitos",
        {cnpj});
}

// cUF, year and month of the date, CNPJ, model, series, number: the common head of both layouts.
void AppendHead(std::string& key, std::string_view date, std::string_view cUF,
                std::string_view CNPJ, std::string_view nNF, std::string_view serie,
                std::string_view modelo) {
  // State 35, date "2024-05-17", series 1 and number 123 give "35", "2405", the CNPJ, the model,
  // "001" and "000000123". CNPJ and model are not padded, so the 34 characters depend on their
  // having 14 and 2.
  AppendPadded(key, cUF, 2);
  key.append(date.substr(2, 2));
  key.append(date.substr(5, 2));
  key.append(CNPJ);
  key.append(modelo);
  AppendPadded(key, serie, 3);
  AppendPadded(key, nNF, 9);
}

// Only CNPJ characters already checked are read with letters; anything else raises on a non-digit.
int CheckDigit(std::string_view chars, const int* weights, std::size_t n, bool letters = false) {
  int sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += (letters ? chars[i] - '0' : Digit(chars[i])) * weights[i];
  return Modulo11Digit(sum % 11);
}

// An empty text counts as all the same; its first character is not touched, as the loop does not
// run.
bool AllSame(std::string_view s) {
  for (char c : s)
    if (c != s[0]) return false;
  return true;
}

}  // namespace

std::string Modulo11(std::string_view aDigitos, int aPesoMaximo, bool aResto) {
  const int r = Modulo11Remainder(aDigitos, aPesoMaximo);
  return std::to_string(aResto ? r : Modulo11Digit(r));
}

std::string GerarChaveNFe1(std::string_view aDtEmissao, std::string_view cUF,
                           std::string_view CNPJ, std::string_view cNF, std::string_view nNF,
                           std::string_view serie, std::string_view modelo) {
  CheckDate(aDtEmissao);
  // The series is not among the required fields: an empty one is padded to "000".
  if (cUF.empty() || CNPJ.empty() || modelo.empty() || nNF.empty() || cNF.empty())
    throw CreateFmt<EkelNFeCheckParams>(
        "Os Campos: Código da UF Emitente =  %s\rCNPJ do Emitente = %s \rCódigo do Modelo do "
        "Documento Fiscal = %s \rNúmero da Nota Fiscal = %s\rCódigo (controle do sistema) Nota "
        "Fiscal = %s\rsão campos obrigatórios para o cálculo do dígito verificador.",
        {cUF, CNPJ, modelo, nNF, cNF});
  CheckCNPJInteger(CNPJ);
  std::string key;
  key.reserve(44);
  AppendHead(key, aDtEmissao, cUF, CNPJ, nNF, serie, modelo);
  AppendPadded(key, cNF, 9);
  // The digit covers the 43 characters written so far, so this must stay the last append. A
  // non-digit in one of the fields comes to light here as EConvertError.
  key.push_back(static_cast<char>('0' + Modulo11Digit(Modulo11Remainder(key, 9))));
  return key;
}

std::string GerarChaveNFe2(std::string_view aDtEmissao, std::string_view cUF,
                           std::string_view CNPJ, std::string_view cNF, std::string_view tpEmis,
                           std::string_view nNF, std::string_view serie, std::string_view modelo,
                           bool aCNPJAlfanumerico) {
  CheckCNPJ(CNPJ, aCNPJAlfanumerico);
  if (Chars(cNF) >= 9)
    throw CreateFmt<EkelCheckParams>(
        "O Código da nota(cNF) \"%s\", excede o máximo de 8 dígitos (Manual 4.01)", {cNF});
  if (Chars(tpEmis) != 1)
    throw CreateFmt<EkelCheckParams>("O valor do tipo de emissão(tpEmis) \"%s\" é inesperado.",
                                     {tpEmis});
  CheckDate(aDtEmissao);
  if (cUF.empty() || CNPJ.empty() || modelo.empty() || nNF.empty() || tpEmis.empty() || cNF.empty())
    throw CreateFmt<EkelNFeCheckParams>(
        "Os Campos: Código da UF Emitente =  %s\rCNPJ do Emitente = %s \rCódigo do Modelo do "
        "Documento Fiscal = %s \rNúmero da Nota Fiscal = %s\rTipo de emissão = %s\rCódigo "
        "(controle do sistema) Nota Fiscal = %s\rsão campos obrigatórios para o cálculo do dígito "
        "verificador.",
        {cUF, CNPJ, modelo, nNF, tpEmis, cNF});
  std::string key;
  key.reserve(44);
  AppendHead(key, aDtEmissao, cUF, CNPJ, nNF, serie, modelo);
  key.append(tpEmis);
  AppendPadded(key, cNF, 8);
  // Letters are counted in the CNPJ only: every other field of the key stays digits.
  if (aCNPJAlfanumerico)
    for (std::size_t i = 0; i < key.size(); ++i)
      if ((i < 6 || i >= 6 + CNPJ.size()) && (key[i] < '0' || key[i] > '9'))
        throw EConvertError("'" + key + "' is not a valid integer value");
  key.push_back(
      static_cast<char>('0' + Modulo11Digit(Modulo11Remainder(key, 9, aCNPJAlfanumerico))));
  return key;
}

void CheckChaveLength(std::string_view aChave) {
  if (Chars(aChave) != 44)
    throw CreateFmt<EkelCheckParams>("A Chave da NFe %s deve possuir exatamente 44 dígitos.",
                                     {aChave});
}

TkelDecodeChaveNFe DecodeChaveNFe(std::string_view k, int aManual) {
  // Must come before the cuts, which build strings from a raw pointer and have no bounds check of
  // their own.
  CheckChaveLength(k);
  if (aManual > 2 || aManual < 1)
    throw EkelChaveNFeException("Versão de Manual não suportada para decodificação.");
  // Cut by pointer and length: the key is exactly 44 characters here.
  auto cut = [&](std::size_t pos, std::size_t len) { return std::string(k.data() + pos, len); };
  TkelDecodeChaveNFe d;
  d.cUF = cut(0, 2);
  d.AAMM = cut(2, 4);
  d.CNPJ = cut(6, 14);
  d.Modelo = cut(20, 2);
  d.Serie = cut(22, 3);
  d.nNF = cut(25, 9);
  // The first 34 characters and the last one mean the same in both layouts; only the nine between
  // them differ. With manual 1 tpEmis stays empty.
  if (aManual == 1) {
    d.cNF = cut(34, 9);
  } else {
    d.tpEmis = cut(34, 1);
    d.cNF = cut(35, 8);
  }
  d.cDV = cut(43, 1);
  return d;
}

bool ValidarChaveNFe(std::string_view aChave, int aManual, bool aCNPJAlfanumerico) {
  const TkelDecodeChaveNFe d = DecodeChaveNFe(aChave, aManual);
  const std::string date =
      Format("%s-%s-%s", {"20" + d.AAMM.substr(0, 2), d.AAMM.substr(2, 2), "01"});
  const std::string rebuilt =
      aManual == 1 ? GerarChaveNFe1(date, d.cUF, d.CNPJ, d.cNF, d.nNF, d.Serie, d.Modelo)
                   : GerarChaveNFe2(date, d.cUF, d.CNPJ, d.cNF, d.tpEmis, d.nNF, d.Serie, d.Modelo,
                                     aCNPJAlfanumerico);
  return rebuilt.size() >= 44 && rebuilt[43] == d.cDV[0];
}

bool ValidarCNPJ(std::string_view aCNPJ, bool aAlfanumerico) {
  // Marks and blanks between the characters are skipped, as a typed CNPJ carries them.
  char chars[15];
  std::size_t n = 0;
  for (char c : aCNPJ) {
    if (aAlfanumerico ? !IsAlnum(c) : (c < '0' || c > '9')) continue;
    if (n == 14) return false;
    chars[n++] = c;
  }
  if (n != 14) return false;
  const std::string_view d(chars, 14);
  if (AllSame(d)) return false;
  // The check digits themselves are always digits.
  if (d[12] < '0' || d[12] > '9' || d[13] < '0' || d[13] > '9') return false;
  static constexpr int w1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  static constexpr int w2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  return CheckDigit(d, w1, 12, true) == d[12] - '0' && CheckDigit(d, w2, 13, true) == d[13] - '0';
}

bool ValidarCPF(std::string_view aCPF) {
  std::string s(aCPF);
  // Removes at most two dots, and the next step one hyphen; further punctuation stays in and makes
  // the length test fail.
  for (int k = 0; k < 2; ++k)
    if (const auto p = s.find('.'); p != std::string::npos) s.erase(p, 1);
  if (const auto p = s.find('-'); p != std::string::npos) s.erase(p, 1);
  // Repeated digits would pass the arithmetic: for eleven ones the sums are 54 and 65, both with
  // remainder 10, which gives digit 1 twice.
  if (s.empty() || AllSame(s)) return false;
  // Fewer or more than 11 characters cannot hold a CPF and its two digits.
  if (s.size() != 11) return false;
  static constexpr int w1[] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
  static constexpr int w2[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
  // A non-digit among the first ten characters raises EConvertError instead of giving false.
  return CheckDigit(s, w1, 9) == Digit(s[9]) && CheckDigit(s, w2, 10) == Digit(s[10]);
}

bool ValidarCodigoMunicipio(std::string_view aCodigo) {
  static constexpr std::string_view kAceitos[] = {"2101919", "2201988", "2202251",
                                                  "2611533", "3117836", "3152131",
                                                  "4305871", "5203939", "5203962"};
  // These codes do not satisfy the check-digit rule below, so they have to be accepted before it
  // is applied.
  for (auto c : kAceitos)
    if (aCodigo == c) return true;
  if (aCodigo.size() != 7) return false;
  int total = 0;
  // Weights alternate 1 and 2, and a two-digit product counts as the sum of its digits. For
  // "355030" the terms are 3, 1, 5, 0, 3 and 0, total 12, so the check digit is 8.
  for (int i = 0; i < 6; ++i) {
    int p = Digit(aCodigo[static_cast<std::size_t>(i)]) * (i % 2 == 0 ? 1 : 2);
    total += p > 9 ? p / 10 + p % 10 : p;
  }
  const int dv = total % 10 == 0 ? 0 : 10 - total % 10;
  return Digit(aCodigo[6]) == dv;
}

namespace {
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kUF = {{
    {"AC", "12"}, {"AL", "27"}, {"AP", "16"}, {"AM", "13"}, {"BA", "29"}, {"CE", "23"},
    {"DF", "53"}, {"ES", "32"}, {"GO", "52"}, {"MA", "21"}, {"MT", "51"}, {"MS", "50"},
    {"MG", "31"}, {"PA", "15"}, {"PB", "25"}, {"PR", "41"}, {"PE", "26"}, {"PI", "22"},
    {"RJ", "33"}, {"RN", "24"}, {"RS", "43"}, {"RO", "11"}, {"RR", "14"}, {"SC", "42"},
    {"SP", "35"}, {"SE", "28"}, {"TO", "17"}}};
}  // namespace

std::string CodigoUF(std::string_view aUF) {
  // Name lookup in a name=value list ignores letter case.
  for (const auto& [uf, code] : kUF)
    if (rtl::SameText(uf, aUF)) return std::string(code);
  return std::string();
}

const std::string& TabelaUF() {
  // Built once on the first call, with initialisation that is thread-safe by the language; the
  // returned reference stays valid while the program runs.
  static const std::string table = [] {
    std::string t;
    for (const auto& [uf, code] : kUF) t += std::string(uf) + "=" + std::string(code) + "\r\n";
    return t;
  }();
  return table;
}

rtl::TDateTime DataNFeToDate(std::string_view aData) {
  // substr throws when the position lies past the end; returning an empty piece instead lets a
  // short text reach the date exceptions below. Separators are not checked and text after the
  // tenth character is ignored.
  auto part = [&](std::size_t pos, std::size_t len) {
    return pos < aData.size() ? aData.substr(pos, len) : std::string_view();
  };
  const std::string_view y = part(0, 4), m = part(5, 2), d = part(8, 2);
  if (y.size() < 4) throw EkelNFEConvertDateException("Erro na conversão de datas: ano inválido");
  if (m.size() < 2) throw EkelNFEConvertDateException("Erro na conversão de datas: mês inválido");
  if (d.size() < 2) throw EkelNFEConvertDateException("Erro na conversão de datas: dia inválido");
  const int year = rtl::StrToInt(y), month = rtl::StrToInt(m), day = rtl::StrToInt(d);
  rtl::TDateTime value;
  if (!rtl::TryEncodeDate(year, month, day, value))
    throw EkelNFEConvertDateException("Erro na conversão de datas: data inválida");
  return value;
}

std::string TagValue(std::string_view aTag, std::string_view aText) {
  std::string open = "<", close = "</";
  open.append(aTag).push_back('>');
  close.append(aTag).push_back('>');
  const std::size_t b = rtl::FindText(aText, open);
  if (b == std::string_view::npos) return std::string();
  const std::size_t start = b + open.size();
  const std::size_t e = rtl::FindText(aText, close);
  if (e == std::string_view::npos || e < start) return std::string();
  return std::string(aText.substr(start, e - start));
}

std::string NestedTagValue(std::string_view aOuter, std::string_view aInner, std::string_view aText) {
  // The inner call returns a temporary string that lives until the outer call has finished and
  // made its own copy.
  return TagValue(aInner, TagValue(aOuter, aText));
}

namespace {

bool XmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::size_t FindStartTag(std::string_view aText, std::string_view aName, std::size_t aFrom) {
  std::string open(1, '<');
  open.append(aName);
  for (std::size_t at = rtl::FindText(aText, open, aFrom); at != std::string_view::npos;
       at = rtl::FindText(aText, open, at + 1)) {
    const std::size_t after = at + open.size();
    if (after >= aText.size()) return std::string_view::npos;
    const char c = aText[after];
    if (c == '>' || c == '/' || XmlBlank(c)) return at;
  }
  return std::string_view::npos;
}

bool StartTagAttribute(std::string_view aText, std::size_t aTag, std::string_view aAttr,
                       std::string_view& aValue) {
  // Walks name="value" pairs from the tag's name on, so a value holding the name (or ">")
  // is never taken for the attribute.
  std::size_t at = aText.find_first_of(" \t\r\n/>", aTag + 1);
  while (at < aText.size()) {
    while (at < aText.size() && XmlBlank(aText[at])) ++at;
    if (at >= aText.size() || aText[at] == '>' || aText[at] == '/') return false;
    const std::size_t name = at;
    while (at < aText.size() && aText[at] != '=' && !XmlBlank(aText[at]) && aText[at] != '>') ++at;
    const std::string_view attr = aText.substr(name, at - name);
    while (at < aText.size() && XmlBlank(aText[at])) ++at;
    if (at >= aText.size() || aText[at] != '=') return false;
    ++at;
    while (at < aText.size() && XmlBlank(aText[at])) ++at;
    if (at >= aText.size() || (aText[at] != '"' && aText[at] != '\'')) return false;
    const std::size_t close = aText.find(aText[at], at + 1);
    if (close == std::string_view::npos) return false;
    if (attr == aAttr) {
      aValue = aText.substr(at + 1, close - at - 1);
      return true;
    }
    at = close + 1;
  }
  return false;
}

std::size_t FindTagWithId(std::string_view aText, std::string_view aName, std::size_t aFrom,
                          std::string_view& aId) {
  for (std::size_t at = FindStartTag(aText, aName, aFrom); at != std::string_view::npos;
       at = FindStartTag(aText, aName, at + 1))
    if (StartTagAttribute(aText, at, "Id", aId)) return at;
  return std::string_view::npos;
}

std::string ChaveDoLote(std::string_view aLote) {
  std::string_view id;
  if (FindTagWithId(aLote, "infNFe", 0, id) == std::string_view::npos || id.substr(0, 3) != "NFe")
    return std::string();
  return std::string(id.substr(3, 44));
}

std::string NumeroRecibo(std::string_view aRetorno) { return TagValue("nRec", aRetorno); }

bool CompararDigest(std::string_view aNotaAssinada, std::string_view aProtocolo) {
  return TagValue("DigestValue", aNotaAssinada) == TagValue("digVal", aProtocolo);
}

std::string StripVersionDir(std::string_view aPath) {
  std::string path = rtl::NormalizePath(aPath);
  // The position found in the upper-case copy is applied to the original, so upper-casing must not
  // change the length. "/opt/nfe/vm40/xsd" is cut to "/opt/nfe" before the separator is added.
  const std::size_t p = rtl::UpperCase(path).find("/VM40");
  if (p != std::string::npos) path.erase(p);
  return IncludeTrailingBackslash(path.empty() ? std::string("/") : path);
}

namespace {

// "" when the first Signature of the text verifies, else the reason.
std::string FalhaDaAssinatura(std::string_view aXml, std::string_view aNamespaces,
                              bool aPreserveWhiteSpace) {
  try {
    xml::XmlDocument doc;
    doc.SetPreserveWhiteSpace(aPreserveWhiteSpace);
    if (!doc.LoadXml(aXml)) return doc.Error();
    xml::DigitalSignature engine;
    engine.SetSignature(xml::SelectSingleNode(doc, ".//na:Signature", aNamespaces));
    if (engine.Signature().IsNull()) return "Signature element not found";
    if (!engine.Verify()) return engine.Error();
  } catch (const Exception& e) {
    return e.Message();
  }
  return std::string();
}

}  // namespace

void VerificarAssinaturaXml(std::string_view aXml, std::string_view aNamespaces) {
  // First as it stands: a document signed in indented form (by another tool) is signed with
  // its blank text. Then with the blank text between elements dropped, as the documents are
  // loaded elsewhere: a file re-indented after signing (an editor, a mailer, xmllint --format)
  // still holds what was signed. The reason given is that of the document as it stands.
  const std::string falha = FalhaDaAssinatura(aXml, aNamespaces, true);
  if (falha.empty() || FalhaDaAssinatura(aXml, aNamespaces, false).empty()) return;
  throw EkelNFeValidadeAssinatura(falha);
}

}  // namespace kel
