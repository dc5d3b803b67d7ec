// The taxpayer table and the register's answers. Texts are the services' published ones.
#include "Taxpayers.h"

#include "Endpoint.h"
#include "Markup.h"

namespace authority {

namespace {

// Answers a register query by scanning the fixed rows once, collecting an infCad for each match
// and counting them, then choosing the status from the count and the queried field. A query for
// another state than the endpoint's overrides the count and drops what was collected. The rows are
// constant and no state is kept between calls.
struct Taxpayer {
  const char* UF;
  const char* Cnpj;  // or empty, with a Cpf (a rural producer)
  const char* Cpf;
  const char* IE;
  const char* Name;
  const char* Cnae;
  const char* Street;
  const char* Number;
  const char* District;
  const char* City;
  const char* CityName;
  const char* Cep;
};

// The issuer of the tests' certificate; a rural producer by CPF; the fixture invoices' buyer,
// registered twice in its state; the issuer of the contingency tests.
const Taxpayer kTable[] = {
    {"SP", "12345678000195", "", "110042490114", "EMPRESA TESTE LTDA", "4751201", "RUA TESTE",
     "1", "CENTRO", "3550308", "SAO PAULO", "01001000"},
    {"SP", "", "12345678909", "110042490122", "JOSE DA SILVA PRODUTOR RURAL", "0111301",
     "ESTRADA MUNICIPAL", "KM 5", "ZONA RURAL", "3509502", "CAMPINAS", "13100000"},
    {"RJ", "11222333000181", "", "77452316", "CLIENTE TESTE SA", "4649408", "AVENIDA BRASIL",
     "2000", "JARDIM AMERICA", "3304557", "RIO DE JANEIRO", "21040000"},
    {"RJ", "11222333000181", "", "77452324", "CLIENTE TESTE SA", "4649408", "RUA DO PORTO",
     "15", "CENTRO", "3304557", "RIO DE JANEIRO", "20080000"},
    {"PR", "98765432000198", "", "9012345678", "EMPRESA PARANA LTDA", "4751201", "RUA XV DE "
     "NOVEMBRO", "300", "CENTRO", "4106902", "CURITIBA", "80020000"},
};

// Table texts go into the XML unescaped, so a row must not hold '<' or '&'. An empty Cnpj selects
// the CPF element; the columns are dereferenced and must not be null.
std::string InfCad(const Taxpayer& t) {
  return "<infCad>" + Element("IE", t.IE) +
         (*t.Cnpj ? Element("CNPJ", t.Cnpj) : Element("CPF", t.Cpf)) + Element("UF", t.UF) +
         "<cSit>1</cSit><indCredNFe>1</indCredNFe><indCredCTe>4</indCredCTe>" +
         Element("xNome", t.Name) + "<xRegApur>NORMAL</xRegApur>" + Element("CNAE", t.Cnae) +
         "<dIniAtiv>2001-01-01</dIniAtiv><dUltSit>2001-01-01</dUltSit><ender>" +
         Element("xLgr", t.Street) + Element("nro", t.Number) + Element("xBairro", t.District) +
         Element("cMun", t.City) + Element("xMun", t.CityName) + Element("CEP", t.Cep) +
         "</ender></infCad>";
}

}  // namespace

std::string TaxpayerAnswer(const std::string& aUF, const std::string& aField,
                           const std::string& aValue, const std::string& aEndpointUF,
                           const std::string& aVerAplic, const std::string& aNow) {
  std::string found;
  int count = 0;
  for (const Taxpayer& t : kTable) {
    // Any aField but CNPJ and CPF, an empty one included, is compared as an IE.
    const std::string mine = aField == "CNPJ" ? t.Cnpj : aField == "CPF" ? t.Cpf : t.IE;
    // Rows leave Cnpj or Cpf empty, so without the test for an empty aValue a blank CNPJ would
    // match the rural producer.
    if (aUF == t.UF && !aValue.empty() && aValue == mine) {
      found += InfCad(t);
      ++count;
    }
  }
  std::string code, reason;
  // Tested before the count: CNPJ 11222333000181 in RJ matches two rows and gets 112 from an RJ or
  // national endpoint, but 265 without any infCad from SP's.
  if (!aEndpointUF.empty() && aUF != aEndpointUF) {
    code = "265";
    reason = "Rejeição: Sigla da UF da consulta difere da UF do Web Service";
    found.clear();
  } else if (count == 1) {
    code = "111";
    reason = "Consulta cadastro com uma ocorrência";
  } else if (count > 1) {
    code = "112";
    reason = "Consulta cadastro com mais de uma ocorrência";
  } else if (aField == "IE") {
    code = "261";
    reason = "Rejeição: IE da consulta não cadastrada como contribuinte na UF";
  } else if (aField == "CPF") {
    code = "264";
    reason = "Rejeição: CPF da consulta não cadastrado como contribuinte na UF";
  } else {
    // An empty aField that matched nothing ends here too.
    code = "259";
    reason = "Rejeição: CNPJ da consulta não cadastrado como contribuinte na UF";
  }
  // aField becomes the tag name, so an empty one must give no element at all; the queried value is
  // echoed escaped.
  const std::string id = aField.empty() ? std::string() : Element(aField, Escape(aValue));
  // aVerAplic goes in as it is, being an element already. A state StateCode does not know is
  // answered with cUF 35.
  return "<infCons>" + aVerAplic + Element("cStat", code) + Element("xMotivo", reason) +
         Element("UF", Escape(aUF)) + id + Element("dhCons", aNow) +
         Element("cUF", StateCode(aUF).empty() ? "35" : StateCode(aUF)) + found + "</infCons>";
}

}  // namespace authority
