// The rules the test authority applies to an invoice once its schema and signature passed, as
// the real services do: the environment, the issuer's state and CNPJ against the endpoint and
// the transmitting certificate, then the access key against the invoice's fields.
#pragma once

#include <string>

#include "DocumentChecks.h"
#include "Endpoint.h"

namespace authority {

// The check digit of the first 43 digits of an access key: modulus 11, weights 2 to 9 from
// the right, 0 when the remainder is 0 or 1.
char KeyCheckDigit(const std::string& aKey43);

// The checks of a request against the endpoint it reached: 252 when aTpAmb is not the
// endpoint's environment, 226 when aCUF is not its state's code (never on a national
// endpoint), 213 when the CNPJ base (first eight digits) of aCnpj is not the transmitting
// certificate's. An empty argument is not checked.
Verdict EndpointVerdict(const std::string& aTpAmb, const std::string& aCUF,
                        const std::string& aCnpj, const Endpoint& aEndpoint);

// EndpointVerdict of the invoice's tpAmb, cUF and issuer's CNPJ, then 236 check digit, 502 a
// field of the key (or cDV) that differs, 561 its month, 562 its cNF.
Verdict CheckInvoiceRules(const InvoiceFields& aInvoice, const Endpoint& aEndpoint);

}  // namespace authority
