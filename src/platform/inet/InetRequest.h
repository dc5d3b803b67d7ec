// One HTTP(S) request in the shape of the platform's internet functions: a connection
// (agent, proxy, host, port, user), a request opened with a verb, a path and flags, headers
// added, options set by their numbers, the body sent in one call or in pieces, then the status,
// the headers and the body of the answer. Each request opens and closes its own connection.
// Failures return false and leave a code of InetErrors.h in LastError(). A request belongs to
// one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/inet/InetErrors.h"

namespace kel::certstore {
class Certificate;
}

namespace kel::inet {

// Option numbers.
enum InetOption : int {
  ioConnectTimeout = 2,   // milliseconds to connect, TLS handshake included
  ioSendTimeout = 5,      // milliseconds the upload may stall
  ioReceiveTimeout = 6,   // milliseconds the answer may stall
  ioSecurityFlags = 31,   // the kFlagIgnore... bits below
  ioProxyUserName = 43,
  ioProxyPassword = 44,
  ioClientCertContext = 84,
  // Ours, not the platform's: the most bytes of an answer's body the request keeps; a larger
  // answer fails with ieResponseTooLarge.
  ioMaxResponseSize = 1001,
};

inline constexpr uint64_t kDefaultMaxResponseSize = 32u << 20;

// Request flags and security flags.
inline constexpr uint32_t kFlagIgnoreRevocation = 0x00000080;
inline constexpr uint32_t kFlagIgnoreUnknownCa = 0x00000100;
inline constexpr uint32_t kFlagIgnoreCertCnInvalid = 0x00001000;
inline constexpr uint32_t kFlagIgnoreCertDateInvalid = 0x00002000;
inline constexpr uint32_t kFlagKeepConnection = 0x00400000;
inline constexpr uint32_t kFlagSecure = 0x00800000;
inline constexpr uint32_t kFlagNoCacheWrite = 0x04000000;
inline constexpr uint32_t kFlagsIgnoreCertErrors =
    kFlagIgnoreRevocation | kFlagIgnoreUnknownCa | kFlagIgnoreCertCnInvalid |
    kFlagIgnoreCertDateInvalid;

enum InetScheme : int { isHttp = 3, isHttps = 4 };

// The parts of an address, as the platform's URL cracker splits it. False for a text that is
// no URL; Scheme is 0 for a scheme other than http and https.
struct UrlParts {
  int Scheme = 0;
  std::string Host;
  int Port = 0;
  std::string Path;  // with the query, "/" when empty
};
bool CrackUrl(std::string_view aUrl, UrlParts& aParts);

struct Connection {
  std::string Agent;
  std::string Proxy;        // "" for the system's settings (the proxy environment variables)
  std::string ProxyBypass;
  int Scheme = isHttps;
  std::string Host;
  int Port = 443;
  std::string UserName;     // server credentials (basic authentication)
  std::string Password;
};

// A client certificate and its private key as the TLS library takes them (X509*, EVP_PKEY*);
// Owner keeps both alive.
struct ClientCredential {
  std::shared_ptr<const void> Owner;
  void* Certificate = nullptr;
  void* Key = nullptr;
};

class Request {
 public:
  // aFlags: kFlagSecure for TLS (and the kFlagIgnore... bits, which need ioSecurityFlags as
  // well to take effect, as on the original platform).
  Request(Connection aConnection, std::string_view aVerb, std::string_view aPath, uint32_t aFlags);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  uint32_t LastError() const { return FLastError; }
  // What the HTTP library said about the last failure (for logs; never holds a password).
  const std::string& ErrorDetail() const { return FErrorDetail; }

  // Lines "Name: value" separated by CR LF; a line "Name:" sends the header with an empty
  // value. A line without a colon fails with ieInvalidHeader.
  bool AddHeaders(std::string_view aHeaders);

  // Numeric options 2, 5, 6, 31, 1001; text options 43, 44; option 84 with a certificate of the
  // certificate store (its private key is found as the store's key provider finds it). An
  // unknown option fails with ieInvalidOption, a value of the wrong kind with
  // ieBadOptionLength.
  bool SetOption(int aOption, uint32_t aValue);
  bool SetOption(int aOption, std::string_view aValue);
  bool SetOption(int aOption, const certstore::Certificate& aContext);
  bool QueryOption(int aOption, uint32_t& aValue) const;
  bool SetClientCredential(ClientCredential aCredential);
  // A proxy for this request ("host:port"), with its bypass list.
  void SetProxy(std::string_view aProxy, std::string_view aBypass = {});

  // Sends the body in one call and reads the answer.
  bool Send(std::string_view aBody);
  // Declares aTotal bytes and sends them in pieces pulled from aRead (buffer, capacity) ->
  // bytes written, at most aPieceSize each; a read of 0 before the end, or an exception
  // from aRead, ends the request (the exception is thrown again after the connection closed).
  bool SendInPieces(uint64_t aTotal, std::size_t aPieceSize,
                    const std::function<std::size_t(char*, std::size_t)>& aRead);
  // Pieces of the last SendInPieces.
  int PiecesWritten() const { return FPieces; }

  // After a send: status code and text of the final answer, its raw header block, one header
  // by name (false with ieHeaderNotFound when absent), and the body.
  int StatusCode() const { return FStatusCode; }
  const std::string& StatusText() const { return FStatusText; }
  const std::string& RawHeaders() const { return FRawHeaders; }
  bool QueryHeader(std::string_view aName, std::string& aValue);
  // After a failed send: whether any of the request went out on the connection (false: it
  // certainly never reached the server, which cannot have acted on it).
  bool RequestWritten() const { return FWritten; }
  // After ieResponseTooLarge: the size the answer declared, or the bytes it had reached.
  uint64_t AnswerSize() const { return FAnswerSize; }
  uint64_t MaxResponseSize() const;
  // Bytes of the body not read yet.
  std::size_t DataAvailable() const { return FBody.size() - FBodyRead; }
  // Appends up to aMax unread bytes of the body to aTarget; the count appended.
  std::size_t ReadData(std::string& aTarget, std::size_t aMax);

 // The transfer's state (InetRequest.cpp); public so the HTTP library's callbacks reach it.
  struct Impl;
  // Where the answer's header and body callbacks write, with the body's limit.
  struct AnswerSink {
    std::string* Raw = nullptr;
    std::string* StatusText = nullptr;
    std::string* Body = nullptr;
    uint64_t Limit = 0;
    uint64_t Size = 0;  // body bytes seen, or the length declared
    bool Over = false;
  };

 private:
  bool Fail(uint32_t aCode, std::string aDetail = {});
  // Set-up, transfer and the mapping of its outcome (InetRequest.cpp).
  bool Perform();
  bool Finish(int aResult, bool aTimedOut, long aVerifyResult, long aStatus, bool aWritten);

  std::unique_ptr<Impl> FImpl;
  uint32_t FLastError = 0;
  std::string FErrorDetail;
  int FStatusCode = 0;
  int FPieces = 0;
  bool FWritten = false;
  bool FOverLimit = false;
  uint64_t FAnswerSize = 0;
  std::string FStatusText;
  std::string FRawHeaders;
  std::string FBody;
  std::size_t FBodyRead = 0;
};

}  // namespace kel::inet
