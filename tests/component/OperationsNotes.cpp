/*
 * Makes distinct invoices by replacing pieces of the fixture's text. The number, emission type and
 * check digit are replaced together with the Id, so the fields agree with the key that
 * OperationsKey computes.
 */
#include "component/OperationsNotes.h"

#include <stdexcept>

#include "foundation/kelNFeCodes.h"
#include "transport/TransportFixtures.h"

namespace kel::test {

std::string OperationsKey(int aNumero, const std::string& aTpEmis) {
  return GerarChaveNFe2("2011-04-15", "35", "12345678000195", "12345678", aTpEmis,
                        std::to_string(aNumero), "1", "55");
}

std::string OperationsInfNFe(int aNumero, const std::string& aTpEmis,
                             const std::string& aExtraIde) {
  std::string nfe = FixtureInfNFe();
  const std::string key = OperationsKey(aNumero, aTpEmis);
  // Replaces the first occurrence only, and throws when the piece is absent so that a changed
  // fixture cannot pass unnoticed.
  auto replace = [&nfe](const std::string& aFrom, const std::string& aTo) {
    const auto at = nfe.find(aFrom);
    if (at == std::string::npos) throw std::runtime_error("fixture without " + aFrom);
    nfe.replace(at, aFrom.size(), aTo);
  };
  replace("Id=\"NFe" + FixtureKey() + "\"", "Id=\"NFe" + key + "\"");
  replace("<nNF>1</nNF>", "<nNF>" + std::to_string(aNumero) + "</nNF>");
  replace("<tpEmis>1</tpEmis>", "<tpEmis>" + aTpEmis + "</tpEmis>");
  // The key has 44 digits; index 43 is the last, its check digit.
  replace("<cDV>6</cDV>", "<cDV>" + key.substr(43) + "</cDV>");
  replace("</ide>", aExtraIde + "</ide>");
  return nfe;
}

}  // namespace kel::test
