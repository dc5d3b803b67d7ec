/*
 * Turns the text values of an invoice's XML into printed forms, whole-number amounts and check
 * digits. The decimal functions share SplitDecimal and round on strings of digits, so neither
 * floating point nor the locale takes part. Formatters that expect a shape give other text back
 * unchanged, while conversions to whole numbers answer false. DigitosContingencia combines these
 * pieces into one number closed by Modulo11, the same sum that ChaveValida checks.
 */
#include "DanfeFormat.h"

#include <cctype>
#include <utility>

namespace kel::danfe {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view s) {
  // Empty text does not count as digits, so callers need no separate test for a missing field.
  if (s.empty()) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

// The CNPJ as issued from July 2026: twelve upper-case letters or digits, two check digits.
bool CnpjAlfanumerico(std::string_view s) {
  if (s.size() != 14 || !AllDigits(s.substr(12))) return false;
  for (char c : s.substr(0, 12))
    if (!IsDigit(c) && (c < 'A' || c > 'Z')) return false;
  return true;
}

std::string GroupThousands(std::string_view aDigits) {
  std::string out;
  const std::size_t n = aDigits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A dot goes where a multiple of three digits is left: in 1234567 before i = 1 and i = 4,
    // giving 1.234.567.
    if (i > 0 && (n - i) % 3 == 0) out += '.';
    out += aDigits[i];
  }
  return out;
}

// The parts of "-123.45": sign, integer digits, fraction digits. False when not a decimal.
bool SplitDecimal(std::string_view s, bool& aNegative, std::string& aInt, std::string& aFrac) {
  aNegative = false;
  aInt.clear();
  aFrac.clear();
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) aNegative = s[i++] == '-';
  while (i < s.size() && IsDigit(s[i])) aInt += s[i++];
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) aFrac += s[i++];
  }
  // The whole text must be used up and hold at least one digit: "5." and ".5" pass, "-", "." and
  // "1,5" do not.
  return i == s.size() && (!aInt.empty() || !aFrac.empty());
}

// Adds one to a string of digits, growing it on carry.
void Increment(std::string& aDigits) {
  // Nines turn to zeros from the right until a digit can take the one: 1299 becomes 1300, and 999
  // becomes 000 and then 1000.
  for (std::size_t i = aDigits.size(); i-- > 0;) {
    if (aDigits[i] != '9') {
      ++aDigits[i];
      return;
    }
    aDigits[i] = '0';
  }
  aDigits.insert(aDigits.begin(), '1');
}

}  // namespace

std::string OnlyDigits(std::string_view aText) {
  std::string out;
  for (char c : aText)
    if (IsDigit(c)) out += c;
  return out;
}

std::string FormatCnpjCpf(std::string_view aText) {
  if (!AllDigits(aText) && !CnpjAlfanumerico(aText)) return std::string(aText);
  const std::string d(aText);
  if (d.size() == 14)
    return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) +
           "-" + d.substr(12, 2);
  if (d.size() == 11)
    return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9, 2);
  return d;
}

std::string FormatCep(std::string_view aText) {
  if (aText.size() != 8 || !AllDigits(aText)) return std::string(aText);
  return std::string(aText.substr(0, 5)) + "-" + std::string(aText.substr(5));
}

std::string FormatFone(std::string_view aText) {
  if (!AllDigits(aText) || (aText.size() != 10 && aText.size() != 11)) return std::string(aText);
  std::string out(1, '(');
  // The area code and the last four digits are counted off: 11 digits leave 5 for the middle part,
  // 10 leave 4.
  out.append(aText.substr(0, 2)).append(") ").append(aText.substr(2, aText.size() - 6));
  out.append(1, '-').append(aText.substr(aText.size() - 4));
  return out;
}

std::string FormatNumeroNF(std::string_view aText) {
  if (!AllDigits(aText) || aText.size() > 9) return std::string(aText);
  // The length test above must come first, because 9 minus a larger size would wrap to a huge
  // count.
  const std::string d = std::string(9 - aText.size(), '0') + std::string(aText);
  return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3);
}

std::string FormatDecimal(std::string_view aText, int aMinDecimals, int aMaxDecimals) {
  bool negative;
  std::string whole, frac;
  if (!SplitDecimal(aText, negative, whole, frac)) return std::string(aText);
  // Rounds half up on the digits, whatever the sign. Both parts are joined so that a carry can
  // cross the point: 9.996 at two decimals is cut to 999, becomes 1000 and splits into 10 and 00.
  if (static_cast<int>(frac.size()) > aMaxDecimals) {
    const bool up = frac[static_cast<std::size_t>(aMaxDecimals)] >= '5';
    frac.resize(static_cast<std::size_t>(aMaxDecimals));
    if (up) {
      std::string all = whole + frac;
      if (all.empty()) all.assign(1, '0');
      Increment(all);
      whole = all.substr(0, all.size() - frac.size());
      frac = all.substr(all.size() - frac.size());
    }
  }
  while (static_cast<int>(frac.size()) < aMinDecimals) frac += '0';
  const std::size_t lead = whole.find_first_not_of('0');
  whole = lead == std::string::npos ? "0" : whole.substr(lead);
  std::string out = GroupThousands(whole);
  if (!frac.empty()) out += "," + frac;
  // A value rounded to nothing loses its minus: -0.004 at two decimals prints 0,00.
  if (negative && out.find_first_not_of("0.,") != std::string::npos) out.insert(out.begin(), '-');
  return out;
}

std::string FormatData(std::string_view aText) {
  // Checks the shape only, not whether such a day exists. Text after the tenth character is
  // ignored, so a time may follow.
  if (aText.size() < 10 || aText[4] != '-' || aText[7] != '-' ||
      !AllDigits(aText.substr(0, 4)) || !AllDigits(aText.substr(5, 2)) ||
      !AllDigits(aText.substr(8, 2)))
    return std::string(aText);
  return std::string(aText.substr(8, 2)) + "/" + std::string(aText.substr(5, 2)) + "/" +
         std::string(aText.substr(0, 4));
}

std::string FormatDataHora(std::string_view aText) {
  const std::string date = FormatData(aText);
  // FormatData gives its input back when the shape is wrong, which the comparison detects. A time
  // without seconds is under 19 characters and leaves the date alone; an offset after the seconds
  // is not printed.
  if (date == aText || aText.size() < 19 || aText[10] != 'T') return date;
  return date + " " + std::string(aText.substr(11, 8));
}

std::string GroupDigits(std::string_view aText, std::size_t aGroup) {
  std::string out;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    // aGroup is a divisor and must be at least 1.
    if (i > 0 && i % aGroup == 0) out += ' ';
    out += aText[i];
  }
  return out;
}

std::string DescricaoPagamento(std::string_view tPag, std::string_view xPag) {
  static constexpr std::pair<std::string_view, std::string_view> kMeios[] = {
      {"01", "DINHEIRO"},
      {"02", "CHEQUE"},
      {"03", "CARTÃO DE CRÉDITO"},
      {"04", "CARTÃO DE DÉBITO"},
      {"05", "CRÉDITO LOJA"},
      {"10", "VALE ALIMENTAÇÃO"},
      {"11", "VALE REFEIÇÃO"},
      {"12", "VALE PRESENTE"},
      {"13", "VALE COMBUSTÍVEL"},
      {"15", "BOLETO BANCÁRIO"},
      {"16", "DEPÓSITO BANCÁRIO"},
      {"17", "PIX"},
      {"18", "TRANSFERÊNCIA BANCÁRIA, CARTEIRA DIGITAL"},
      {"19", "PROGRAMA DE FIDELIDADE, CASHBACK, CRÉDITO VIRTUAL"},
      {"90", "SEM PAGAMENTO"},
  };
  if (tPag == "99") return xPag.empty() ? "99 - OUTROS" : "99 - " + std::string(xPag);
  for (const auto& [codigo, texto] : kMeios)
    if (codigo == tPag) return std::string(codigo) + " - " + std::string(texto);
  return std::string(tPag);
}

int Modulo11(std::string_view aDigits) {
  // A letter of an alphanumeric CNPJ counts as its code minus 48, as a digit does.
  int sum = 0, weight = 2;
  // For "123" the sum is 3*2 + 2*3 + 1*4 = 16, the remainder 5 and the digit 11 - 5 = 6. After
  // weight 9 the weights start again at 2.
  for (std::size_t i = aDigits.size(); i-- > 0;) {
    sum += (aDigits[i] - '0') * weight;
    weight = weight == 9 ? 2 : weight + 1;
  }
  const int r = sum % 11;
  return r < 2 ? 0 : 11 - r;
}

bool ChaveValida(std::string_view aChave) {
  // Positions 6 to 19 hold the issuer's number, the one part that may have letters. The length
  // test must stay first, since substr throws when it starts past the end.
  return aChave.size() == 44 && AllDigits(aChave.substr(0, 6)) && AllDigits(aChave.substr(20)) &&
         (AllDigits(aChave.substr(6, 14)) || CnpjAlfanumerico(aChave.substr(6, 14))) &&
         Modulo11(aChave.substr(0, 43)) == aChave[43] - '0';
}

bool DecimalToUnits(std::string_view aText, int aDecimals, long long& aUnits) {
  bool negative;
  std::string whole, frac;
  if (!SplitDecimal(aText, negative, whole, frac) || negative) return false;
  // The first digit dropped decides the rounding: "1.0506" at 3 decimals is cut to 1050 and
  // becomes 1051, while "1.5" is filled up to 1500.
  const bool up = static_cast<int>(frac.size()) > aDecimals && frac[static_cast<std::size_t>(aDecimals)] >= '5';
  frac.resize(static_cast<std::size_t>(aDecimals), '0');
  std::string all = (whole.empty() ? "0" : whole) + frac;
  if (up) Increment(all);
  const std::size_t lead = all.find_first_not_of('0');
  // Seventeen significant digits fit a long long, so stoll below cannot overflow; leading zeros do
  // not count.
  if (lead != std::string::npos && all.size() - lead > 17) return false;
  aUnits = std::stoll(all);
  return true;
}

bool DecimalToCents(std::string_view aText, long long& aCents) {
  bool negative;
  std::string whole, frac;
  // A third decimal is refused even when it is zero, where DecimalToUnits alone would round it.
  if (!SplitDecimal(aText, negative, whole, frac) || frac.size() > 2) return false;
  return DecimalToUnits(aText, 2, aCents);
}

std::string UnitsToDecimal(long long aUnits, int aDecimals) {
  std::string d = std::to_string(aUnits);
  if (aDecimals <= 0) return d;
  while (static_cast<int>(d.size()) <= aDecimals) d.insert(d.begin(), '0');
  // The zeros put in front leave a digit before the point: 5 at 3 decimals becomes 0005 and then
  // 0.005.
  d.insert(d.end() - aDecimals, '.');
  return d;
}

bool DecimalPositive(std::string_view aText) {
  bool negative;
  std::string whole, frac;
  if (!SplitDecimal(aText, negative, whole, frac) || negative) return false;
  return (whole + frac).find_first_not_of('0') != std::string::npos;
}

std::string DigitosContingencia(const DadosContingencia& aDados) {
  const std::string doc = !aDados.CNPJ.empty() ? aDados.CNPJ : aDados.CPF;
  long long cents = 0;
  if (aDados.cUF.size() != 2 || !AllDigits(aDados.cUF) || aDados.tpEmis.size() != 1 ||
      !AllDigits(aDados.tpEmis) || !AllDigits(doc) || doc.size() > 14 ||
      !DecimalToCents(aDados.vNF, cents) || aDados.dEmi.size() < 10 ||
      !AllDigits(aDados.dEmi.substr(8, 2)))
    return {};
  std::string value = std::to_string(cents);
  if (value.size() > 14) return {};
  // State, emission type, issuer and value make 2 + 1 + 14 + 14 digits; two flags and the day of
  // issue bring them to 35, and the check digit over those is the 36th. A value of 150.00 stands
  // as 00000000015000.
  std::string d = aDados.cUF + aDados.tpEmis + std::string(14 - doc.size(), '0') + doc +
                  std::string(14 - value.size(), '0') + value;
  // 1 means the tax is above zero, 2 that it is not, an empty amount included.
  d += DecimalPositive(aDados.vICMS) ? '1' : '2';
  d += DecimalPositive(aDados.vST) ? '1' : '2';
  d += aDados.dEmi.substr(8, 2);
  d += static_cast<char>('0' + Modulo11(d));
  return d;
}

}  // namespace kel::danfe
