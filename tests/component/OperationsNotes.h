// Invoices for the operations' tests and benchmarks: the fixture NF-e's infNFe under a number
// of its own, with its key computed for it. No test framework needed.
#pragma once

#include <string>

namespace kel::test {

// The access key of the fixture invoice with number aNumero and emission type aTpEmis.
std::string OperationsKey(int aNumero, const std::string& aTpEmis = "1");
// The fixture's infNFe with that number and key, and aExtraIde appended to its ide group.
std::string OperationsInfNFe(int aNumero, const std::string& aTpEmis = "1",
                             const std::string& aExtraIde = {});

// The text of a file of tests/support/fixtures, its last line breaks removed.
std::string FixtureText(const std::string& aName);
// The layout 4.00 fixture note (infNFe_4.00_cnpj_alfanumerico.xml) as a consumer invoice:
// model 65, emission type aTpEmis (9 with its contingency's date and reason), the recipient
// aDest ("" for none; by default a CPF) and its key computed for it.
extern const char* const kNFCeDestinatarioCPF;
std::string OperationsNFCe(const std::string& aTpEmis,
                           const std::string& aDest = kNFCeDestinatarioCPF);

}  // namespace kel::test
