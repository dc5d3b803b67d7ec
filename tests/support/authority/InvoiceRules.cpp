// The test authority's rules over an invoice's fields. Texts are the services' published ones.
#include "InvoiceRules.h"

namespace authority {

namespace {

// aText left-padded with zeros to aWidth (a longer text is returned as it is, and so differs
// from any key field of that width).
std::string Padded(const std::string& aText, size_t aWidth) {
  // The size test also keeps the unsigned subtraction from wrapping: "12" to width 3 gives "012",
  // "1234" stays whole.
  return aText.size() >= aWidth ? aText : std::string(aWidth - aText.size(), '0') + aText;
}

}  // namespace

char KeyCheckDigit(const std::string& aKey43) {
  int sum = 0, weight = 2;
  for (size_t i = aKey43.size(); i-- > 0;) {
    sum += (aKey43[i] - '0') * weight;
    weight = weight == 9 ? 2 : weight + 1;
  }
  const int rest = sum % 11;
  // Remainders 0 and 1 would give 11 and 10, which are not single digits. For "43" the sum is 3*2
  // + 4*3 = 18, the remainder 7 and the digit '4'.
  return static_cast<char>('0' + (rest < 2 ? 0 : 11 - rest));
}

Verdict EndpointVerdict(const std::string& aTpAmb, const std::string& aCUF,
                        const std::string& aCnpj, const Endpoint& aEndpoint) {
  if (!aTpAmb.empty() && aTpAmb != aEndpoint.Environment())
    return {"252", "Rejeição: Ambiente informado diverge do Ambiente de recebimento"};
  if (!aCUF.empty() && !aEndpoint.National() && aCUF != aEndpoint.Code)
    return {"226", "Rejeição: Código da UF do Emitente diverge da UF autorizadora"};
  // When the client certificate gave no CNPJ the right side is empty, so a non-empty aCnpj is
  // refused.
  if (!aCnpj.empty() && aCnpj.substr(0, 8) != aEndpoint.TransmitterCnpj.substr(0, 8))
    return {"213", "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital"};
  return {};
}

Verdict CheckInvoiceRules(const InvoiceFields& aInvoice, const Endpoint& aEndpoint) {
  const std::string& key = aInvoice.Key;
  const Verdict where = EndpointVerdict(aInvoice.TpAmb, aInvoice.CUF, aInvoice.Cnpj, aEndpoint);
  if (where.Refused()) return where;
  // The length is tested first: key[43] and the compare positions below rely on 44 characters.
  if (key.size() != 44 || KeyCheckDigit(key.substr(0, 43)) != key[43])
    return {"236", "Rejeição: Chave de Acesso com dígito verificador inválido"};

  // Layout 1.10 keys carry a cNF of nine digits and no tpEmis.
  const bool firstLayout = aInvoice.Version == "1.10";
  // A CPF of 11 digits fills the key's 14 places with three leading zeros.
  const std::string issuer = aInvoice.Cnpj.empty() ? Padded(aInvoice.Cpf, 14) : aInvoice.Cnpj;
  const std::string date = aInvoice.Emission;
  // "2013-05-07" gives year "13" and month "05"; a date too short leaves them empty, which never
  // equals two key characters.
  const std::string year = date.size() >= 4 ? date.substr(2, 2) : std::string();
  const std::string month = date.size() >= 7 ? date.substr(5, 2) : std::string();
  const Verdict mismatch = {"502",
                            "Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à "
                            "concatenação dos campos correspondentes"};
  // Offsets in the key: cUF 0, year 2, month 4, issuer 6, mod 20, serie 22, nNF 25, tpEmis 34, cDV
  // 43. A text of another length also compares unequal, so a missing field is a mismatch. The
  // month is left to the next test, which has its own code.
  if (key.compare(0, 2, aInvoice.CUF) != 0 || key.compare(2, 2, year) != 0 ||
      key.compare(6, 14, issuer) != 0 || key.compare(20, 2, aInvoice.Mod) != 0 ||
      key.compare(22, 3, Padded(aInvoice.Serie, 3)) != 0 ||
      key.compare(25, 9, Padded(aInvoice.NNF, 9)) != 0 ||
      (!firstLayout && key.compare(34, 1, aInvoice.TpEmis) != 0) ||
      key.compare(43, 1, aInvoice.CDV) != 0)
    return mismatch;
  if (key.compare(4, 2, month) != 0)
    return {"561", "Rejeição: Mês de Emissão informado na Chave de Acesso difere do Mês de "
                   "Emissão da NF-e"};
  // Both layouts end the cNF at offset 42: nine digits from 34, or eight from 35 after tpEmis.
  if (key.compare(firstLayout ? 34 : 35, firstLayout ? 9 : 8,
                  Padded(aInvoice.CNF, firstLayout ? 9 : 8)) != 0)
    return {"562", "Rejeição: Código Numérico informado na Chave de Acesso difere do Código "
                   "Numérico da NF-e [chNFe:" + key + "]"};
  return {};
}

}  // namespace authority
