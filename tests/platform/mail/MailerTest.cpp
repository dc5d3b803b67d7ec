// The mailer against the SMTP test server: what arrives, parsed by Python's email package, and
// how refusals, bad addresses and broken connections are reported.
#include "platform/mail/Mailer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>

#include "kelNFELib.hpp"
#include "support/MessageOf.h"
#include "support/SmtpTestServer.h"
#include "support/TestAuthority.h"
#include "support/TempDir.h"

namespace kel::mail {
namespace {

using test::SmtpServerOptions;
using test::SmtpTestServer;

// The failure test searches error messages for this exact text, so it has to be a string that
// would not turn up in a message by chance.
const std::string kPassword = "Senh@-s3cr3ta";
// The accents, the dash and the º force the mailer to encode the header, and the length spreads it
// beyond one encoded word. The tests compare it with the text after decoding.
const std::string kSubject =
    "Nota Fiscal eletrônica nº 123 — emissão de 22/12: ação, coração, pêssego, maçã e útil";
// The line holding a single dot matters: in SMTP such a line ends the message, so the sender must
// escape it and the receiver must undo that. Without the escape the text would stop before "Até!".
const std::string kBody = "Prezado cliente,\nSegue a NF-e autorizada (ação fiscal).\n.\nAté!\n";

// Gives a mailer that is complete except for login, copies and attachments. Each test changes only
// the setting it is about, so a failure points to that setting.
Mailer MailerFor(int aPort) {
  Mailer m;
  m.SetSmtpServer("127.0.0.1");
  m.SetPort(aPort);
  m.SetSender("nfe@emitente.com.br");
  m.SetSubject(kSubject);
  m.SetMessage(kBody);
  m.SetTimeOut(10000);
  return m;
}

// A port on which nothing listens: bound for a moment, then released.
int ClosedPort() {
  // The zeroed address leaves sin_port at 0, which makes bind() choose a free port. getsockname()
  // then reads back the number chosen, in network byte order, hence the ntohs() at the end.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// Repeatable bytes, the first of them NUL, for content that must survive without text conversion.
// The i / 7 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte 256 is
// (33536 + 36) & 0xFF = 36.
std::string Binary(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

TEST(MailerTest, MessageArrivesWithUtf8TextAttachmentsAndCopies) {
  SmtpTestServer server;
  test::TempDir dir;
  // The accents and the closing CR LF show any recoding or line-break change, since the attachment
  // is compared byte for byte below.
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc>ação</nfeProc>\r\n";
  const std::string pdf = "%PDF-1.4\n" + Binary(70000);
  dir.Write("35101212345678000195550010000001231000001234-nfe.xml", xml);
  dir.Write("danfe.pdf", pdf);

  Mailer m = MailerFor(server.Port());
  m.SetCopies("copia@cliente.com.br");
  m.SetBlindCopies("oculta@emitente.com.br, arquivo@emitente.com.br");
  // The blanks around the list, the semicolon here and the comma in the blind copies must all be
  // accepted. Attachments come one per line, and the last line break must not count as a further,
  // empty file name.
  m.Send(" comprador@cliente.com.br; financeiro@cliente.com.br ",
         dir.File("35101212345678000195550010000001231000001234-nfe.xml") + "\r\n" +
             dir.File("danfe.pdf") + "\r\n");

  // An ASSERT, because the reads below need message 1 to exist.
  ASSERT_EQ(server.Messages().size(), 1u);
  const std::string headers = server.Read(1, "headers.txt");
  EXPECT_NE(headers.find("Subject: " + kSubject + "\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("From: nfe@emitente.com.br\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("To: comprador@cliente.com.br, financeiro@cliente.com.br\n"),
            std::string::npos) << headers;
  EXPECT_NE(headers.find("Cc: copia@cliente.com.br\n"), std::string::npos) << headers;
  // Blind copies may appear only in the envelope. The header name is looked for here, and one of
  // the addresses in the whole raw message next.
  EXPECT_EQ(headers.find("Bcc"), std::string::npos) << headers;
  EXPECT_EQ(server.Read(1, "message.eml").find("oculta@"), std::string::npos);
  // One RCPT TO for each address, in the order recipients, copies, blind copies.
  EXPECT_EQ(server.Read(1, "envelope.txt"),
            "MAIL FROM: nfe@emitente.com.br\n"
            "RCPT TO: comprador@cliente.com.br\nRCPT TO: financeiro@cliente.com.br\n"
            "RCPT TO: copia@cliente.com.br\n"
            "RCPT TO: oculta@emitente.com.br\nRCPT TO: arquivo@emitente.com.br\n");
  // The body's line breaks travel as CR LF; the lone dot survived the transfer.
  std::string crlf;
  for (char ch : kBody) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(server.Read(1, "body.txt"), crlf);
  EXPECT_EQ(server.Read(1, "attachments.txt"),
            "35101212345678000195550010000001231000001234-nfe.xml\tapplication/xml\tbase64\n"
            "danfe.pdf\tapplication/pdf\tbase64\n");
  EXPECT_EQ(server.Read(1, "35101212345678000195550010000001231000001234-nfe.xml"), xml);
  EXPECT_EQ(server.Read(1, "danfe.pdf"), pdf);
}

TEST(MailerTest, StartTlsWithLogin) {
  // The scope has to live until Send returns, because the server's certificate is checked during
  // the STARTTLS handshake.
  test::TrustTestRootScope trust;
  SmtpServerOptions o;
  o.StartTls = true;
  o.Login = "usuario:" + kPassword;
  SmtpTestServer server(o);
  Mailer m = MailerFor(server.Port());
  m.SetAuthentication(true);
  m.SetUser("usuario");
  m.SetPassword(kPassword);
  m.Send("comprador@cliente.com.br", "");
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_NE(server.Read(1, "headers.txt").find("Subject: " + kSubject), std::string::npos);
}

// Each failure names the server and never shows the password.
TEST(MailerTest, FailuresNameTheServerNotThePassword) {
  test::TrustTestRootScope trust;
  SmtpServerOptions tls;
  tls.StartTls = true;
  // A different password from the one the mailer sends, so the server itself refuses the login.
  tls.Login = "usuario:outra-senha";
  SmtpServerOptions plain;
  // The right password but no STARTTLS, so a wrong login cannot be the cause: the mailer must
  // refuse to send the password over an unencrypted connection.
  plain.Login = "usuario:" + kPassword;
  SmtpServerOptions drop;
  drop.DropInData = true;
  SmtpServerOptions small;
  small.SizeLimit = 1 << 20;
  // The four servers start side by side: each Python start-up takes a good part of a second.
  auto start = [](const SmtpServerOptions& aOptions) {
    // The explicit launch policy matters: by default a task may be deferred until get(), and the
    // servers would then start one after another.
    return std::async(std::launch::async,
                      [aOptions] { return std::make_unique<SmtpTestServer>(aOptions); });
  };
  auto startingTls = start(tls), startingPlain = start(plain), startingDrop = start(drop),
       startingSmall = start(small);
  // get() waits for each server and rethrows a failed start, so it comes only after all four have
  // been launched.
  const std::unique_ptr<SmtpTestServer> refusesLoginServer = startingTls.get(),
                                        noStartTlsServer = startingPlain.get(),
                                        dropsServer = startingDrop.get(),
                                        smallServerPtr = startingSmall.get();
  SmtpTestServer &refusesLogin = *refusesLoginServer, &noStartTls = *noStartTlsServer,
                 &drops = *dropsServer, &smallServer = *smallServerPtr;
  test::TempDir dir;
  // Four times the server's limit: the test server reads a message to its end before it
  // refuses it, so a larger one costs time and shows nothing more.
  dir.Write("grande.pdf", Binary(4u << 20));

  // ClosedPort() runs while this table is built, when the four servers already hold their ports,
  // so it cannot return one of theirs.
  struct Case {
    const char* Name;
    int Port;
    bool Login;
    std::string Attachments;
    std::string Expected;  // a part of the message
  } cases[] = {
      {"login refused", refusesLogin.Port(), true, "", "535"},
      {"login without STARTTLS", noStartTls.Port(), true, "", "STARTTLS"},
      {"connection dropped in the message", drops.Port(), false, "", "127.0.0.1"},
      {"nothing listens", ClosedPort(), false, "", "connect"},
      {"4 MB over the server's limit", smallServer.Port(), false, dir.File("grande.pdf"), "552"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Mailer m = MailerFor(c.Port);
    m.SetAuthentication(c.Login);
    // User and password are set even in the rows without login, so the password check at the end
    // of the loop means something for each row.
    m.SetUser("usuario");
    m.SetPassword(kPassword);
    const std::string msg =
        test::MessageOf<Exception>([&] { m.Send("comprador@cliente.com.br", c.Attachments); });
    EXPECT_NE(msg.find("SMTP server 127.0.0.1:" + std::to_string(c.Port)), std::string::npos)
        << msg;
    EXPECT_NE(msg.find(c.Expected), std::string::npos) << msg;
    EXPECT_EQ(msg.find(kPassword), std::string::npos) << msg;
  }
  // The dropping server is left out here; its row checks only the error text.
  EXPECT_TRUE(refusesLogin.Messages().empty());
  EXPECT_TRUE(noStartTls.Messages().empty());
  EXPECT_TRUE(smallServer.Messages().empty());
}

TEST(MailerTest, UntrustedServerCertificateIsRefused) {
  SmtpServerOptions o;
  o.StartTls = true;
  SmtpTestServer server(o);
  unsetenv("SSL_CERT_FILE");  // the system's trust store does not know the test root
  Mailer m = MailerFor(server.Port());
  // No login is asked for, yet the send must fail: the mailer takes up STARTTLS whenever it is
  // offered and does not fall back to plain text when the certificate is refused.
  const std::string msg = test::MessageOf<Exception>([&] { m.Send("a@b.com.br", ""); });
  EXPECT_NE(msg.find("SMTP server 127.0.0.1"), std::string::npos) << msg;
  EXPECT_TRUE(server.Messages().empty());
}

// Every address and attachment is checked before a connection opens: none reaches the server.
TEST(MailerTest, BadInputIsRefusedBeforeAnythingIsSent) {
  // One server serves all the rows, so the single check at the end catches a delivery from any of
  // them.
  SmtpTestServer server;
  test::TempDir dir;
  dir.Write("nota.xml", "<a/>");
  struct Case {
    const char* Name;
    std::string To, Cc, Bcc, Sender, Attachments, Expected;
  } cases[] = {
      {"line break in a recipient", "a@b.com.br\r\nRCPT TO:<x@y.com>", "", "", "", "",
       "invalid recipient address"},
      {"no @", "a@b.com.br; comprador.cliente.com.br", "", "", "", "", "comprador.cliente"},
      {"two @", "a@b@c.com", "", "", "", "", "invalid recipient"},
      {"blank inside", "a b@c.com", "", "", "", "", "invalid recipient"},
      {"bad copy", "a@b.com.br", "copia@", "", "", "", "invalid copy"},
      {"bad blind copy", "a@b.com.br", "", "x@y.com\nBcc: z@w.com", "", "", "invalid blind copy"},
      {"bad sender", "a@b.com.br", "", "", "nfe@emitente.com.br\r\nX: y", "", "invalid sender"},
      {"no recipient", " ; , ", "", "", "", "", "no recipient"},
      {"missing second attachment", "a@b.com.br", "", "", "",
       dir.File("nota.xml") + "\r\n" + dir.File("falta.pdf"), "falta.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Mailer m = MailerFor(server.Port());
    m.SetCopies(c.Cc);
    m.SetBlindCopies(c.Bcc);
    // An empty Sender means the row keeps the valid one from MailerFor.
    if (!c.Sender.empty()) m.SetSender(c.Sender);
    const std::string msg = test::MessageOf<Exception>([&] { m.Send(c.To, c.Attachments); });
    EXPECT_NE(msg.find(c.Expected), std::string::npos) << msg;
    // Some inputs contain line breaks, and the error text must stay on one line even then.
    EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
  }
  Mailer m = MailerFor(server.Port());
  // The server name is checked as well: characters that cannot belong to a host are refused before
  // any connection.
  m.SetSmtpServer("127.0.0.1/../x@evil");
  EXPECT_NE(test::MessageOf<Exception>([&] { m.Send("a@b.com.br", ""); }).find("not valid"),
            std::string::npos);
  EXPECT_TRUE(server.Messages().empty());
}

TEST(MailerTest, HeaderWordsAndTypes) {
  EXPECT_EQ(EncodeHeaderText("NF-e 123 autorizada"), "NF-e 123 autorizada");
  // Doubled so that the result has to be folded into several encoded words.
  const std::string encoded = EncodeHeaderText(kSubject + kSubject);
  std::size_t start = 0;
  // Steps over the "\r\n " between words, three characters: a word ending at 70 puts the next
  // start at 73. After the last word, end is the full size, so start passes it and the loop stops.
  for (std::size_t end; start < encoded.size(); start = end + 3) {
    end = encoded.find("\r\n ", start);
    if (end == std::string::npos) end = encoded.size();
    const std::string word = encoded.substr(start, end - start);
    // RFC 2047 allows an encoded word at most 75 characters, counting its charset, encoding and
    // delimiters.
    EXPECT_LE(word.size(), 75u) << word;
    // rfind with position 0 can match only at the beginning, so this is a prefix test: each folded
    // piece must be a complete word of its own.
    EXPECT_EQ(word.rfind("=?UTF-8?B?", 0), 0u) << word;
  }
  // The extension decides the type whatever its case, and an unknown one falls back to plain
  // bytes.
  EXPECT_EQ(AttachmentType("/x/NOTA.XML"), "application/xml");
  EXPECT_EQ(AttachmentType("danfe.pdf"), "application/pdf");
  EXPECT_EQ(AttachmentType("outro.txt"), "application/octet-stream");
}

}  // namespace
}  // namespace kel::mail
