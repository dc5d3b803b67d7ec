/*
 * Performs one HTTP request over libcurl and reports the result in the numeric codes of
 * InetErrors.h. Headers, options, proxy and credential collect in Request::Impl until Send or
 * SendInPieces calls Perform, which configures a curl handle, drives it in RunTransfer and passes
 * the outcome to Finish. During the transfer curl calls back into WriteHeader and WriteBody, which
 * fill the Request's members through the sink, and into ReadPiece and Progress, which work on
 * Impl. Settings must precede the send, and an object sends once; the answer is then read through
 * QueryHeader and ReadData.
 */
#include "platform/inet/InetRequest.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <strings.h>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace kel::inet {

namespace {

using Clock = std::chrono::steady_clock;

struct CurlEasy {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlMulti {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct CurlList {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlUrl {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::string UrlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* v = nullptr;
  if (curl_url_get(u, part, &v, flags) != CURLUE_OK || !v) return {};
  std::string r(v);
  curl_free(v);
  return r;
}

}  // namespace

// Splits an address with curl's own parser. A URL it cannot parse gives false with aParts at its
// defaults. A scheme other than http and https still parses but leaves Scheme at its default, so
// the caller has to look at Scheme as well as at the result.
bool CrackUrl(std::string_view aUrl, UrlParts& aParts) {
  aParts = UrlParts{};
  std::unique_ptr<CURLU, CurlUrl> u(curl_url());
  if (!u) return false;
  const std::string text(aUrl);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return false;
  const std::string scheme = UrlPart(u.get(), CURLUPART_SCHEME);
  if (IEquals(scheme, "http")) aParts.Scheme = isHttp;
  if (IEquals(scheme, "https")) aParts.Scheme = isHttps;
  aParts.Host = UrlPart(u.get(), CURLUPART_HOST);
  const std::string port = UrlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  aParts.Port = port.empty() ? 0 : std::atoi(port.c_str());
  aParts.Path = UrlPart(u.get(), CURLUPART_PATH);
  if (aParts.Path.empty()) aParts.Path.push_back('/');
  const std::string query = UrlPart(u.get(), CURLUPART_QUERY);
  // The query joins the path, as Request takes both as one text: path /a and query x=1 become
  // /a?x=1. A fragment is not carried over.
  if (!query.empty()) {
    aParts.Path.push_back('?');
    aParts.Path += query;
  }
  return true;
}

// What a request gathers before it is sent, then the working state of its transfer. Curl's
// callbacks receive raw pointers into it, so it must stay in place until the transfer has ended.
struct Request::Impl {
  Connection Conn;
  std::string Verb;
  std::string Path;
  uint32_t Flags = 0;
  uint32_t SecurityFlags = 0;
  uint32_t ConnectTimeout = 0, SendTimeout = 0, ReceiveTimeout = 0;
  std::string ProxyUser, ProxyPassword;
  bool ProxySet = false;
  std::string Proxy, ProxyBypass;
  ClientCredential Credential;
  bool HasCredential = false;
  std::vector<std::string> Headers;
  bool Sent = false;

  // The transfer in progress.
  std::unique_ptr<CURL, CurlEasy> Easy;
  char ErrorBuffer[CURL_ERROR_SIZE] = {};
  // A view of the caller's bytes, not a copy; they must last until Send returns.
  std::string_view OneCallBody;
  const std::function<std::size_t(char*, std::size_t)>* Reader = nullptr;
  std::size_t PieceSize = 0;
  uint64_t Total = 0;
  uint64_t Pulled = 0;
  std::exception_ptr ReaderError;
  // Minus one differs from any real counter, so the first Progress call counts as activity.
  curl_off_t LastUp = -1, LastDown = -1;
  Clock::time_point LastActivity;
  int* Pieces = nullptr;
  uint64_t MaxBody = kDefaultMaxResponseSize;
  AnswerSink Sink;
};

// An empty verb becomes GET and an empty path /. A path without a leading slash gains one (status
// becomes /status), because Perform joins it straight after the port.
Request::Request(Connection aConnection, std::string_view aVerb, std::string_view aPath,
                 uint32_t aFlags)
    : FImpl(std::make_unique<Impl>()) {
  FImpl->Conn = std::move(aConnection);
  FImpl->Verb = aVerb.empty() ? "GET" : std::string(aVerb);
  FImpl->Path = aPath.empty() ? "/" : std::string(aPath);
  if (FImpl->Path.front() != '/') FImpl->Path.insert(FImpl->Path.begin(), '/');
  FImpl->Flags = aFlags;
  FImpl->Pieces = &FPieces;
}

Request::~Request() = default;

bool Request::Fail(uint32_t aCode, std::string aDetail) {
  FLastError = aCode;
  FErrorDetail = std::move(aDetail);
  return false;
}

// Splits the text at CRLF, trims each line and stores it in the form curl's header list expects;
// blank lines are skipped. The two lines "A: 1" and "B:" are stored as "A: 1" and "B;". A line
// without a colon, or with nothing before it, ends the call with ieInvalidHeader.
bool Request::AddHeaders(std::string_view aHeaders) {
  std::size_t start = 0;
  while (start <= aHeaders.size()) {
    std::size_t end = aHeaders.find("\r\n", start);
    if (end == std::string_view::npos) end = aHeaders.size();
    const std::string line = Trim(aHeaders.substr(start, end - start));
    start = end + 2;
    if (line.empty()) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return Fail(ieInvalidHeader);
    const std::string name = Trim(std::string_view(line).substr(0, colon));
    const std::string value = Trim(std::string_view(line).substr(colon + 1));
    // The HTTP library drops a header written "Name:"; "Name;" sends it empty.
    FImpl->Headers.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  FLastError = 0;
  return true;
}

// Numeric options. A known option that takes text or a certificate fails with ieBadOptionLength,
// an unknown one with ieInvalidOption. A send or receive time-out of 0 means no limit in
// RunTransfer.
bool Request::SetOption(int aOption, uint32_t aValue) {
  switch (aOption) {
    case ioConnectTimeout: FImpl->ConnectTimeout = aValue; break;
    case ioSendTimeout: FImpl->SendTimeout = aValue; break;
    case ioReceiveTimeout: FImpl->ReceiveTimeout = aValue; break;
    case ioSecurityFlags: FImpl->SecurityFlags = aValue; break;
    case ioMaxResponseSize: FImpl->MaxBody = aValue; break;
    case ioProxyUserName:
    case ioProxyPassword:
    case ioClientCertContext: return Fail(ieBadOptionLength);
    default: return Fail(ieInvalidOption);
  }
  FLastError = 0;
  return true;
}

bool Request::SetOption(int aOption, std::string_view aValue) {
  switch (aOption) {
    case ioProxyUserName: FImpl->ProxyUser = std::string(aValue); break;
    case ioProxyPassword: FImpl->ProxyPassword = std::string(aValue); break;
    case ioConnectTimeout:
    case ioSendTimeout:
    case ioReceiveTimeout:
    case ioSecurityFlags:
    case ioMaxResponseSize:
    case ioClientCertContext: return Fail(ieBadOptionLength);
    default: return Fail(ieInvalidOption);
  }
  FLastError = 0;
  return true;
}

// Leaves the last error untouched, and aValue too when the option is not one it can report, such
// as the proxy credentials.
bool Request::QueryOption(int aOption, uint32_t& aValue) const {
  switch (aOption) {
    case ioConnectTimeout: aValue = FImpl->ConnectTimeout; return true;
    case ioSendTimeout: aValue = FImpl->SendTimeout; return true;
    case ioReceiveTimeout: aValue = FImpl->ReceiveTimeout; return true;
    case ioMaxResponseSize: aValue = static_cast<uint32_t>(FImpl->MaxBody); return true;
    // The flags the request was opened with, as the platform reports them.
    case ioSecurityFlags: aValue = FImpl->SecurityFlags | (FImpl->Flags & kFlagsIgnoreCertErrors);
      return true;
    default: return false;
  }
}

uint64_t Request::MaxResponseSize() const { return FImpl->MaxBody; }

// Needs both handles. The credential that ClientCertOption.cpp passes in also carries a shared
// owner of the certificate and key, so the raw handles stay valid for as long as Impl holds it.
bool Request::SetClientCredential(ClientCredential aCredential) {
  if (!aCredential.Certificate || !aCredential.Key) return Fail(ieInvalidParameter);
  FImpl->Credential = std::move(aCredential);
  FImpl->HasCredential = true;
  FLastError = 0;
  return true;
}

// Overrides the connection's proxy and bypass list as a pair: even empty texts here win, since
// ProxySet alone decides in SetUpTransfer.
void Request::SetProxy(std::string_view aProxy, std::string_view aBypass) {
  FImpl->ProxySet = true;
  FImpl->Proxy = std::string(aProxy);
  FImpl->ProxyBypass = std::string(aBypass);
}

// Finds the first header of that name, ignoring letter case, in the last answer block, the one
// WriteHeader kept. Lines without a colon, such as a usual status line, are passed over. On a miss
// aValue is emptied, so it does not keep an older value.
bool Request::QueryHeader(std::string_view aName, std::string& aValue) {
  std::size_t start = 0;
  while (start < FRawHeaders.size()) {
    std::size_t end = FRawHeaders.find("\r\n", start);
    if (end == std::string::npos) end = FRawHeaders.size();
    const std::string_view line(FRawHeaders.data() + start, end - start);
    start = end + 2;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (IEquals(Trim(line.substr(0, colon)), aName)) {
      aValue = Trim(line.substr(colon + 1));
      FLastError = 0;
      return true;
    }
  }
  aValue.clear();
  return Fail(ieHeaderNotFound);
}

std::size_t Request::ReadData(std::string& aTarget, std::size_t aMax) {
  const std::size_t n = std::min(aMax, DataAvailable());
  if (n == FBody.size() && aTarget.empty()) {
    aTarget.swap(FBody);  // the whole body at once: no second copy of a large answer
    FBody.clear();
    FBodyRead = 0;
    return n;
  }
  aTarget.append(FBody, FBodyRead, n);
  FBodyRead += n;
  return n;
}

namespace {

// Counts before it stores: at a limit of 100 with 90 received, a piece of 20 makes Size 110, sets
// Over and keeps none of the 20. Returning less than n makes curl fail the transfer; Finish looks
// at Over before curl's result, so the caller gets ieResponseTooLarge and not a generic error.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Request::AnswerSink*>(user);
  const std::size_t n = size * count;
  sink->Size += n;
  if (sink->Size > sink->Limit) {
    sink->Over = true;
    return 0;  // ends the transfer: nothing past the limit is kept
  }
  sink->Body->append(data, n);
  return n;
}

// Each answer (an interim 100, a proxy's CONNECT answer, the final one) starts with its status
// line: only the last block is kept. A declared length over the limit ends the transfer before
// the body comes; a length within it sizes the body once.
size_t WriteHeader(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Request::AnswerSink*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    sink->Raw->clear();
    const auto sp1 = line.find(' ');
    // The reason phrase follows the second space: in "HTTP/1.1 404 Not Found" the spaces are at 8
    // and 12, which leaves "Not Found". A status line with one space gives an empty text.
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    *sink->StatusText = sp2 == std::string_view::npos ? std::string() : Trim(line.substr(sp2 + 1));
  } else if (line.size() > 15 && IEquals(line.substr(0, 15), "Content-Length:")) {
    // The name with its colon is 15 characters. The rest is copied to a string because strtoull
    // needs a terminator; a number too large for it comes back as the maximum value and so still
    // exceeds any smaller limit.
    const unsigned long long declared = std::strtoull(std::string(line.substr(15)).c_str(), nullptr, 10);
    if (declared > sink->Limit) {
      sink->Size = declared;
      sink->Over = true;
      return 0;
    }
    sink->Body->reserve(static_cast<std::size_t>(declared));
  }
  sink->Raw->append(line);
  return size * count;
}

// The TLS context of a connection: the client's credential when the request has one (null
// user: none), and record buffers held only while a record is read or written, not while the
// answer is awaited (a call in flight waits on the authority most of its time).
CURLcode SetUpTls(CURL*, void* sslCtx, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(sslCtx);
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
  // The certificate goes in first, since OpenSSL checks a key against the certificate already set
  // and refuses one that does not belong to it. A refusal surfaces as ieClientAuthCertNeeded.
  if (auto* c = static_cast<ClientCredential*>(user);
      c && (SSL_CTX_use_certificate(ctx, static_cast<X509*>(c->Certificate)) != 1 ||
            SSL_CTX_use_PrivateKey(ctx, static_cast<EVP_PKEY*>(c->Key)) != 1))
    return CURLE_SSL_CERTPROBLEM;
  return CURLE_OK;
}

// Curl calls this regularly even when nothing moves, so only a change in a counter renews
// LastActivity, from which RunTransfer measures stalls. Returning 0 lets the transfer go on.
int Progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* impl = static_cast<Request::Impl*>(user);
  if (ulnow != impl->LastUp || dlnow != impl->LastDown) {
    impl->LastUp = ulnow;
    impl->LastDown = dlnow;
    impl->LastActivity = Clock::now();
  }
  return 0;
}

}  // namespace

// The body in pieces: curl pulls them through this callback, one piece at most per call.
static size_t ReadPiece(char* buffer, size_t size, size_t count, void* user) {
  auto* impl = static_cast<Request::Impl*>(user);
  if (impl->Pulled >= impl->Total) return 0;
  // The smallest of curl's buffer, the piece size and what is left: 40000 bytes in pieces of 16384
  // go as 16384, 16384 and 7232 when the reader fills each.
  const std::size_t room = std::min<std::size_t>(
      {size * count, impl->PieceSize, static_cast<std::size_t>(impl->Total - impl->Pulled)});
  try {
    const std::size_t n = (*impl->Reader)(buffer, room);
    // The length was already declared to curl, so a reader that stops early cannot simply end the
    // body, and one that claims more than room has broken its contract. Both abort the transfer,
    // which ends as ieOperationCancelled.
    if (n == 0 || n > room) return CURL_READFUNC_ABORT;
    impl->Pulled += n;
    ++*impl->Pieces;
    return n;
  } catch (...) {
    // An exception must not unwind through curl's C frames. It is parked here, and Finish throws
    // it again on the caller's side.
    impl->ReaderError = std::current_exception();
    return CURL_READFUNC_ABORT;
  }
}

namespace {

uint32_t MapVerifyFailure(long verifyResult) {
  switch (verifyResult) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return ieSecCertDateInvalid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return ieSecCertCnInvalid;
    case X509_V_ERR_CERT_REVOKED:
    case X509_V_ERR_UNABLE_TO_GET_CRL: return ieSecCertRevFailed;
    case X509_V_OK: return ieSecCertCnInvalid;  // the library's own host name check failed
    default: return ieInvalidCa;
  }
}

// The detail is curl's error text. It matters for handshake, send and receive failures, because
// there the same curl code covers both a broken connection and a server that refused for want of a
// certificate.
uint32_t MapCurlError(CURLcode code, std::string_view detail, long verifyResult) {
  switch (code) {
    case CURLE_OK: return ieSuccess;
    case CURLE_UNSUPPORTED_PROTOCOL: return ieUnrecognizedScheme;
    case CURLE_URL_MALFORMAT: return ieInvalidUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: return ieNameNotResolved;
    case CURLE_COULDNT_CONNECT: return ieCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return ieTimeout;
    case CURLE_OUT_OF_MEMORY: return ieOutOfMemory;
    case CURLE_PEER_FAILED_VERIFICATION: return MapVerifyFailure(verifyResult);
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY: return ieInvalidServerResponse;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_READ_ERROR: return ieOperationCancelled;
    case CURLE_SSL_CERTPROBLEM: return ieClientAuthCertNeeded;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      // A server that wants a client certificate says so with a TLS alert.
      if (detail.find("certificate required") != std::string_view::npos ||
          detail.find("handshake failure") != std::string_view::npos ||
          detail.find("bad certificate") != std::string_view::npos)
        return ieClientAuthCertNeeded;
      return code == CURLE_SSL_CONNECT_ERROR ? ieSecurityChannelError : ieConnectionAborted;
    case CURLE_PARTIAL_FILE: return ieConnectionAborted;
    default: return ieInternalError;
  }
}

}  // namespace

// Blocks until the transfer has ended. Total is set here too, as RunTransfer compares the upload
// counter with it to tell when the wait for the answer begins.
bool Request::Send(std::string_view aBody) {
  FImpl->OneCallBody = aBody;
  FImpl->Reader = nullptr;
  FImpl->Total = aBody.size();
  return Perform();
}

// Streams a body of aTotal bytes through aRead, on the calling thread. Only a pointer to aRead is
// kept, which is enough because Perform returns after the last call to it. An exception from aRead
// reaches the caller through Finish.
bool Request::SendInPieces(uint64_t aTotal, std::size_t aPieceSize,
                           const std::function<std::size_t(char*, std::size_t)>& aRead) {
  FImpl->OneCallBody = {};
  FImpl->Reader = &aRead;
  // A piece size of 0 would leave ReadPiece no room and abort the transfer.
  FImpl->PieceSize = std::max<std::size_t>(aPieceSize, 1);
  FImpl->Total = aTotal;
  FImpl->Pulled = 0;
  FPieces = 0;
  return Perform();
}

namespace {

// What one transfer left behind for the error mapping.
struct TransferOutcome {
  CURLcode Result = CURLE_OK;
  bool TimedOut = false;
  long VerifyResult = 0;
  long Status = 0;
  bool Written = false;
};

}  // namespace

// The easy handle of one request: address, verb, headers, proxy, TLS, body source and the
// answer's sinks. aHeaders keeps the header list alive for the transfer.
static void SetUpTransfer(Request::Impl& m, CURL* c, const std::string& aUrl, bool aSecure,
                          std::unique_ptr<curl_slist, CurlList>& aHeaders) {
  // Curl copies the strings given as options, but not the header list, the one-call body or the
  // error buffer; those must outlive the transfer.
  curl_easy_setopt(c, CURLOPT_URL, aUrl.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m.ErrorBuffer);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect is an answer of its own
  if (!m.Conn.Agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, m.Conn.Agent.c_str());
  if (IEquals(m.Verb, "POST")) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else if (!IEquals(m.Verb, "GET")) {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.Verb.c_str());
  }

  auto add = [&aHeaders](const std::string& h) {
    aHeaders.reset(curl_slist_append(aHeaders.release(), h.c_str()));
  };
  bool typed = false;
  for (const auto& h : m.Headers) {
    add(h);
    typed = typed || IEquals(std::string_view(h).substr(0, 13), "Content-Type:") ||
            IEquals(std::string_view(h).substr(0, 13), "Content-Type;");
  }
  if (!typed) add("Content-Type:");  // no form type of the HTTP library's own
  add("Expect:");  // the platform sends the body at once, without waiting for a 100
  add("Accept:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, aHeaders.get());

  const std::string& proxy = m.ProxySet ? m.Proxy : m.Conn.Proxy;
  const std::string& bypass = m.ProxySet ? m.ProxyBypass : m.Conn.ProxyBypass;
  if (!proxy.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    if (!bypass.empty()) curl_easy_setopt(c, CURLOPT_NOPROXY, bypass.c_str());
  }
  if (!m.ProxyUser.empty()) curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, m.ProxyUser.c_str());
  if (!m.ProxyPassword.empty())
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, m.ProxyPassword.c_str());
  if (!m.Conn.UserName.empty()) curl_easy_setopt(c, CURLOPT_USERNAME, m.Conn.UserName.c_str());
  if (!m.Conn.Password.empty()) curl_easy_setopt(c, CURLOPT_PASSWORD, m.Conn.Password.c_str());

  if (aSecure) {
    const uint32_t ignore = m.SecurityFlags;
    const bool trustAny = (ignore & (kFlagIgnoreUnknownCa | kFlagIgnoreCertDateInvalid)) != 0;
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, trustAny ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, (ignore & kFlagIgnoreCertCnInvalid) ? 0L : 2L);
    // The system trust store, or the one OpenSSL's usual variables name.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
      curl_easy_setopt(c, CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
      curl_easy_setopt(c, CURLOPT_CAPATH, dir);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, SetUpTls);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, m.HasCredential ? &m.Credential : nullptr);
  }
  if (m.ConnectTimeout > 0)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m.ConnectTimeout));

  if (IEquals(m.Verb, "GET")) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);  // a body would turn it into a POST
  } else if (m.Reader) {
    curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadPiece);
    curl_easy_setopt(c, CURLOPT_READDATA, &m);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m.Total));
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE,
                     static_cast<long>(std::clamp<std::size_t>(m.PieceSize, 16384, 2 << 20)));
  } else {
    // POSTFIELDS also puts curl into POST mode, so another verb set above carries the body too.
    // The size is given explicitly because the view need not end in a terminator and may contain
    // zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, m.OneCallBody.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(m.OneCallBody.size()));
    // Over TLS the body is copied into the upload buffer to be sent, one record (16 KiB) at a
    // time: a buffer of one record sends the same bytes as the default's 64 KiB, which every
    // call in flight would otherwise hold.
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, 16384L);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &m.Sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, WriteHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &m.Sink);
  // Progress is called only when this is 0; without it LastActivity would stand still and a long
  // transfer would be taken for a stalled one.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &m);
}

// Runs the transfer to its end. The send and receive time-outs bound how long it may stall in
// its phase; the connect time-out is the HTTP library's own.
static TransferOutcome RunTransfer(Request::Impl& m, CURL* c) {
  TransferOutcome out;
  // The multi interface returns to this loop between steps, which lets the stall check run while
  // curl waits on the network.
  std::unique_ptr<CURLM, CurlMulti> multi(curl_multi_init());
  if (!multi) {
    out.Result = CURLE_OUT_OF_MEMORY;
    return out;
  }
  curl_multi_add_handle(multi.get(), c);
  m.LastUp = m.LastDown = -1;
  m.LastActivity = Clock::now();
  bool uploadDone = false;
  int running = 1;
  while (running) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      out.Result = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (!running) break;
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    int waitMs = 50;
    // Above 0 once the connection and its TLS handshake are done; until then only the connect
    // time-out applies.
    if (pretransfer > 0) {
      // With the whole body out the clock starts afresh, so the receive time-out runs from the end
      // of the upload. An empty body gets here on the first check after Progress has reported 0.
      if (!uploadDone && m.LastUp >= static_cast<curl_off_t>(m.Total)) {
        uploadDone = true;
        m.LastActivity = Clock::now();
      }
      const uint32_t limit = uploadDone ? m.ReceiveTimeout : m.SendTimeout;
      if (limit > 0) {
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
                              Clock::now() - m.LastActivity).count();
        if (idle >= limit) {
          out.TimedOut = true;
          break;
        }
        // Wakes in time for the limit: with 30000 ms allowed and 29980 idle, the wait is 20 ms,
        // not 50.
        waitMs = static_cast<int>(std::min<long long>(waitMs, limit - idle));
      }
    }
    curl_multi_poll(multi.get(), nullptr, 0, std::max(waitMs, 1), nullptr);
  }
  if (!running && !out.TimedOut) {
    int left = 0;
    // The transfer's own result arrives in this message; the code from curl_multi_perform concerns
    // the multi handle only.
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
      if (msg->msg == CURLMSG_DONE) out.Result = msg->data.result;
  }
  curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &out.VerifyResult);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.Status);
  // Bytes of the request line and headers, and of the body, that went out: none of either
  // means the server cannot have seen the request.
  long requestBytes = 0;
  curl_off_t bodyBytes = 0;
  curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &requestBytes);
  curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &bodyBytes);
  out.Written = requestBytes > 0 || bodyBytes > 0 || m.Pulled > 0;
  curl_multi_remove_handle(multi.get(), c);
  return out;
}

// A request is used up by its first attempt, successful or not: Sent is set before the transfer is
// prepared, so trying again takes a new Request.
bool Request::Perform() {
  Impl& m = *FImpl;
  if (m.Sent) return Fail(ieIncorrectHandleState);
  m.Sent = true;
  FStatusCode = 0;
  FStatusText.clear();
  FRawHeaders.clear();
  FBody.clear();
  FBodyRead = 0;
  FWritten = false;
  m.Sink = {&FRawHeaders, &FStatusText, &FBody, m.MaxBody, 0, false};

  m.Easy.reset(curl_easy_init());
  CURL* c = m.Easy.get();
  if (!c) return Fail(ieOutOfMemory);
  const bool secure = (m.Flags & kFlagSecure) != 0 || m.Conn.Scheme == isHttps;
  std::string host = m.Conn.Host;
  // A colon in the host means an IPv6 literal, which a URL needs in brackets so its colons are not
  // taken for the port's: ::1 with port 8443 gives [::1]:8443.
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  const std::string url = std::string(secure ? "https://" : "http://") + host + ":" +
                          std::to_string(m.Conn.Port) + m.Path;
  std::unique_ptr<curl_slist, CurlList> headers;
  SetUpTransfer(m, c, url, secure, headers);
  const TransferOutcome outcome = RunTransfer(m, c);
  m.Easy.reset();  // closes the connection
  // Freed only now, as the easy handle held a pointer to the list.
  headers.reset();
  return Finish(outcome.Result, outcome.TimedOut, outcome.VerifyResult, outcome.Status,
                outcome.Written);
}

// The outcome of a transfer as the platform reports it: the reader's exception thrown again,
// a time-out, an answer over the limit, a failure code of the HTTP library, or the status.
bool Request::Finish(int aResult, bool aTimedOut, long aVerifyResult, long aStatus, bool aWritten) {
  Impl& m = *FImpl;
  FWritten = aWritten;
  FOverLimit = m.Sink.Over;
  FAnswerSize = m.Sink.Size;
  // Comes first, since the aborted transfer would otherwise be reported as ieOperationCancelled
  // and the reader's exception lost.
  if (m.ReaderError) {
    std::exception_ptr e = m.ReaderError;
    m.ReaderError = nullptr;
    std::rethrow_exception(e);
  }
  const auto result = static_cast<CURLcode>(aResult);
  if (aTimedOut) return Fail(ieTimeout, "no data within the time-out");
  if (FOverLimit) {
    // Drops what was received and gives its memory back, so no partial answer is left for
    // ReadData.
    FBody.clear();
    FBody.shrink_to_fit();
    return Fail(ieResponseTooLarge, "answer of " + std::to_string(FAnswerSize) +
                                        " bytes or more over the limit of " +
                                        std::to_string(m.MaxBody));
  }
  if (result != CURLE_OK) {
    const std::string detail = m.ErrorBuffer[0] ? m.ErrorBuffer : curl_easy_strerror(result);
    FBody.clear();
    return Fail(MapCurlError(result, detail, aVerifyResult), detail);
  }
  // An HTTP error status such as 404 or 500 is still a completed request and returns true; callers
  // judge it by the status code, which stays 0 after a failed transfer.
  FStatusCode = static_cast<int>(aStatus);
  FLastError = 0;
  FErrorDetail.clear();
  return true;
}

}  // namespace kel::inet
