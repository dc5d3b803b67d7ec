// The HTTPS layer's failure codes, numbered as the platform's internet functions number them,
// and their message texts. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace kel::inet {

enum InetError : uint32_t {
  ieSuccess = 0,
  ieOutOfMemory = 8,
  ieInvalidParameter = 87,
  ieCancelled = 1223,
  ieTimeout = 12002,
  ieInternalError = 12004,
  ieInvalidUrl = 12005,
  ieUnrecognizedScheme = 12006,
  ieNameNotResolved = 12007,
  ieInvalidOption = 12009,
  ieBadOptionLength = 12010,
  ieOperationCancelled = 12017,
  ieIncorrectHandleState = 12019,
  ieCannotConnect = 12029,
  ieConnectionAborted = 12030,
  ieConnectionReset = 12031,
  ieForceRetry = 12032,
  ieSecCertDateInvalid = 12037,
  ieSecCertCnInvalid = 12038,
  ieClientAuthCertNeeded = 12044,
  ieInvalidCa = 12045,
  ieSecCertRevFailed = 12057,
  ieHeaderNotFound = 12150,
  ieInvalidServerResponse = 12152,
  ieInvalidHeader = 12153,
  ieRedirectFailed = 12156,
  ieSecurityChannelError = 12157,
  ieSecInvalidCert = 12169,
  ieResponseTooLarge = 12184,  // the platform's "response drain overflow"
};

// The message of a code (what the platform's message table holds), without a trailing line
// break; "" for a code the table does not know.
std::string ErrorText(uint32_t aCode);

}  // namespace kel::inet
