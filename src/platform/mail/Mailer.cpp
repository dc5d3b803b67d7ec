/*
 * Builds one mail message and sends it over SMTP with libcurl. Mailer::Send is the entry point: it
 * trims and checks the settings, splits and validates the address lists, tests the attachment
 * files, then fills a curl handle with TLS rules, envelope, headers and MIME parts and runs the
 * transfer. Each call makes its own handle, and failures leave as an Exception whose text usually
 * starts with the server and port. The helpers depend on that order: addresses go into the
 * envelope and headers as raw text, so they must pass IsValidAddress first.
 */
#include "platform/mail/Mailer.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "kelNFELib.hpp"
#include "platform/rtl/Files.h"
#include "platform/runtime/Runtime.h"

namespace kel::mail {

namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using MimePtr = std::unique_ptr<curl_mime, MimeDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// The casts to unsigned char are needed because isspace is undefined for negative values, which
// bytes of UTF-8 text can be where char is signed. A text of blanks only gives "".
std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// True for an empty text. Bytes from 0x80 up fail, so UTF-8 text outside ASCII counts as not
// printable, as do CR, LF and tab.
bool IsPrintableAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

std::string Base64(std::string_view bytes) {
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock writes:
  // 45 bytes give 4 * 15 + 1 = 61. The returned count leaves the NUL out, so the resize cuts it
  // off.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Line breaks of the body as the protocol wants them (CR LF), whatever the settings held.
std::string CrLf(const std::string& s) {
  std::string out;
  out.reserve(s.size() + s.size() / 32);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += "\r\n";
      // Steps over the LF of a CR LF pair, which would otherwise become a second line break. A
      // lone CR or a lone LF each becomes one break.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else if (s[i] == '\n') {
      out += "\r\n";
    } else {
      out += s[i];
    }
  }
  return out;
}

// The date header in the protocol's fixed English form, whatever the locale.
std::string DateHeader() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // tm_gmtoff is in seconds, so this is the offset in minutes. The sign is printed apart from the
  // absolute value: -210 gives "-0330", and -30 keeps its minus as "-0030", which an hour of 0
  // could not carry.
  const long off = t.tm_gmtoff / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "Date: %s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[t.tm_wday], t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour,
                t.tm_min, t.tm_sec, off < 0 ? '-' : '+', std::labs(off) / 60, std::labs(off) % 60);
  return buf;
}

// Combines 24 random hex digits, the time and the sender's domain. The sender must contain an '@',
// otherwise substr throws; Send has validated it by then. Returns "" when no random bytes are to
// be had, and Send then leaves the header out.
std::string MessageIdHeader(const std::string& aSender) {
  unsigned char r[12];
  if (RAND_bytes(r, sizeof r) != 1) return {};
  // Two digits per byte and a final NUL. Each snprintf writes its own NUL, which the next pair
  // overwrites.
  char hex[sizeof r * 2 + 1];
  for (std::size_t i = 0; i < sizeof r; ++i) std::snprintf(hex + 2 * i, 3, "%02x", r[i]);
  return "Message-ID: <" + std::string(hex) + "." + std::to_string(std::time(nullptr)) +
         aSender.substr(aSender.find('@')) + ">";
}

// A host name or an address literal; nothing that could turn the URL into another one.
bool IsValidServer(const std::string& s) {
  if (s.empty() || s.size() > 253) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == '[' ||
          c == ']'))
      return false;
  return true;
}

// Never show the password, even where a server echoes what it was sent.
std::string Scrub(std::string text, const std::string& aPassword) {
  if (aPassword.empty()) return text;
  for (std::size_t p; (p = text.find(aPassword)) != std::string::npos;)
    text.replace(p, aPassword.size(), "***");
  return text;
}

// The last reply line of the server, kept to explain a failure.
int KeepServerReply(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type == CURLINFO_HEADER_IN) {
    // The data has no terminating NUL, so the length must be passed. Every later non-empty line
    // replaces the one before, so of a reply with several lines the last remains.
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) *static_cast<std::string*>(user) = line;
  }
  return 0;
}

// Throws at the first bad address. One that is not printable ASCII is not quoted, which keeps line
// breaks out of the error text.
void CheckAddresses(const std::vector<std::string>& aList, const char* aWhat,
                    const std::string& aWhere) {
  for (const std::string& a : aList)
    if (!IsValidAddress(a))
      throw Exception(aWhere + ": invalid " + aWhat + " address \"" +
                      (IsPrintableAscii(a) ? a : std::string("(with control characters)")) +
                      "\"");
}

std::string JoinAddresses(const std::vector<std::string>& aList) {
  std::string out;
  for (const std::string& a : aList) out += (out.empty() ? "" : ", ") + a;
  return out;
}

}  // namespace

std::vector<std::string> SplitAddresses(const std::string& aList) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Runs one step past the last character so that the end of the text closes the last item like a
  // separator.
  for (std::size_t i = 0; i <= aList.size(); ++i) {
    if (i == aList.size() || aList[i] == ';' || aList[i] == ',') {
      std::string item = Trim(aList.substr(start, i - start));
      if (!item.empty()) out.push_back(item);
      start = i + 1;
    }
  }
  return out;
}

// Accepts a bare address with exactly one '@' and something on both sides. Blanks, angle brackets,
// commas and line breaks are refused, which matters because Send writes the address unescaped into
// the envelope and the headers. A domain without a dot, such as "user@localhost", passes.
bool IsValidAddress(const std::string& aAddress) {
  const std::size_t at = aAddress.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= aAddress.size() ||
      aAddress.find('@', at + 1) != std::string::npos || aAddress.size() > 254)
    return false;
  static const std::string kLocal = "!#$%&'*+-/=?^_`{|}~.";
  for (std::size_t i = 0; i < at; ++i) {
    const unsigned char c = static_cast<unsigned char>(aAddress[i]);
    if (c > 0x7E || !(std::isalnum(c) || kLocal.find(static_cast<char>(c)) != std::string::npos))
      return false;
  }
  const std::string domain = aAddress.substr(at + 1);
  std::size_t label = 0;
  for (std::size_t i = 0; i <= domain.size(); ++i) {
    if (i == domain.size() || domain[i] == '.') {
      // label counts the characters since the last dot, so domain[i - label] is the label's first
      // character and domain[i - 1] its last. The test for 0 must come first: it catches an empty
      // label, as in "x..com", and keeps i - 1 from going below 0. For "b-.com" the dot is at i =
      // 2 and domain[1] is '-', so it fails.
      if (label == 0 || domain[i - 1] == '-' || domain[i - label] == '-') return false;
      label = 0;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(domain[i]);
    if (c > 0x7E || !(std::isalnum(c) || c == '-')) return false;
    ++label;
  }
  return true;
}

// Printable ASCII passes unchanged; anything else becomes one or more encoded words. A line break
// in the text also forces the encoding, so it cannot start a header of its own.
std::string EncodeHeaderText(const std::string& aText) {
  if (IsPrintableAscii(aText)) return aText;
  // "=?UTF-8?B?" + base64 + "?=" within 75 characters leaves 63 for base64: 45 bytes.
  constexpr std::size_t kMaxBytes = 45;
  std::string out;
  std::size_t i = 0;
  while (i < aText.size()) {
    // With two-byte characters, 45 falls inside one, so the first word ends at 44; a text of 100
    // such bytes gives words of 44, 44 and 12 bytes.
    std::size_t end = std::min(aText.size(), i + kMaxBytes);
    // Back off to the start of a character so none is split between two words.
    while (end < aText.size() && end > i &&
           (static_cast<unsigned char>(aText[end]) & 0xC0) == 0x80)
      --end;
    // Folds the header: the blank after CR LF marks a continuation line, and readers drop the
    // white space between adjacent encoded words.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(std::string_view(aText).substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

// The extension is compared in lower case, so ".XML" and ".xml" give the same type.
std::string AttachmentType(const std::string& aFileName) {
  std::string ext = rtl::ExtractFileExt(aFileName);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".xml") return "application/xml";
  if (ext == ".pdf") return "application/pdf";
  return "application/octet-stream";
}

void Mailer::Send(const std::string& aRecipients, const std::string& aAttachments) const {
  const bool implicitTls = FPort == kImplicitTlsPort;
  // A port of 0 means 25. A negative one also shows as 25 in the error texts, but the range check
  // below refuses it.
  const int port = FPort > 0 ? FPort : 25;
  const std::string server = Trim(FServer);
  const std::string where = "SMTP server " + server + ":" + std::to_string(port);

  // Everything is checked before a connection is opened.
  if (!IsValidServer(server))
    throw Exception("SMTP server name \"" +
                    (IsPrintableAscii(server) ? server : std::string("(with control characters)")) +
                    "\" is not valid");
  if (FPort < 0 || FPort > 65535) throw Exception(where + ": invalid port");
  const std::string sender = Trim(FSender);
  if (!IsValidAddress(sender))
    throw Exception(where + ": invalid sender address \"" +
                    (IsPrintableAscii(sender) ? sender : std::string("(with control characters)")) +
                    "\"");
  const std::vector<std::string> to = SplitAddresses(aRecipients);
  const std::vector<std::string> cc = SplitAddresses(FCopies);
  const std::vector<std::string> bcc = SplitAddresses(FBlindCopies);
  CheckAddresses(to, "recipient", where);
  CheckAddresses(cc, "copy", where);
  CheckAddresses(bcc, "blind copy", where);
  // Any one of the three lists is enough, so a mail with blind copies alone can be sent.
  if (to.empty() && cc.empty() && bcc.empty()) throw Exception(where + ": no recipient address");

  std::vector<std::string> files;
  {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= aAttachments.size(); ++i) {
      // Attachment names stand one per line, so they may contain ';' and ','. Both CR and LF
      // separate; the empty item between the two of a CR LF pair is dropped.
      if (i == aAttachments.size() || aAttachments[i] == '\n' || aAttachments[i] == '\r') {
        std::string name = Trim(aAttachments.substr(start, i - start));
        if (!name.empty()) files.push_back(rtl::NormalizePath(name));
        start = i + 1;
      }
    }
  }
  for (const std::string& f : files) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes, while a directory does not.
    if (stat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(f.c_str(), R_OK) != 0)
      throw Exception(where + ": attachment \"" + f + "\" cannot be read");
  }

  if (!runtime::Start()) throw Exception(runtime::StartError());
  CurlPtr curl(curl_easy_init());
  if (!curl) throw Exception(where + ": cannot start the mail transfer");
  CURL* c = curl.get();

  const std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + server + ":" +
                          std::to_string(port);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Credentials travel only inside TLS: without authentication STARTTLS is taken when offered.
  curl_easy_setopt(c, CURLOPT_USE_SSL,
                   static_cast<long>(FAuthentication ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  // The certificate chain and, with the value 2, the host name must both match. This also holds
  // where STARTTLS is optional: once TLS is begun, a bad certificate fails the transfer.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
    curl_easy_setopt(c, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
    curl_easy_setopt(c, CURLOPT_CAPATH, dir);
  if (FAuthentication) {
    curl_easy_setopt(c, CURLOPT_USERNAME, FUser.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, FPassword.c_str());
  }
  // The time-out is in milliseconds and limits connecting and stalling, not the whole transfer: a
  // large mail may take longer as long as data moves. With 0 or less libcurl's defaults stay.
  if (FTimeOut > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FTimeOut));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // This option takes whole seconds, so the value is rounded up: 1500 gives 2 and 500 gives 1.
    // Plain division would turn 500 into 0, which switches the stall check off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>((FTimeOut + 999) / 1000));
  }
  std::string lastReply;
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, KeepServerReply);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &lastReply);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);  // feeds KeepServerReply only; nothing is printed

  const std::string from = "<" + sender + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  SlistPtr rcpt;
  for (const auto* list : {&to, &cc, &bcc})
    for (const std::string& a : *list) {
      curl_slist* n = curl_slist_append(rcpt.get(), ("<" + a + ">").c_str());
      if (!n) throw Exception(where + ": out of memory");
      // curl_slist_append returns the head, which is the same pointer once the list has entries.
      // Ownership must be released first, or reset would free the list it is about to hold. When
      // the append fails, rcpt still owns the old list and frees it.
      rcpt.release();
      rcpt.reset(n);
    }
  // libcurl keeps the pointer and does not copy the list, so rcpt must live until the transfer is
  // over. The same goes for headers below.
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

  // The blind copies go to the envelope only, never into a header.
  SlistPtr headers;
  auto addHeader = [&](const std::string& h) {
    curl_slist* n = curl_slist_append(headers.get(), h.c_str());
    if (!n) throw Exception(where + ": out of memory");
    headers.release();
    headers.reset(n);
  };
  addHeader(DateHeader());
  addHeader("From: " + sender);
  if (!to.empty()) addHeader("To: " + JoinAddresses(to));
  if (!cc.empty()) addHeader("Cc: " + JoinAddresses(cc));
  addHeader("Subject: " + EncodeHeaderText(FSubject));
  if (std::string id = MessageIdHeader(sender); !id.empty()) addHeader(id);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  MimePtr mime(curl_mime_init(c));
  if (!mime) throw Exception(where + ": out of memory");
  // Converted before the quoted-printable encoder sees it, since that takes only CR LF as a line
  // end.
  const std::string body = CrLf(FMessage);
  curl_mimepart* text = curl_mime_addpart(mime.get());
  curl_mime_data(text, body.data(), body.size());
  curl_mime_type(text, "text/plain; charset=UTF-8");
  curl_mime_encoder(text, "quoted-printable");
  for (const std::string& f : files) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    // The content is read during the transfer, not here. The file may have gone since the check
    // above, hence the second test.
    if (curl_mime_filedata(part, f.c_str()) != CURLE_OK)
      throw Exception(where + ": attachment \"" + f + "\" cannot be read");
    // Must follow curl_mime_filedata, which sets a file name of its own.
    curl_mime_filename(part, rtl::ExtractFileName(f).c_str());
    curl_mime_type(part, AttachmentType(f).c_str());
    curl_mime_encoder(part, "base64");
  }
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

  // Starts empty so that an error without a detailed text can be told apart and falls back to
  // curl_easy_strerror.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    std::string why = *error ? std::string(error) : std::string(curl_easy_strerror(rc));
    if (rc == CURLE_USE_SSL_FAILED && FAuthentication)
      why += " (the server offers no STARTTLS; the login is not sent over a plain connection)";
    std::string msg = where + ": " + why;
    // Adds the server's own words, often the real reason, such as a refused recipient. Without a
    // connection there is no reply to quote.
    if (!lastReply.empty() && rc != CURLE_COULDNT_CONNECT) msg += " [" + lastReply + "]";
    throw Exception(Scrub(msg, FPassword));
  }
}

}  // namespace kel::mail
