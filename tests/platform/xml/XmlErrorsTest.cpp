// libxml2's messages reach the caller's error text only, never the host's standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "kelNFELib.hpp"
#include "platform/xml/XPath.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlSchema.h"
#include "platform/xml/XmlSignature.h"
#include "support/TempDir.h"

namespace kel::xml {

namespace {

// Runs aWork with file descriptor 2 pointed at a file, and returns what was written there.
std::string StandardErrorOf(const std::function<void()>& aWork) {
  // Redirects the descriptor rather than the stderr stream, so direct writes and those of other
  // threads are caught too.
  test::TempDir dir;
  const std::string name = dir.File("stderr.txt");
  const int file = ::open(name.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
  EXPECT_GE(file, 0);
  // Text buffered earlier must go out to the real standard error first, or it would be counted as
  // output of aWork.
  std::fflush(stderr);
  const int saved = ::dup(2);
  ::dup2(file, 2);
  // An ASSERT that fails inside aWork returns from that function only, so the descriptor is still
  // restored below.
  aWork();
  // Must come before descriptor 2 is restored, or buffered output would miss the file and the
  // result would look empty.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(file);
  return dir.Read("stderr.txt");
}

// Declared Shift_JIS, bytes that are not: the decoder fails outside the parser's context.
const std::string kBadEncoding =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x82\xff\x80</a>";

// A signed element that declares a relative namespace URI, which C14N 1.0 refuses.
const std::string kRelativeNamespace =
    "<a xmlns:r=\"relativo\" Id=\"x\"><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/><Reference URI=\"#x\">"
    "<Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
    "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
    "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue>AAAA</DigestValue>"
    "</Reference></SignedInfo><SignatureValue>AAAA</SignatureValue><KeyInfo><KeyValue><RSAKeyValue><Modulus>"
    "280Y1Pi3xC1sVSqCYUEg4SwnUNfscR/15mFZE82KGOLzDLfj9M2OdQwWWrG3Rr0EYqKKC5q6FFCxB5MLS/YAjJvBUeN9NvJex8iTwsh0"
    "tYV9PVQMrZrvNgk1yUQMX0bNLAWVzIYSOuKYjrcS0QViIrlhwWX8dJCoa8IgFMg9aqk=</Modulus><Exponent>AQAB</Exponent>"
    "</RSAKeyValue></KeyValue></KeyInfo></Signature></a>";

}  // namespace

// Each case makes libxml2 fail by a different route and checks two things: the failure is reported
// through the wrapper's own result, and nothing was written to descriptor 2.
TEST(XmlErrors, NothingReachesStandardError) {
  test::TempDir dir;
  dir.Write("bad.xsd", "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\xff\xff</xs:schema>");
  // This schema is well formed itself, so its load can fail only through the included bad.xsd.
  dir.Write("main.xsd",
            "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:include schemaLocation=\"bad.xsd\"/>"
            "<xs:element name=\"a\" type=\"xs:string\"/></xs:schema>");
  dir.Write("ok.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"a\" type=\"xs:string\"/></xs:schema>");

  struct Case {
    const char* what;
    std::function<void()> work;
  };
  // The lambdas run in the loop at the end, inside StandardErrorOf; dir is captured by reference
  // and outlives them.
  const Case cases[] = {
      {"document with a wrong declared encoding",
       [&] {
         XmlDocument doc;
         EXPECT_FALSE(doc.LoadXml(kBadEncoding));
         // Silence alone is not enough: the message and a line number have to reach the caller.
         EXPECT_FALSE(doc.Error().empty());
         EXPECT_GE(doc.ErrorLine(), 1);
       }},
      {"validation of such a document",
       [&] {
         XmlSchema schema;
         ASSERT_TRUE(schema.Load(dir.File("ok.xsd"))) << schema.Error();
         // The schema loaded, so the single entry stands for the document that could not be
         // decoded.
         EXPECT_EQ(schema.Validate(kBadEncoding).size(), 1u);
       }},
      {"schema that includes such a document",
       [&] {
         XmlSchema schema;
         EXPECT_FALSE(schema.Load(dir.File("main.xsd")));
         EXPECT_FALSE(schema.Error().empty());
       }},
      {"malformed document", [&] { EXPECT_FALSE(XmlDocument().LoadXml("<a><b></a>")); }},
      {"invalid XPath",
       [&] {
         XmlDocument doc;
         ASSERT_TRUE(doc.LoadXml("<a/>"));
         // The predicate is never closed, so the expression itself is at fault and not the
         // document.
         EXPECT_THROW(SelectNodes(doc, "//a[", ""), Exception);
       }},
      {"signature over content that cannot be canonicalised (a relative namespace URI)",
       [&] {
         XmlDocument doc;
         ASSERT_TRUE(doc.LoadXml(kRelativeNamespace));
         DigitalSignature verifier;
         // The document uses a default namespace, which an XPath name can match only through a
         // prefix, hence the ds binding.
         verifier.SetSignature(
             SelectSingleNode(doc, "//ds:Signature", "xmlns:ds='http://www.w3.org/2000/09/xmldsig#'"));
         EXPECT_FALSE(verifier.Verify());
         // The placeholder digest AAAA would fail verification anyway, so only this text shows
         // that canonicalisation was what stopped it.
         EXPECT_NE(verifier.Error().find("Relative namespace"), std::string::npos) << verifier.Error();
       }},
      {"on a thread of its own",
       [&] {
         // libxml2 keeps its error handlers per thread, so handlers set on the main thread would
         // not cover this one. The join keeps the thread's work within the redirected period.
         std::thread t([] { EXPECT_FALSE(XmlDocument().LoadXml(kBadEncoding)); });
         t.join();
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(StandardErrorOf(c.work), "") << c.what;
}

}  // namespace kel::xml
