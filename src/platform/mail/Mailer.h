// The mail sender in the place of the outside mailer component: the same settings and one send
// operation, on SMTP. The message is MIME: a UTF-8 text body (quoted-printable), the subject
// as RFC 2047 encoded words when it is not plain ASCII, each attachment in base64 with its file
// name and type. Port 465 speaks TLS from the first byte; any other port upgrades with STARTTLS
// when the server offers it, and refuses to log in over a connection that did not. The server
// certificate is checked against the system trust store (or SSL_CERT_FILE / SSL_CERT_DIR).
// One object per thread.
#pragma once

#include <string>
#include <vector>

namespace kel::mail {

class Mailer {
 public:
  static constexpr int kImplicitTlsPort = 465;

  void SetSender(const std::string& v) { FSender = v; }
  void SetSmtpServer(const std::string& v) { FServer = v; }
  void SetPassword(const std::string& v) { FPassword = v; }
  void SetUser(const std::string& v) { FUser = v; }
  void SetSubject(const std::string& v) { FSubject = v; }
  void SetMessage(const std::string& v) { FMessage = v; }
  void SetAuthentication(bool v) { FAuthentication = v; }
  // 0: the protocol's default (25).
  void SetPort(int v) { FPort = v; }
  void SetBlindCopies(const std::string& v) { FBlindCopies = v; }
  void SetCopies(const std::string& v) { FCopies = v; }
  // Milliseconds to connect and the longest the server may stay silent; 0: no limit of ours.
  void SetTimeOut(int v) { FTimeOut = v; }

  // aRecipients, the copies and the blind copies: addresses separated by ";" or ",".
  // aAttachments: one file path a line. Every address, the server name and every attachment
  // are checked before a connection is opened. Failures raise kel::Exception naming the
  // server; the password never appears in a message.
  void Send(const std::string& aRecipients, const std::string& aAttachments) const;

 private:
  std::string FSender, FServer, FPassword, FUser, FSubject, FMessage, FBlindCopies, FCopies;
  bool FAuthentication = false;
  int FPort = 0;
  int FTimeOut = 0;
};

// Splits an address list at ";" and ","; blanks around items and empty items are dropped.
std::vector<std::string> SplitAddresses(const std::string& aList);
// A plain address local@domain: printable ASCII of the usual address characters, no blanks
// or line breaks, one "@", a domain of dot-separated labels.
bool IsValidAddress(const std::string& aAddress);
// The header value of a subject: the text itself when it is printable ASCII, otherwise UTF-8
// encoded words ("=?UTF-8?B?...?=") of at most 75 characters, folded between them, never
// splitting a character.
std::string EncodeHeaderText(const std::string& aText);
// The type of an attachment by its extension: application/xml, application/pdf, or
// application/octet-stream.
std::string AttachmentType(const std::string& aFileName);

}  // namespace kel::mail
