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

}  // namespace kel::test
