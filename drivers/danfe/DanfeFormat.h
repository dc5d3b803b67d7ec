// The printed forms of the DANFE's values: CNPJ, CPF, CEP, the invoice number, Brazilian
// decimals, dates, the access key in groups, and the 36 digits of the contingency barcode.
// Values come as written in the XML; a value that does not have the expected shape is printed
// as given rather than dropped. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kel::danfe {

std::string OnlyDigits(std::string_view aText);
// 14 digits as 99.999.999/9999-99 (an alphanumeric CNPJ as AA.AAA.AAA/AAAA-99), 11 as
// 999.999.999-99; anything else as given.
std::string FormatCnpjCpf(std::string_view aText);
// 8 digits as 99999-999.
std::string FormatCep(std::string_view aText);
// 10 or 11 digits as (99) 9999-9999 or (99) 99999-9999.
std::string FormatFone(std::string_view aText);
// The invoice number in 9 digits grouped by 3 with dots: "123" -> "000.000.123".
std::string FormatNumeroNF(std::string_view aText);
// An XML decimal ("1234.5") in the Brazilian form ("1.234,50"): at least aMinDecimals and at
// most aMaxDecimals decimals (rounded half up beyond it). An empty value stays empty.
std::string FormatDecimal(std::string_view aText, int aMinDecimals, int aMaxDecimals);
inline std::string FormatValor(std::string_view aText) { return FormatDecimal(aText, 2, 2); }
// "2011-04-15" or "2011-04-15T10:30:00-03:00" -> "15/04/2011".
std::string FormatData(std::string_view aText);
// "2011-04-15T10:30:00" -> "15/04/2011 10:30:00".
std::string FormatDataHora(std::string_view aText);
// Groups of aGroup characters separated by one blank.
std::string GroupDigits(std::string_view aText, std::size_t aGroup);

// The means of payment of detPag: "01 - DINHEIRO" ... "99 - " and xPag; a code not in the
// table as given.
std::string DescricaoPagamento(std::string_view tPag, std::string_view xPag);

// The check digit of the access key: weights 2 to 9 from the right, 0 for remainders 0 and 1.
int Modulo11(std::string_view aDigits);
// True for 44 digits whose last one is the check digit of the other 43; the issuer's CNPJ in
// them may be alphanumeric.
bool ChaveValida(std::string_view aChave);

// An XML decimal as a whole number of 10^-aDecimals units (rounded half up); false when it
// is not a non-negative decimal. Read by hand: strtod would follow the host's locale.
bool DecimalToUnits(std::string_view aText, int aDecimals, long long& aUnits);
// The money value of an XML decimal in cents; false when it is not a decimal with at most two
// decimals.
bool DecimalToCents(std::string_view aText, long long& aCents);
// Units of 10^-aDecimals back to an XML decimal: (1050, 3) -> "1.050".
std::string UnitsToDecimal(long long aUnits, int aDecimals);
// True when the XML decimal is greater than zero.
bool DecimalPositive(std::string_view aText);

struct DadosContingencia {
  std::string cUF, tpEmis, CNPJ, CPF, vNF, vICMS, vST, dEmi;
};
// The 36 digits printed as "DADOS DA NF-e" on notes on security paper; empty when a field is
// missing or malformed.
std::string DigitosContingencia(const DadosContingencia& aDados);

}  // namespace kel::danfe
