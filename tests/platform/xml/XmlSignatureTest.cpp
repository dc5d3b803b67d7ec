/*
 * Signs invoices and small hand-made documents with the XML signature engine and checks the
 * results against the xmlsec1 program, the engine's own verification and, for the invoice, the
 * schema. Text goes in through LoadXml, the signature element found by XPath is handed to the
 * engine, Sign writes the values into that tree, and Xml() turns the tree back into text for the
 * checks. Later tests sign the text directly and compare the bytes with those of the tree. The
 * keys are shared by the whole suite, while the document and engine are fresh for each test, so a
 * document must be loaded before its signature is set.
 */
#include "platform/xml/XmlSignature.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "kelNFELib.hpp"
#include "platform/certstore/CertStore.h"
#include "platform/runtime/Runtime.h"
#include "platform/xml/XPath.h"
#include "platform/xml/XmlSchema.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

// Handed to posix_spawnp so that the child inherits this process's environment.
extern char** environ;

namespace kel::xml {

namespace {

// Binds the prefix for the XPath lookups. XPath matches on the namespace and not on the prefix, so
// "//ds:Signature" finds an unprefixed Signature with a default namespace as well as a
// ds:Signature.
const std::string kDSig = "xmlns:ds='http://www.w3.org/2000/09/xmldsig#'";
// Must equal the Id of infNFe in the fixture, since the reference "#" + kInvoiceId has to resolve
// there. One plain-text case also searches for the attribute with this exact value.
const std::string kInvoiceId = "NFe35110412345678000195550010000000011123456786";
// Asks for the signer's certificate to be written and for the key information already in the
// template to be removed, which leaves one X509Data holding one certificate.
constexpr int kNFeFlags = wkiCertificates | wkiPurge;

std::string ReadAll(const std::string& aName) {
  // A file that cannot be opened gives an empty string and no error, so a missing fixture shows up
  // later, in Replaced or in a comparison.
  std::ifstream in(aName, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the first occurrence of a piece of text; fails the test when it is not there.
std::string Replaced(std::string aText, const std::string& aFrom, const std::string& aTo) {
  const size_t at = aText.find(aFrom);
  // EXPECT and not ASSERT, because gtest's fatal assertions cannot be used in a function that
  // returns a value. After a miss the text goes back unchanged and the test runs on.
  EXPECT_NE(at, std::string::npos) << aFrom;
  if (at != std::string::npos) aText.replace(at, aFrom.size(), aTo);
  return aText;
}

size_t Count(const std::string& aText, const std::string& aPiece) {
  size_t n = 0;
  // The search resumes one character after the last hit, so overlapping hits count too: "aa"
  // occurs twice in "aaa".
  for (size_t at = aText.find(aPiece); at != std::string::npos; at = aText.find(aPiece, at + 1)) ++n;
  return n;
}

// The shipped signature template for a reference.
std::string Template(const std::string& aUri) {
  // Only the first "%s" is filled in. The caller supplies the whole URI, with the "#" when it
  // names an element of the same document.
  return Replaced(ReadAll(KELNFE_SOURCE_DIR "/resources/Templates/signature_info.xml"), "%s", aUri);
}

// The minimal invoice with the shipped template after infNFe in place of its placeholder
// signature; aSignature replaces the template when given.
std::string Invoice(const std::string& aSignature = {}) {
  const std::string text = ReadAll(KELNFE_SOURCE_DIR "/tests/support/fixtures/nfe_minimal_valid.xml");
  // The first "<Signature" is the opening tag of the element itself, as SignedInfo and
  // SignatureValue lie inside it. The end is searched with its closing bracket, so
  // "</SignatureValue>" does not match.
  const size_t from = text.find("<Signature");
  const size_t to = text.find("</Signature>") + std::string("</Signature>").size();
  return text.substr(0, from) + (aSignature.empty() ? Template("#" + kInvoiceId) : aSignature) +
         text.substr(to);
}

// Runs a program with an argument vector; its exit status (-1 when it did not run), its
// standard output and error in aOutput.
int RunProgram(const std::vector<std::string>& aArgs, std::string* aOutput = nullptr) {
  test::TempDir dir;
  const std::string log = dir.File("out");
  std::vector<char*> argv;
  // The pointers refer to the strings in aArgs, which outlive the spawn call, so nothing is
  // copied. The list must end with a null pointer, added below.
  for (const std::string& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With its input empty, the child cannot stop to wait for something typed at the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added: descriptor 1 is opened on the log first and
  // then duplicated onto 2. Output and errors thus share one file and one write position, and
  // appear in the order written.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // aOutput is left untouched on this path, so a caller that reuses a string still sees the text
  // of the previous run.
  if (rc != 0) return -1;
  int status = 0;
  // Repeats the wait when a signal interrupts it; without this the status would be read before the
  // child has ended.
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (aOutput) *aOutput = ReadAll(log);
  // A child killed by a signal has no exit status and gives -1 too, so a crash of xmlsec1 is never
  // taken for the 0 of a good signature, nor confused with its ordinary refusals.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The independent verifier: xmlsec1 with infNFe's Id registered and the test root trusted.
int VerifyWithXmlsec1(const std::string& aSignedText, std::string* aOutput) {
  test::TempDir dir;
  dir.Write("signed.xml", aSignedText);
  // Without a DTD nothing marks Id as an identifier, so xmlsec1 must be told which element carries
  // it, written as namespace, colon and element name. Otherwise the reference "#NFe..." would find
  // nothing and a correct signature would fail.
  return RunProgram({"xmlsec1", "--verify", "--trusted-pem", test::Pki().Root.CertFile, "--id-attr:Id",
              "http://www.portalfiscal.inf.br/nfe:infNFe", dir.File("signed.xml")},
             aOutput);
}

std::string Base64Der(const std::string& aPem) {
  BIO* bio = BIO_new_mem_buf(aPem.data(), static_cast<int>(aPem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself, hence the OPENSSL_free further
  // down.
  const int n = i2d_X509(cert, &der);
  X509_free(cert);
  // Base64 takes four characters for three bytes, rounded up, and EVP_EncodeBlock adds a
  // terminating zero. For n = 10 that is 4 * 4 + 1 = 17 bytes, cut back to the returned length of
  // 16. The encoder inserts no line breaks, so the result can be searched for as one piece.
  std::string r(4 * ((n + 2) / 3) + 1, '\0');
  r.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data()), der, n));
  OPENSSL_free(der);
  return r;
}

// Keeps standard error in a file while alive, so a test can see what reached it.
class StderrCapture {
 public:
  // The duplicate remembers where standard error went before the redirection; Restore needs it to
  // put things back.
  StderrCapture() : FSaved(dup(2)) {
    // Anything still buffered belongs to the time before the capture and must go to the old
    // destination.
    fflush(stderr);
    const int fd = open(FDir.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    // Descriptor 2 now keeps the file open, so the extra descriptor can go.
    close(fd);
  }
  ~StderrCapture() { Restore(); }
  std::string Text() {
    // Reading ends the capture: the stream is flushed and put back before the file is read, and
    // what is written to standard error afterwards is not recorded. A second call returns the same
    // text.
    Restore();
    return ReadAll(FDir.File("stderr"));
  }

 private:
  void Restore() {
    // Both Text and the destructor come here. The -1 set below makes the second call do nothing;
    // otherwise it would duplicate and close a descriptor number that may by then belong to
    // something else.
    if (FSaved < 0) return;
    fflush(stderr);
    dup2(FSaved, 2);
    close(FSaved);
    FSaved = -1;
  }
  test::TempDir FDir;
  int FSaved;
};

// gtest builds a new object for each test, so FDoc and FEngine start empty, while the two static
// keys are acquired once for the suite. A test that gives FEngine something of its own, such as a
// store, must take it back before that object ends.
class XmlSignatureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(runtime::Start()) << runtime::StartError();
    const test::TestPki& pki = test::Pki();
    // This store lives only as long as this function, so the keys acquired from it have to stay
    // usable after it is gone.
    certstore::Store store;
    store.Open(certstore::slMemory, "MY", certstore::omReadWrite);
    const std::string thumbprint = store.AddPem(pki.Issuer.CertPem, pki.Issuer.KeyPem).Thumbprint();
    const std::string twin = store.AddPem(pki.TwinFirst.CertPem, pki.TwinFirst.KeyPem).Thumbprint();
    FKey = certstore::AcquireKey(1, certstore::kSoftwareProvider, thumbprint);
    // A second signer with its own certificate, needed by the tests that switch keys on one engine
    // or verify documents of two signers at once.
    FOtherKey = certstore::AcquireKey(1, certstore::kSoftwareProvider, twin);
    ASSERT_TRUE(FKey && FOtherKey);
  }
  static void TearDownTestSuite() {
    // Releases the keys while the process is still fully running, so that nothing is left for the
    // destruction of static objects at exit.
    FKey.reset();
    FOtherKey.reset();
  }

  // Loads a text and sets its first signature element; the engine is the test's.
  void Load(const std::string& aText) {
    // A failed ASSERT returns from Load alone and not from the test that called it, so later lines
    // of the test still run, with a document or signature that may be missing.
    ASSERT_TRUE(FDoc.LoadXml(aText)) << FDoc.Error();
    FEngine.SetSignature(SelectSingleNode(FDoc, "//ds:Signature", kDSig));
    ASSERT_FALSE(FEngine.Signature().IsNull());
  }
  std::string Signed(const std::string& aText, int aFlags = kNFeFlags) {
    Load(aText);
    // Sign returns the key it signed with, so comparing with FKey tells success from a null
    // result. Afterwards FDoc holds the signed tree and FEngine still points at its signature,
    // which several tests build on.
    EXPECT_EQ(FEngine.Sign(FKey, aFlags), FKey) << FEngine.Error();
    return FDoc.Xml();
  }

  static std::shared_ptr<const certstore::PrivateKey> FKey, FOtherKey;
  XmlDocument FDoc;
  DigitalSignature FEngine;
};

std::shared_ptr<const certstore::PrivateKey> XmlSignatureTest::FKey;
std::shared_ptr<const certstore::PrivateKey> XmlSignatureTest::FOtherKey;

}  // namespace

TEST_F(XmlSignatureTest, SignedInvoiceVerifiesWithXmlsec1AndNotOnceChanged) {
  const std::string signedText = Signed(Invoice());
  std::string output;
  EXPECT_EQ(VerifyWithXmlsec1(signedText, &output), 0) << output << signedText;

  // Exactly one X509Data, with the signer's certificate on one line.
  EXPECT_EQ(Count(signedText, "<X509Data>"), 1u);
  EXPECT_NE(signedText.find("<X509Certificate>" + Base64Der(test::Pki().Issuer.CertPem) +
                            "</X509Certificate>"),
            std::string::npos);
  // The template comes with both values as empty pairs; finding neither shows that signing filled
  // them in.
  EXPECT_EQ(signedText.find("<DigestValue></DigestValue>"), std::string::npos);
  EXPECT_EQ(signedText.find("<SignatureValue></SignatureValue>"), std::string::npos);
  // No indentation and no line break inside the document: one line after the declaration.
  const size_t body = signedText.find("?>\n") + 3;
  // Checks that the text begins with the declaration, so that the offset worked out above really
  // lies just behind "?>" and its line feed.
  ASSERT_EQ(signedText.rfind("<?xml", 0), 0u);
  // The first line feed after the declaration must be the last character of the text, which rules
  // out line breaks in the base64 values as well.
  EXPECT_EQ(signedText.find('\n', body), signedText.size() - 1) << signedText;

  XmlSchema schema;
  ASSERT_TRUE(schema.Load(KELNFE_SOURCE_DIR "/resources/Esquemas/vm40/nfe_v2.00.xsd")) << schema.Error();
  const std::vector<std::string> errors = schema.Validate(signedText);
  // gtest evaluates the streamed part on failure alone, so front() is not reached when the list is
  // empty.
  EXPECT_TRUE(errors.empty()) << errors.front();

  // The engine's own verification agrees.
  XmlDocument again;
  ASSERT_TRUE(again.LoadXml(signedText));
  DigitalSignature verifier;
  verifier.SetSignature(SelectSingleNode(again, "//ds:Signature", kDSig));
  EXPECT_TRUE(verifier.Verify()) << verifier.Error();

  // One character of the signed content changed: both refuse it.
  const std::string tampered = Replaced(signedText, "PRODUTO DE TESTE", "PRODUTO DE TESTF");
  EXPECT_NE(VerifyWithXmlsec1(tampered, &output), 0) << output;
  // Loading replaces the tree, so the verifier must be given the signature element of the new one
  // before it verifies again.
  ASSERT_TRUE(again.LoadXml(tampered));
  verifier.SetSignature(SelectSingleNode(again, "//ds:Signature", kDSig));
  EXPECT_FALSE(verifier.Verify());
  // SignedInfo was not touched, so its signature value still matches; the mismatch has to be found
  // in the digest of the referenced element.
  EXPECT_NE(verifier.Error().find("digest"), std::string::npos) << verifier.Error();
}

// The engine keeps the key it was last given; a second key must not sign with the first
// one's key or certificate.
TEST_F(XmlSignatureTest, EachSignatureCarriesItsOwnKeysCertificate) {
  struct Case {
    std::shared_ptr<const certstore::PrivateKey> Key;
    std::string CertPem;
  };
  // The order is first key, second key, first key again on one engine, so a key or certificate
  // left over is noticed in both directions of the change.
  const Case cases[] = {{FKey, test::Pki().Issuer.CertPem},
                        {FOtherKey, test::Pki().TwinFirst.CertPem},
                        {FKey, test::Pki().Issuer.CertPem}};
  for (const Case& c : cases) {
    Load(Invoice());
    ASSERT_EQ(FEngine.Sign(c.Key, kNFeFlags), c.Key) << FEngine.Error();
    const std::string text = FDoc.Xml();
    EXPECT_NE(text.find(Base64Der(c.CertPem)), std::string::npos);
    std::string output;
    // xmlsec1 takes the public key from the embedded certificate, so a signature made with one key
    // beside the certificate of the other would be refused here.
    EXPECT_EQ(VerifyWithXmlsec1(text, &output), 0) << output;
  }
}

TEST_F(XmlSignatureTest, KeyInformationFollowsTheFlags) {
  // The searched text must match the shipped template letter for letter; if the template's KeyInfo
  // is laid out differently, Replaced reports it.
  const std::string withoutKeyInfo =
      Replaced(Template("#" + kInvoiceId),
               "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo>", "");
  const std::string withKeyName =
      Replaced(Template("#" + kInvoiceId), "<KeyInfo>", "<KeyInfo><KeyName>old</KeyName>");
  // The four counts are what the signed text must hold. Certificates counts only elements with the
  // signer's certificate inside, so with wkiCertificates alone there are two X509Data, the
  // template's empty one and the new one, but one certificate.
  struct Case {
    const char* Name;
    std::string Signature;
    int Flags;
    size_t X509Data, Certificates, KeyValues, KeyNames;
    // The signature value is written whatever the flags are. False means that the KeyInfo left
    // behind offers no usable key: a key name and an empty certificate for wkiNoKeyInfo, and
    // neither a certificate nor a key value for wkiPurge alone.
    bool Verifies;
  };
  const Case cases[] = {
      {"certificates and purge", withKeyName, wkiCertificates | wkiPurge, 1, 1, 0, 0, true},
      // Without purge the template's X509Data stays beside the one written.
      {"certificates", withKeyName, wkiCertificates, 2, 1, 0, 1, true},
      {"key value and purge", withKeyName, wkiKeyValue | wkiPurge, 0, 0, 1, 0, true},
      {"everything", withKeyName, wkiKeyValue | wkiCertificates | wkiPurge, 1, 1, 1, 0, true},
      {"no key information", withKeyName, wkiNoKeyInfo, 1, 0, 0, 1, false},
      {"purge alone", withKeyName, wkiPurge, 0, 0, 0, 0, false},
      {"a KeyInfo is made after SignatureValue", withoutKeyInfo, kNFeFlags, 1, 1, 0, 0, true},
  };
  const std::string certificate = Base64Der(test::Pki().Issuer.CertPem);
  for (const Case& c : cases) {
    const std::string text = Signed(Invoice(c.Signature), c.Flags);
    EXPECT_EQ(Count(text, "<X509Data>"), c.X509Data) << c.Name << "\n" << text;
    EXPECT_EQ(Count(text, "<X509Certificate>" + certificate + "</X509Certificate>"), c.Certificates)
        << c.Name;
    EXPECT_EQ(Count(text, "<KeyValue><RSAKeyValue><Modulus>"), c.KeyValues) << c.Name;
    EXPECT_EQ(Count(text, "<KeyName>old</KeyName>"), c.KeyNames) << c.Name;
    // With "purge alone" both counts are 0 and the position of KeyInfo is not checked. In the
    // other cases it must follow SignatureValue directly, the order the signature schema
    // prescribes.
    if (c.X509Data + c.KeyValues > 0) {
      EXPECT_NE(text.find("</SignatureValue><KeyInfo>"), std::string::npos) << c.Name;
    }
    // Verification runs on the text loaded afresh, so it covers what was written out and not just
    // the tree that was signed.
    XmlDocument again;
    ASSERT_TRUE(again.LoadXml(text));
    DigitalSignature verifier;
    verifier.SetSignature(SelectSingleNode(again, "//ds:Signature", kDSig));
    EXPECT_EQ(verifier.Verify(), c.Verifies) << c.Name << ": " << verifier.Error();
  }
}

// The values of every DigestValue and the SignatureValue, blanks and line breaks left out.
std::vector<std::string> SignatureValues(const std::string& aText) {
  std::vector<std::string> r;
  // The tags are searched without "<" or prefix, so that "<DigestValue>" and "<ds:DigestValue>"
  // both match. Digests come first in document order and the signature value last, so two lists
  // can be compared entry by entry.
  for (const std::string tag : {"DigestValue>", "SignatureValue>"}) {
    for (size_t at = aText.find(tag); at != std::string::npos; at = aText.find(tag, at + 1)) {
      // Goes back to the "<" that opens this tag and looks at the next character: for
      // "</ds:DigestValue>" that is "/", so the hit is skipped. A self-closed "<ds:DigestValue/>"
      // does not match at all and adds no entry.
      if (aText[aText.rfind('<', at) + 1] == '/') continue;  // a closing tag
      const size_t from = at + tag.size();
      std::string value = aText.substr(from, aText.find('<', from) - from);
      // Base64 may be broken into lines by one signer and not by the other; the blanks carry no
      // meaning, so they are removed before the comparison.
      std::erase_if(value, [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
      r.push_back(tag + value);
    }
  }
  return r;
}

// Signatures of the forms the engine signs itself and of forms it leaves to xmlsec: the same
// digests and signature value as xmlsec1 gives for the same template and key (RSA PKCS#1
// v1.5 signatures are deterministic), and each verifies the other's.
TEST_F(XmlSignatureTest, SignsAsXmlsec1Does) {
  const std::string c14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
  const std::string exc = "http://www.w3.org/2001/10/xml-exc-c14n#";
  const std::string dsig = "http://www.w3.org/2000/09/xmldsig#";
  const auto method = [](const std::string& aName, const std::string& aAlgorithm) {
    return "<ds:" + aName + " Algorithm=\"" + aAlgorithm + "\"/>";
  };
  // An empty aTransforms leaves out the Transforms element altogether instead of writing an empty
  // one, which gives the form of a reference without transforms.
  const auto reference = [&](const std::string& aUri, const std::string& aTransforms,
                             const std::string& aDigest = "http://www.w3.org/2000/09/xmldsig#sha1") {
    return "<ds:Reference URI=\"" + aUri + "\">" +
           (aTransforms.empty() ? "" : "<ds:Transforms>" + aTransforms + "</ds:Transforms>") +
           method("DigestMethod", aDigest) + "<ds:DigestValue/></ds:Reference>";
  };
  // Digest, signature value and X509Data are left empty for the signer to fill, so the same text
  // serves as the template for xmlsec1 and for the engine.
  const auto signature = [&](const std::string& aC14n, const std::string& aMethod,
                             const std::string& aReferences) {
    return "<ds:Signature xmlns:ds=\"" + dsig + "\"><ds:SignedInfo>" +
           method("CanonicalizationMethod", aC14n) + method("SignatureMethod", aMethod) +
           aReferences + "</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data/>"
           "</ds:KeyInfo></ds:Signature>";
  };
  // Takes the signature out of the digested content. It is needed where the referenced element
  // contains the signature, since the values written by signing would otherwise change the digest.
  const std::string enveloped = method("Transform", dsig + "enveloped-signature");
  const std::string rsaSha1 = dsig + "rsa-sha1";
  // Chosen for what canonicalisation changes: the comment is dropped unless the algorithm keeps
  // comments, "<empty/>" becomes a pair of tags, and a namespace declaration is placed
  // differently. Inclusive C14N writes xmlns:u on data, exclusive C14N on u:item, where the prefix
  // is used.
  const std::string body =
      "<data Id=\"d1\" xmlns:u=\"urn:unused\"><!-- a comment --><u:item a=\"1\">S\xC3\xA3o &amp; "
      "&lt;x&gt;</u:item><empty/></data>";
  struct Case {
    const char* Name;
    std::string Text;
  };
  // The cases vary the canonical form, the digest and signature methods, the number of references
  // and the place of the signature. In the third, the comment inside SignedInfo is part of the
  // signed bytes because its method ends in "#WithComments". The fourth mixes a SHA-256 and a
  // SHA-1 digest in one signature.
  const Case cases[] = {
      {"C14N 1.0, the reference holding the signature",
       "<doc xmlns=\"urn:doc\" xmlns:z=\"urn:z\"><data Id=\"d1\"><v>1</v>" +
           signature(c14n, rsaSha1, reference("#d1", enveloped + method("Transform", c14n))) +
           "</data></doc>"},
      {"exclusive C14N everywhere, the signature beside",
       "<doc xmlns:z=\"urn:z\">" + body +
           signature(exc, rsaSha1, reference("#d1", method("Transform", exc))) + "</doc>"},
      {"the whole document, comments in SignedInfo kept",
       "<doc xmlns:z=\"urn:z\">" + body +
           Replaced(signature(c14n + "#WithComments", rsaSha1, reference("", enveloped)),
                    "<ds:SignatureMethod", "<!--in SignedInfo--><ds:SignatureMethod") +
           "</doc>"},
      {"SHA-256 and two references",
       "<doc><data Id=\"d1\">one</data><data Id=\"d2\">two</data>" +
           signature(c14n, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
                     reference("#d1", "", "http://www.w3.org/2001/04/xmlenc#sha256") +
                         reference("#d2", method("Transform", exc))) +
           "</doc>"},
      {"a reference without transforms, and the whole document",
       "<doc><data Id=\"d1\">x</data><data Id=\"d2\">y</data>" +
           signature(c14n, rsaSha1, reference("#d1", "") + reference("", enveloped)) + "</doc>"},
      {"xml:lang above SignedInfo (xmlsec canonicalises it)",
       "<doc xml:lang=\"pt\">" + body +
           signature(c14n, rsaSha1, reference("#d1", enveloped)) + "</doc>"},
      {"a reference with an XPath filter (xmlsec processes it)",
       "<doc>" + body +
           signature(c14n, rsaSha1,
                     reference("#d1", "") +
                         reference("", "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
                                       "<ds:XPath>not(ancestor-or-self::ds:Signature)</ds:XPath></ds:Transform>")) +
           "</doc>"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    // What a loaded document serialises to is the template both sign.
    Load(c.Text);
    // Loading may drop blank text and change how empty elements are written, so xmlsec1 gets the
    // text after one round trip. Both signers then digest the same content.
    const std::string input = FDoc.Xml();
    dir.Write("in.xml", input);
    std::string output;
    // Id is registered for data twice, without a namespace and in "urn:doc", since the first case
    // puts its elements in that default namespace. The certificate after the comma goes along with
    // the key, so that xmlsec1 can fill in X509Data.
    ASSERT_EQ(RunProgram({"xmlsec1", "--sign", "--privkey-pem",
                          test::Pki().Issuer.KeyFile + "," + test::Pki().Issuer.CertFile,
                          "--id-attr:Id", "data", "--id-attr:Id", "urn:doc:data", "--output",
                          dir.File("theirs.xml"), dir.File("in.xml")},
                         &output),
              0)
        << c.Name << ": " << output;
    const std::string theirs = ReadAll(dir.File("theirs.xml"));
    const std::string ours = Signed(input);
    // One digest and one signature value are the least a signed document holds. Without this check
    // two empty lists would count as equal.
    EXPECT_GE(SignatureValues(ours).size(), 2u) << c.Name;
    EXPECT_EQ(SignatureValues(ours), SignatureValues(theirs)) << c.Name << "\n" << ours << "\n" << theirs;
    dir.Write("ours.xml", ours);
    EXPECT_EQ(RunProgram({"xmlsec1", "--verify", "--trusted-pem", test::Pki().Root.CertFile,
                          "--id-attr:Id", "data", "--id-attr:Id", "urn:doc:data", dir.File("ours.xml")},
                         &output),
              0)
        << c.Name << ": " << output;
    // The other direction: the engine verifies what xmlsec1 wrote, using the certificate found in
    // that text.
    Load(theirs);
    EXPECT_TRUE(FEngine.Verify()) << c.Name << ": " << FEngine.Error();
  }
}

// A prefixed signature in a document whose root declares the prefix.
TEST_F(XmlSignatureTest, PrefixedSignatureElements) {
  // The template has no KeyInfo, so the engine must create one with the same prefix as its
  // neighbours. The reference needs no enveloped transform, because the signature stands beside
  // data and not inside it.
  const std::string text =
      "<doc xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><data Id=\"d1\">x</data>"
      "<ds:Signature><ds:SignedInfo><ds:CanonicalizationMethod "
      "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><ds:SignatureMethod "
      "Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/><ds:Reference URI=\"#d1\">"
      "<ds:DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><ds:DigestValue/>"
      "</ds:Reference></ds:SignedInfo><ds:SignatureValue/></ds:Signature></doc>";
  const std::string signedText = Signed(text);
  EXPECT_NE(signedText.find("</ds:SignatureValue><ds:KeyInfo><ds:X509Data><ds:X509Certificate>"),
            std::string::npos)
      << signedText;
  XmlDocument again;
  ASSERT_TRUE(again.LoadXml(signedText));
  DigitalSignature verifier;
  verifier.SetSignature(SelectSingleNode(again, "//ds:Signature", kDSig));
  EXPECT_TRUE(verifier.Verify()) << verifier.Error();
}

// xmlsec1 signs the invoice as the component has it, without indentation (blank text
// between elements is dropped when a document loads, so signed indentation would not survive).
TEST_F(XmlSignatureTest, VerifiesASignatureMadeByXmlsec1AndRefusesTamperedOnes) {
  test::TempDir dir;
  Load(Invoice());
  dir.Write("template.xml", FDoc.Xml());
  std::string output;
  ASSERT_EQ(RunProgram({"xmlsec1", "--sign", "--privkey-pem",
                 test::Pki().Issuer.KeyFile + "," + test::Pki().Issuer.CertFile, "--id-attr:Id",
                 "http://www.portalfiscal.inf.br/nfe:infNFe", "--output", dir.File("signed.xml"),
                 dir.File("template.xml")},
                &output),
            0)
      << output;
  const std::string signedText = ReadAll(dir.File("signed.xml"));
  ASSERT_NE(signedText.find("<X509Certificate>"), std::string::npos) << signedText;

  // 16 is the length of "<SignatureValue>". Eight characters of the value are enough to place the
  // change made below.
  const std::string value =
      signedText.substr(signedText.find("<SignatureValue>") + 16, 8);
  struct Case {
    const char* Name;
    std::string Text;
    bool Valid;
    const char* Reason;
  };
  // Each change breaks one thing: the content, the signature value or the reference. The new first
  // character is "B" if the old one was "A" and "A" otherwise, so it surely differs and is still a
  // base64 character; the failure then comes from the signature check and not from decoding.
  const Case cases[] = {
      {"as made", signedText, true, ""},
      {"content changed", Replaced(signedText, "<vNF>100.00</vNF>", "<vNF>900.00</vNF>"), false,
       "digest"},
      {"signature value changed",
       Replaced(signedText, "<SignatureValue>" + value,
                "<SignatureValue>" + std::string(value[0] == 'A' ? "B" : "A") + value.substr(1)),
       false, "signature value"},
      {"reference moved to another element",
       Replaced(signedText, "URI=\"#" + kInvoiceId + "\"", "URI=\"#NFeOutra\""), false,
       "verified"},
  };
  for (const Case& c : cases) {
    Load(c.Text);
    EXPECT_EQ(FEngine.Verify(), c.Valid) << c.Name << ": " << FEngine.Error();
    // For the valid case the reason is an empty string, which find locates at position 0 in
    // whatever text there is, so only the failing cases are really tested here.
    EXPECT_NE(FEngine.Error().find(c.Reason), std::string::npos) << c.Name << ": " << FEngine.Error();
    // Verification leaves the document as it was.
    XmlDocument loaded;
    ASSERT_TRUE(loaded.LoadXml(c.Text));
    // Compares with a second load of the same text and not with c.Text itself, since loading alone
    // may already change how the text is written.
    EXPECT_EQ(FDoc.Xml(), loaded.Xml()) << c.Name;
  }
}

// A failure of any step leaves the document as it was, with the reason in the exception:
// also when xmlsec already wrote the digest of an earlier reference.
TEST_F(XmlSignatureTest, FailedSigningLeavesTheDocumentUnchanged) {
  test::TempDir dir;
  dir.Write("outside.xml", "<outside>never read</outside>");
  const std::string tmpl = Template("#" + kInvoiceId);
  // Ends with "</SignedInfo>" because it replaces that closing tag, which puts the extra reference
  // last. The first reference resolves, so its digest may already be in the tree when the second
  // one fails.
  const std::string secondReference =
      "<Reference URI=\"#NFeNada\"><DigestMethod "
      "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue/></Reference></SignedInfo>";
  struct Case {
    const char* Name;
    std::string Signature;
    const char* Reason;
  };
  // Every entry must still be well-formed XML so that the failure comes from Sign and not from
  // LoadXml; this is why the last one renames both the opening and the closing tag of SignedInfo.
  const Case cases[] = {
      {"reference naming no element", Template("#NFeNada"), "NFeNada"},
      {"second reference naming no element", Replaced(tmpl, "</SignedInfo>", secondReference),
       "NFeNada"},
      {"unknown signature method",
       Replaced(tmpl, "xmldsig#rsa-sha1", "xmldsig#rsa-unknown"), "rsa-unknown"},
      {"unknown transform",
       Replaced(tmpl, "xmldsig#enveloped-signature", "xmldsig#no-such-transform"),
       "no-such-transform"},
      {"unknown digest method", Replaced(tmpl, "xmldsig#sha1", "xmldsig#sha0"), "sha0"},
      {"file reference", Template("file://" + dir.File("outside.xml")), "outside.xml"},
      {"network reference", Template("http://127.0.0.1:9/outside.xml"), "127.0.0.1"},
      {"no SignedInfo", Replaced(Replaced(tmpl, "<SignedInfo>", "<SignedInfx>"), "</SignedInfo>", "</SignedInfx>"), "signature could not"},
  };
  for (const Case& c : cases) {
    // With placeholder values and a KeyInfo to purge, so that every kind of edit is undone.
    const std::string text = Invoice(
        Replaced(Replaced(c.Signature, "<DigestValue></DigestValue>", "<DigestValue>AAAA</DigestValue>"),
                 "<X509Certificate></X509Certificate>", "<X509Certificate>old</X509Certificate>"));
    Load(text);
    // Taken after loading, so the comparison at the end shows changes made by signing and not
    // those made by parsing.
    const std::string before = FDoc.Xml();
    try {
      FEngine.Sign(FKey, kNFeFlags);
      // Reached when Sign returns instead of throwing, whatever it returns; these failures have to
      // arrive as exceptions.
      ADD_FAILURE() << c.Name << ": signed";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(c.Reason), std::string::npos) << c.Name << ": " << e.Message();
      // The reason is kept in the engine as well, so a caller that has caught the exception
      // elsewhere can still read it.
      EXPECT_EQ(FEngine.Error(), e.Message());
    }
    EXPECT_EQ(FDoc.Xml(), before) << c.Name;
  }
}

TEST_F(XmlSignatureTest, SigningWithoutSignatureKeyOrCertificate) {
  Load(Invoice());
  const std::string before = FDoc.Xml();
  // No key: nothing signed.
  EXPECT_EQ(FEngine.Sign(nullptr, kNFeFlags), nullptr);
  // A key with no certificate of its own and no store to find one in, when the flags ask for
  // certificates.
  const auto bare = std::make_shared<certstore::PrivateKey>(
      std::shared_ptr<void>(FKey, FKey->Handle()), "bare", certstore::Certificate());
  // The key named "bare" holds FKey's handle through an aliasing shared_ptr: it points at the
  // handle but shares ownership with FKey, so the handle stays valid and is not released a second
  // time.
  EXPECT_THROW(FEngine.Sign(bare, kNFeFlags), Exception);
  EXPECT_EQ(FDoc.Xml(), before);
  // ... which the store then provides, by the key's public key.
  certstore::Store store;
  store.Open(certstore::slMemory, "MY", certstore::omReadWrite);
  // Only the certificate is added, without its private key, so the store can help solely by
  // matching the public key.
  store.AddPem(test::Pki().Issuer.CertPem);
  FEngine.SetStore(&store);
  ASSERT_EQ(FEngine.Sign(bare, kNFeFlags), bare) << FEngine.Error();
  EXPECT_NE(FDoc.Xml().find(Base64Der(test::Pki().Issuer.CertPem)), std::string::npos);
  // The store is local to this test while FEngine lives in the fixture and is destroyed later, so
  // the pointer is taken back here.
  FEngine.SetStore(nullptr);
  // No signature element set.
  FEngine.SetSignature(XmlNode());
  EXPECT_THROW(FEngine.Sign(FKey, kNFeFlags), Exception);
  // An element that is not a signature is not taken.
  FEngine.SetSignature(FDoc.DocumentElement());
  EXPECT_TRUE(FEngine.Signature().IsNull());
}

TEST_F(XmlSignatureTest, VerificationErrorsAreReasonsNotCrashes) {
  const std::string signedText = Signed(Invoice());
  const size_t from = signedText.find("<KeyInfo>");
  // 10 is the length of "</KeyInfo>", so from and to enclose the whole element and each case can
  // put another one in its place.
  const size_t to = signedText.find("</KeyInfo>") + 10;
  struct Case {
    const char* Name;
    std::string Text;
    const char* Reason;
  };
  // KeyInfo lies outside both SignedInfo and the referenced element, so replacing it leaves the
  // digest and signature value right, and the reason must concern the key. With the other
  // certificate the digest still matches, and the check of the signature value fails. In the last
  // case the first "#" + kInvoiceId is the reference's URI, as the Id attribute has no "#".
  const Case cases[] = {
      {"no KeyInfo", signedText.substr(0, from) + signedText.substr(to), "KeyInfo"},
      {"KeyInfo with a key name alone",
       signedText.substr(0, from) + "<KeyInfo><KeyName>x</KeyName></KeyInfo>" + signedText.substr(to),
       "neither"},
      {"empty certificate",
       signedText.substr(0, from) + "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo>" +
           signedText.substr(to),
       "certificate"},
      {"certificate that is no certificate",
       signedText.substr(0, from) + "<KeyInfo><X509Data><X509Certificate>AAAA</X509Certificate></X509Data></KeyInfo>" +
           signedText.substr(to),
       "certificate"},
      {"another key's certificate",
       signedText.substr(0, from) + "<KeyInfo><X509Data><X509Certificate>" +
           Base64Der(test::Pki().TwinFirst.CertPem) + "</X509Certificate></X509Data></KeyInfo>" +
           signedText.substr(to),
       "signature value"},
      {"reference naming no element", Replaced(signedText, "#" + kInvoiceId, "#NFeNada"), "NFeNada"},
  };
  for (const Case& c : cases) {
    Load(c.Text);
    EXPECT_FALSE(FEngine.Verify()) << c.Name;
    EXPECT_NE(FEngine.Error().find(c.Reason), std::string::npos) << c.Name << ": " << FEngine.Error();
  }
  // With no signature set, Verify returns false and gives a reason, whereas Sign throws in the
  // same situation.
  FEngine.SetSignature(XmlNode());
  EXPECT_FALSE(FEngine.Verify());
  EXPECT_FALSE(FEngine.Error().empty());
}

// A signature whose reference names a local file, made by xmlsec1 (which may read it): the
// file's digest is right, yet the engine refuses the reference instead of reading the file.
TEST_F(XmlSignatureTest, VerificationFetchesNoOutsideReference) {
  test::TempDir dir;
  dir.Write("outside.xml", "<outside/>");
  dir.Write("template.xml",
            "<doc>" + Replaced(Template("file://" + dir.File("outside.xml")),
                               "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>",
                               "") +
                "</doc>");
  std::string output;
  // No Id has to be registered here, as the reference names a file and not an element. The
  // enveloped transform was removed from the template because that file does not contain the
  // signature.
  ASSERT_EQ(RunProgram({"xmlsec1", "--sign", "--privkey-pem",
                 test::Pki().Issuer.KeyFile + "," + test::Pki().Issuer.CertFile, "--output",
                 dir.File("signed.xml"), dir.File("template.xml")},
                &output),
            0)
      << output;
  // Shows that digest, signature value and certificate are all in order, so the engine's refusal
  // below can only be due to where the reference points.
  ASSERT_EQ(RunProgram({"xmlsec1", "--verify", "--trusted-pem", test::Pki().Root.CertFile,
                 dir.File("signed.xml")},
                &output),
            0)
      << output;
  Load(ReadAll(dir.File("signed.xml")));
  EXPECT_FALSE(FEngine.Verify());
  EXPECT_NE(FEngine.Error().find("outside.xml"), std::string::npos) << FEngine.Error();
}

// A key on a smart card (softhsm2 through PKCS#11) signs through the same path.
TEST_F(XmlSignatureTest, TokenKeySigns) {
  const test::SoftToken& token = test::Token();
  {
    // The block makes the store, engine and key end before ResetProcessState is called after it.
    // The test uses an engine of its own for the same reason: FEngine would outlive the block and
    // hold on to the key.
    certstore::Store store;
    store.Open(certstore::slSmartCard, "MY", certstore::omMaximumAllowed);
    certstore::PrivateKeyInfo info;
    for (const certstore::Certificate& c : store.Certificates())
      if (c.Thumbprint() == test::Pki().Issuer.Thumbprint) info = c.PrivateKey();
    // info stays empty when no certificate in the store has the expected thumbprint, so this stops
    // the test before names that were never filled in are used.
    ASSERT_FALSE(info.ContainerName.empty());
    // The PIN is set before the key is created and used, so that signing needs no question to a
    // user; 0 means success.
    ASSERT_EQ(certstore::SetSignaturePin(info.ProviderName, info.ContainerName, token.UserPin), 0u);
    DigitalSignature engine;
    const auto key = engine.CreateKeyFromCSP(1, info.ProviderName, info.ContainerName);
    ASSERT_TRUE(key);
    ASSERT_TRUE(FDoc.LoadXml(Invoice()));
    engine.SetSignature(SelectSingleNode(FDoc, "//ds:Signature", kDSig));
    ASSERT_EQ(engine.Sign(key, kNFeFlags), key) << engine.Error();
    const std::string text = FDoc.Xml();
    EXPECT_NE(text.find(Base64Der(test::Pki().Issuer.CertPem)), std::string::npos);
    std::string output;
    EXPECT_EQ(VerifyWithXmlsec1(text, &output), 0) << output;
    // A container that names no existing token gives a null key, not an exception.
    EXPECT_EQ(engine.CreateKeyFromCSP(1, info.ProviderName, "pkcs11:token=NADA;id=%09;type=private"),
              nullptr);
  }
  // The token's sessions end before the process does.
  certstore::ResetProcessState();
}

// Engines on several threads, each verifying documents of two signers (the signers' keys are
// shared by the process) and refusing a tampered one.
TEST_F(XmlSignatureTest, EnginesOnSeveralThreads) {
  const std::string first = Signed(Invoice());
  Load(Invoice());
  ASSERT_EQ(FEngine.Sign(FOtherKey, kNFeFlags), FOtherKey);
  const std::string second = FDoc.Xml();
  const std::string tampered = Replaced(first, "CLIENTE TESTE SA", "CLIENTE TESTE SB");
  std::atomic<int> right{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // 4 threads, 10 rounds and 3 texts make 4 * 10 * 3 = 120 verifications. The texts are shared
      // but only read, while document and engine are created anew for each verification.
      for (int i = 0; i < 10; ++i) {
        for (const std::string* text : {&first, &second, &tampered}) {
          XmlDocument doc;
          DigitalSignature engine;
          // A text that does not load counts as neither right nor wrong, so it is noticed because
          // right stays below 120.
          if (!doc.LoadXml(*text)) continue;
          engine.SetSignature(SelectSingleNode(doc, "//ds:Signature", kDSig));
          (engine.Verify() == (text != &tampered) ? right : wrong)++;
        }
      }
    });
  // The threads use locals of this function by reference, so they must have ended before the
  // counters are compared and the locals go away.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(right, 120);
  EXPECT_EQ(wrong, 0);
}

// The invoice as one line without a declaration, as the component hands notes to the signer.
std::string PlainInvoice(const std::string& aSignature = {}) {
  const std::string text = Invoice(aSignature);
  // Cuts everything before "<NFe", the declaration included, and removes blank text between tags,
  // so ">\n  <" becomes "><". Blanks inside a text with other characters stay.
  return std::regex_replace(text.substr(text.find("<NFe")), std::regex(">\\s+<"), "><");
}

// Signed as text (nullopt when the engine declines the text form), and whether the key was
// asked for.
std::optional<std::string> SignedAsText(DigitalSignature& aEngine, const std::string& aText,
                                        const std::shared_ptr<const certstore::PrivateKey>& aKey,
                                        bool* aAsked = nullptr) {
  bool asked = false;
  // SignText gets a function instead of the key, so that it can decide whether it takes the text
  // before a key is needed. The comma expression notes the call and then returns aKey.
  std::optional<std::string> r = aEngine.SignText(aText, [&] { return asked = true, aKey; }, kNFeFlags);
  if (aAsked) *aAsked = asked;
  return r;
}

// Texts in the plain form: signed as text, they give the bytes the tree's round trip gives.
TEST_F(XmlSignatureTest, PlainTextSignsToTheTreesBytes) {
  const std::string dsig = "http://www.w3.org/2000/09/xmldsig#";
  const std::string base = PlainInvoice();
  // Several cases replace tmpl inside base, which works only while the shipped template has no
  // blanks between or after its tags; PlainInvoice would remove them and Replaced would then
  // report a miss.
  const std::string tmpl = Template("#" + kInvoiceId);
  // The cases test that the digest is made over the canonical form while the text keeps its own.
  // Canonical XML orders attributes by name, so Id comes before versao in the digested bytes even
  // where the text has them the other way round. In the last case the offset is found in base but
  // used after the signature was removed; that is right because the signature follows infNFe.
  struct Case {
    const char* Name;
    std::string Text;
  } cases[] = {
      {"the invoice", base},
      {"references and a tab, a line feed and quotes in text",
       Replaced(base, "CLIENTE TESTE SA", "CLIENTE &amp; FILHOS &lt;SA&gt;\t\"A\"\n'B'")},
      {"references in a value, attributes out of order",
       Replaced(base, "<infNFe Id=\"" + kInvoiceId + "\" versao=\"2.00\">",
                "<infNFe versao=\"2.00\" Id=\"" + kInvoiceId + "\" obs=\"a&quot;b&gt;c&amp;d&lt;'\">")},
      {"UTF-8 in text and in a value",
       Replaced(Replaced(base, "CLIENTE TESTE SA", "S\xC3\xA3o Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"),
                "versao=\"2.00\"", "versao=\"2.00\" x=\"\xC3\xA9\"")},
      {"a redundant declaration on the element and another namespace below it",
       Replaced(Replaced(base, "<infNFe Id=", "<infNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" Id="),
                "<natOp>", "<natOp xmlns=\"http://example.com/other\">")},
      {"below the note's element: declarations that repeat or change the namespace in scope, "
       "attributes out of order, references in ordered values",
       Replaced(base, "<natOp>VENDA DE MERCADORIA</natOp>",
                "<natOp xmlns=\"http://example.com/other\"><a xmlns=\"http://example.com/other\">x</a>"
                "<b xmlns=\"http://www.portalfiscal.inf.br/nfe\" z=\"1\" y=\"2\">y</b>"
                "<c p=\"a&amp;b\" q=\"c&gt;d\">z</c><d k=\"1\" m=\"2\"></d></natOp>")},
      {"a self-closed element and empty pairs in the note, before and after the signature",
       Replaced(Replaced(base, "<natOp>VENDA DE MERCADORIA</natOp>",
                         "<natOp>VENDA</natOp><obsCont/><cEAN></cEAN><x a=\"1\"></x>"),
                "</NFe>", "<y></y></NFe>")},
      {"values written as self-closed tags, no KeyInfo",
       Replaced(base, tmpl,
                Replaced(Replaced(Replaced(tmpl, "<DigestValue></DigestValue>", "<DigestValue/>"),
                                  "<SignatureValue></SignatureValue>", "<SignatureValue/>"),
                         "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo>", ""))},
      {"an old key information and old values replaced",
       Replaced(base, tmpl,
                Replaced(Replaced(Replaced(tmpl, "<DigestValue></DigestValue>", "<DigestValue>AAAA</DigestValue>"),
                                  "<SignatureValue></SignatureValue>", "<SignatureValue>BBBB</SignatureValue>"),
                         "<X509Data>", "<KeyName>old</KeyName><X509Data>"))},
      {"a signature with an Id, no transforms, SHA-256 methods",
       Replaced(base, tmpl,
                "<Signature xmlns=\"" + dsig + "\" Id=\"s1\"><SignedInfo><CanonicalizationMethod "
                "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><SignatureMethod "
                "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/><Reference URI=\"#" +
                    kInvoiceId + "\"><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
                "<DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo/></Signature>")},
      {"the signature before the note, trailing blanks after the root",
       Replaced(base, tmpl, "").replace(base.find("<infNFe"), 0, tmpl) + "\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    DigitalSignature engine;
    bool asked = false;
    const std::optional<std::string> text = SignedAsText(engine, c.Text, FKey, &asked);
    // ASSERT, because the optional is dereferenced below and that is undefined for an empty one.
    ASSERT_TRUE(text.has_value()) << c.Text;
    EXPECT_TRUE(asked);
    // Signs the same text through the tree with the fixture's engine. RSA PKCS#1 v1.5 gives the
    // same signature for the same input, so whole texts can be compared byte by byte.
    EXPECT_EQ(*text, Signed(c.Text));
  }
  // And an independent verifier agrees.
  DigitalSignature engine;
  // Uses the case with escaped characters, a tab and a line feed, where a wrong canonical form
  // would give a digest that xmlsec1 does not accept.
  const std::optional<std::string> text = SignedAsText(engine, cases[1].Text, FKey);
  ASSERT_TRUE(text.has_value());
  std::string output;
  EXPECT_EQ(VerifyWithXmlsec1(*text, &output), 0) << output << *text;
}

// Texts outside the plain form or with a template in another form are left to the tree,
// without asking for the key; the tree still signs or refuses them as before.
TEST_F(XmlSignatureTest, OtherTextsAreLeftToTheTree) {
  const std::string base = PlainInvoice();
  const std::string tmpl = Template("#" + kInvoiceId);
  struct Case {
    const char* Name;
    std::string Text;
    // What the tree does with a text the other path declined. False covers both a text that does
    // not load and one that loads but cannot be signed, such as a reference to an element that
    // does not exist.
    bool TreeSigns;
  } cases[] = {
      {"a declaration", "<?xml version=\"1.0\"?>" + base, true},
      {"indentation", Invoice().substr(Invoice().find("<NFe")), true},
      {"a comment", Replaced(base, "<ide>", "<ide><!-- c -->"), true},
      {"CDATA", Replaced(base, "CLIENTE TESTE SA", "<![CDATA[CLIENTE]]>"), true},
      {"a character reference", Replaced(base, "CLIENTE TESTE SA", "CLIENTE &#233;"), true},
      {"&quot; in text", Replaced(base, "CLIENTE TESTE SA", "CLIENTE &quot;SA&quot;"), true},
      {"a raw > in text", Replaced(base, "CLIENTE TESTE SA", "CLIENTE > SA"), true},
      {"an empty pair in the signature", Replaced(base, "REC-xml-c14n-20010315\"/><SignatureMethod", "REC-xml-c14n-20010315\"></CanonicalizationMethod><SignatureMethod"), true},
      {"single quotes", Replaced(base, "versao=\"2.00\"", "versao='2.00'"), true},
      {"two blanks in a tag", Replaced(base, " versao=", "  versao="), true},
      {"a carriage return", Replaced(base, "CLIENTE TESTE SA", "CLIENTE\r\nSA"), true},
      {"a tab in a value", Replaced(base, "versao=\"2.00\"", "versao=\"2.00\" x=\"a\tb\""), true},
      {"a prefix", Replaced(Replaced(base, "<ide>", "<p:ide xmlns:p=\"http://example.com/p\">"), "</ide>", "</p:ide>"), true},
      {"a declaration after an attribute", Replaced(base, "versao=\"2.00\"", "versao=\"2.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\""), true},
      {"two signatures", Replaced(base, "</NFe>", tmpl + "</NFe>"), true},
      {"an exclusive canonical form", Replaced(base, "REC-xml-c14n-20010315\"/><SignatureMethod", "REC-xml-c14n-20010315#WithComments\"/><SignatureMethod"), true},
      {"a reference to no element", Replaced(base, "URI=\"#", "URI=\"#X"), false},
      {"the whole document referenced", Replaced(base, "URI=\"#" + kInvoiceId + "\"", "URI=\"\""), true},
      {"invalid UTF-8", Replaced(base, "CLIENTE TESTE SA", "CLIENTE \xC3("), false},
      {"a control character", Replaced(base, "CLIENTE TESTE SA", "CLIENTE \x01"), false},
      {"mismatched tags", Replaced(base, "</natOp>", "</natop>"), false},
      {"a duplicate attribute", Replaced(base, "versao=\"2.00\"", "versao=\"2.00\" versao=\"2.00\""), false},
      {"an unknown entity", Replaced(base, "CLIENTE TESTE SA", "CLIENTE &nbsp;"), false},
      {"unclosed", base.substr(0, base.size() - 7), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    DigitalSignature engine;
    // Starts as true so that the false expected below must have been written by SignedAsText and
    // is not just the initial value.
    bool asked = true;
    EXPECT_FALSE(SignedAsText(engine, c.Text, FKey, &asked).has_value());
    EXPECT_FALSE(asked);
    XmlDocument doc;
    // A text that does not parse counts as not signed, so the table must say false for it, and
    // there is no signature to go on with.
    if (!doc.LoadXml(c.Text)) {
      EXPECT_FALSE(c.TreeSigns) << doc.Error();
      continue;
    }
    engine.SetSignature(SelectSingleNode(doc, "//ds:Signature", kDSig));
    bool signedByTree = false;
    // Sign reports failure by throwing; the empty handler leaves signedByTree false, which is then
    // compared with the table.
    try {
      signedByTree = engine.Sign(FKey, kNFeFlags) != nullptr;
    } catch (const Exception&) {
    }
    EXPECT_EQ(signedByTree, c.TreeSigns);
  }
}

// libxml2 and xmlsec print their errors to standard error unless told otherwise. Signing and
// verifying against a reference to a missing element makes both paths fail, and the captured text
// must still be empty.
TEST_F(XmlSignatureTest, ErrorsNeverReachTheTerminal) {
  StderrCapture capture;
  Load(Invoice(Template("#NFeNada")));
  EXPECT_THROW(FEngine.Sign(FKey, kNFeFlags), Exception);
  EXPECT_FALSE(FEngine.Verify());
  EXPECT_EQ(capture.Text(), "");
}

}  // namespace kel::xml
