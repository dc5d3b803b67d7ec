/*
 * Maps the layer's numeric failure codes to fixed English texts through one switch, keeping
 * nothing between calls.
 */
#include "platform/inet/InetErrors.h"

namespace kel::inet {

// Takes a plain uint32_t, so a number outside InetError may come in and yields an empty string. A
// new enumerator needs a case here as well; without one it falls to the default and its message is
// empty.
std::string ErrorText(uint32_t aCode) {
  switch (aCode) {
    case ieSuccess: return "The operation completed successfully.";
    case ieOutOfMemory: return "Not enough storage is available to process this command.";
    case ieInvalidParameter: return "The parameter is incorrect.";
    // Codes 1223 and 12017 both report a cancellation but stay separate cases, since only this
    // one's text names the user.
    case ieCancelled: return "The operation was canceled by the user.";
    case ieTimeout: return "The operation timed out";
    case ieInternalError: return "An internal error occurred in the Microsoft Internet extensions";
    case ieInvalidUrl: return "The URL is invalid";
    case ieUnrecognizedScheme: return "The URL does not use a recognized protocol";
    case ieNameNotResolved: return "The server name or address could not be resolved";
    case ieInvalidOption: return "An invalid option value was specified";
    case ieBadOptionLength: return "The length is incorrect for the option type";
    case ieOperationCancelled: return "The operation was canceled";
    case ieIncorrectHandleState: return "The operation is not allowed in the handle's state";
    case ieCannotConnect: return "A connection with the server could not be established";
    case ieConnectionAborted: return "The connection with the server was terminated abnormally";
    case ieConnectionReset: return "The connection with the server was reset";
    case ieForceRetry: return "The request must be retried";
    case ieSecCertDateInvalid: return "The date in the certificate is invalid or has expired";
    case ieSecCertCnInvalid: return "The host name in the certificate is invalid or does not match";
    case ieClientAuthCertNeeded:
      return "A certificate is required to complete client authentication";
    case ieInvalidCa: return "The certificate authority is invalid or incorrect";
    case ieSecCertRevFailed: return "The certificate revocation check failed";
    case ieHeaderNotFound: return "The requested header could not be located";
    case ieInvalidServerResponse: return "The server returned an invalid or unrecognized response";
    case ieInvalidHeader: return "The supplied HTTP header is invalid";
    case ieRedirectFailed: return "The redirection failed";
    case ieSecurityChannelError: return "A security error occurred";
    case ieSecInvalidCert: return "The server certificate is invalid";
    // Request::Finish raises this when a declared or received length passes the limit, and puts
    // the actual sizes in the error detail, as this text is fixed.
    case ieResponseTooLarge: return "The answer is larger than the request allows";
    // An empty result tells an unknown code from a known one, as each case above returns text.
    default: return {};
  }
}

}  // namespace kel::inet
