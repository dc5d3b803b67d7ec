// The exact computations of the NF-e domain: access keys in the two manual layouts, check
// digits of keys, CNPJ, CPF and municipality codes, state codes, NF-e dates and plain-text tag
// lookups. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace kel {

struct TkelDecodeChaveNFe {
  std::string cUF, AAMM, CNPJ, Modelo, Serie, nNF, tpEmis, cNF, cDV;
};

// First manual (vm202a, vm30): 9-digit cNF, no tpEmis.
std::string GerarChaveNFe1(std::string_view aDtEmissao, std::string_view cUF,
                           std::string_view CNPJ, std::string_view cNF, std::string_view nNF,
                           std::string_view serie, std::string_view modelo);
// Second manual (vm40, vm70): tpEmis at position 35, 8-digit cNF. With aCNPJAlfanumerico
// (manual 7.0) the CNPJ may be twelve upper-case letters-or-digits and two digits, each
// character worth its code minus 48 in the check digit; a numeric CNPJ gives the same key.
std::string GerarChaveNFe2(std::string_view aDtEmissao, std::string_view cUF,
                           std::string_view CNPJ, std::string_view cNF, std::string_view tpEmis,
                           std::string_view nNF, std::string_view serie, std::string_view modelo,
                           bool aCNPJAlfanumerico = false);

// Weights 2..aPesoMaximo from the last digit; with aResto the remainder, otherwise 11 - remainder
// (0 for remainders 0 and 1). A non-digit raises EConvertError.
std::string Modulo11(std::string_view aDigitos, int aPesoMaximo, bool aResto);

void CheckChaveLength(std::string_view aChave);
TkelDecodeChaveNFe DecodeChaveNFe(std::string_view aChave, int aManual);
bool ValidarChaveNFe(std::string_view aChave, int aManual, bool aCNPJAlfanumerico = false);

// 14 digits with their two check digits, marks between them skipped; with aAlfanumerico
// (manual 7.0) the first twelve may also be upper-case letters, worth their code minus 48.
bool ValidarCNPJ(std::string_view aCNPJ, bool aAlfanumerico = false);
bool ValidarCPF(std::string_view aCPF);
bool ValidarCodigoMunicipio(std::string_view aCodigo);

// IBGE code of a state abbreviation; "" for an abbreviation not in the table.
std::string CodigoUF(std::string_view aUF);
// The 27 states as "UF=code" lines in the table's order.
const std::string& TabelaUF();

// "YYYY-MM-DD" -> date.
rtl::TDateTime DataNFeToDate(std::string_view aData);

// Text between the first "<tag>" and the first "</tag>" (no parsing: attributes defeat it).
std::string TagValue(std::string_view aTag, std::string_view aText);
std::string NestedTagValue(std::string_view aOuter, std::string_view aInner, std::string_view aText);
// Start tags found by name, whatever the order of their attributes (issuers write
// `<infNFe Id="..." versao="...">` and `<infNFe versao="..." Id="...">` alike); no parsing, so
// the text may be a piece of a document. Names match whole: "<infNFe" is not "<infNFeSupl".
// The first "<aName" start tag at or after aFrom; npos when none.
std::size_t FindStartTag(std::string_view aText, std::string_view aName, std::size_t aFrom = 0);
// The value of the attribute aAttr (unprefixed, either quote) in the start tag at aTag;
// whether the tag carries it.
bool StartTagAttribute(std::string_view aText, std::size_t aTag, std::string_view aAttr,
                       std::string_view& aValue);
// The first start tag aName at or after aFrom that carries an Id, and that Id; npos when none.
std::size_t FindTagWithId(std::string_view aText, std::string_view aName, std::size_t aFrom,
                          std::string_view& aId);
// The 44 characters after "NFe" in the Id of the first infNFe; "" when absent.
std::string ChaveDoLote(std::string_view aLote);
std::string NumeroRecibo(std::string_view aRetorno);
// DigestValue of the signed invoice equals digVal of the protocol.
bool CompararDigest(std::string_view aNotaAssinada, std::string_view aProtocolo);
// Verifies the first Signature of the text with the key its key information carries; the
// declaration binds the prefix "na" to the XML-DSig namespace; as the text stands, or else with
// the blank text between elements dropped. When neither verifies it raises
// EkelNFeValidadeAssinatura with the reason of the text as it stands.
void VerificarAssinaturaXml(std::string_view aXml, std::string_view aNamespaces);
// Cuts the path before a "VM40" folder (letter case ignored) and ends it with the separator.
std::string StripVersionDir(std::string_view aPath);

}  // namespace kel
