// The taxpayer register of the test authority: a small fixed table, one row per state
// registration, queried by CNPJ, IE or CPF within a state.
#pragma once

#include <string>

namespace authority {

// The inner content of the retConsCad answer (its infCons element) to a query of aUF for the
// taxpayer whose aField ("CNPJ", "IE" or "CPF") is aValue, with aVerAplic (an element) and the
// answer time aNow: 111 with one infCad, 112 with several, 259 / 261 / 264 for a taxpayer the
// table does not hold in that state. aEndpointUF: the state the endpoint serves (265 when the
// query names another; empty for a national endpoint).
std::string TaxpayerAnswer(const std::string& aUF, const std::string& aField,
                           const std::string& aValue, const std::string& aEndpointUF,
                           const std::string& aVerAplic, const std::string& aNow);

}  // namespace authority
