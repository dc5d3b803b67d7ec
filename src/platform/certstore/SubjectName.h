// The rendering of X.509 names the store offers: most specific attribute first, ", " between
// attributes (" + " inside a multi-valued one), values in UTF-8, a value holding a comma,
// plus, equals, double quote or line break enclosed in double quotes (inner quotes doubled).
#pragma once

#include <openssl/x509.h>

#include <string>

namespace kel::certstore {

std::string RenderName(const X509_NAME* aName);
// The value of the name's last (most specific) common-name attribute, "" when none.
std::string CommonNameOf(const X509_NAME* aName);

}  // namespace kel::certstore
