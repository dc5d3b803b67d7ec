/*
 * Runs XPath queries on a parsed invoice and on a small document built in place, and checks which
 * nodes come back, in what order, and which faults raise kel::Exception. A query starts at a
 * document or a node and takes a string of xmlns items that binds the prefixes used in the
 * expression. The last test holds DescendantElements, a walk by namespace and name, to the results
 * of the equivalent expression.
 */
#include "platform/xml/XPath.h"

#include <gtest/gtest.h>

#include "kelNFELib.hpp"

namespace kel::xml {

namespace {

const std::string kFixture = KELNFE_SOURCE_DIR "/tests/support/fixtures/nfe_minimal_valid.xml";
const std::string kDsig = "xmlns:na='http://www.w3.org/2000/09/xmldsig#'";
// Items may be parted by blanks or tabs, use either quote, and have blanks at both ends.
const std::string kBoth =
    "  xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\"\txmlns:ds='http://www.w3.org/2000/09/xmldsig#' ";

class XPathTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test works on an empty
  // document.
  void SetUp() override { ASSERT_TRUE(FDoc.LoadFile(kFixture)) << FDoc.Error(); }
  XmlDocument FDoc;
};

}  // namespace

TEST_F(XPathTest, BoundPrefixFindsTheSignature) {
  const XmlNode signature = SelectSingleNode(FDoc, ".//na:Signature", kDsig);
  ASSERT_FALSE(signature.IsNull());
  EXPECT_EQ(signature.NodeName(), "Signature");
  EXPECT_EQ(signature.ChildCount(), 3);
  // Names without prefix are in no namespace, as XPath 1.0 has it.
  EXPECT_TRUE(SelectSingleNode(FDoc, ".//Signature", kDsig).IsNull());
}

TEST_F(XPathTest, SeveralBindingsAttributesAndOrder) {
  EXPECT_EQ(SelectSingleNode(FDoc, "/nfe:NFe/nfe:infNFe/@Id", kBoth).Text(),
            "NFe35110412345678000195550010000000011123456786");
  EXPECT_EQ(SelectSingleNode(FDoc, "//ds:Reference/@URI", kBoth).Text(),
            "#NFe35110412345678000195550010000000011123456786");
  const std::vector<XmlNode> transforms = SelectNodes(FDoc, "//ds:Transform", kBoth);
  ASSERT_EQ(transforms.size(), 2u);
  EXPECT_NE(transforms[0].Attribute("Algorithm").find("enveloped-signature"), std::string::npos);
  EXPECT_NE(transforms[1].Attribute("Algorithm").find("c14n"), std::string::npos);
  // A default namespace item is accepted and binds no prefix.
  EXPECT_EQ(SelectNodes(FDoc, "//nfe:det", "xmlns='urn:x' " + kBoth).size(), 1u);
}

TEST_F(XPathTest, NothingMatchingGivesEmptyResults) {
  EXPECT_TRUE(SelectNodes(FDoc, "//na:Object", kDsig).empty());
  EXPECT_TRUE(SelectSingleNode(FDoc, "//na:Object", kDsig).IsNull());
  EXPECT_TRUE(SelectNodes(FDoc, "//nada").empty());
}

TEST_F(XPathTest, RelativeToANode) {
  const XmlNode det = SelectSingleNode(FDoc, "//nfe:det", kBoth);
  ASSERT_FALSE(det.IsNull());
  EXPECT_EQ(SelectSingleNode(det, "nfe:prod/nfe:xProd", kBoth).Text(), "PRODUTO DE TESTE");
  // An attribute without prefix is in no namespace, so this query needs no bindings.
  EXPECT_EQ(SelectSingleNode(det, "@nItem").Text(), "1");
  // ide is not a child of det, and a relative path starts at the given node.
  EXPECT_TRUE(SelectSingleNode(det, "nfe:ide", kBoth).IsNull());
  EXPECT_THROW(SelectNodes(XmlNode(), "*"), kel::Exception);
}

TEST_F(XPathTest, NamespaceAndDocumentNodesAreLeftOut) {
  // libxml2 hands namespace nodes as copies owned by the result; none may escape it.
  EXPECT_TRUE(SelectNodes(FDoc, "//namespace::*").empty());
  EXPECT_TRUE(SelectNodes(FDoc, "/").empty());
  // The union selects the root element together with its namespace nodes; the element alone may
  // remain.
  const std::vector<XmlNode> mixed = SelectNodes(FDoc, "/* | /*/namespace::*");
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed.front().NodeName(), "NFe");
}

TEST_F(XPathTest, FaultsRaiseWithTheReason) {
  struct Case {
    const char* xpath;
    std::string namespaces;
    const char* reason;
  };
  // The first four faults lie in the expression, the other six in the namespace string: an
  // unquoted value, a missing xmlns, an empty prefix, an unclosed quote, an empty URI and two
  // items with no blank between them.
  const Case cases[] = {
      {"//[", "", "Invalid expression"},
      {"//na:Signature", "", "Undefined namespace prefix"},
      {"//x:y", kDsig, "Undefined namespace prefix"},
      {"count(//*)", "", "does not return a DOM node"},
      {"//*", "xmlns:na=http://x", "SelectionNamespaces"},
      {"//*", "na='http://x'", "SelectionNamespaces"},
      {"//*", "xmlns:='http://x'", "SelectionNamespaces"},
      {"//*", "xmlns:na='http://x", "SelectionNamespaces"},
      {"//*", "xmlns:na=''", "SelectionNamespaces"},
      {"//*", "xmlns:na='a'xmlns:nb='b'", "SelectionNamespaces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xpath) + " " + c.namespaces);
    try {
      // Caught by hand rather than with EXPECT_THROW so that the message can be compared with the
      // reason.
      SelectNodes(FDoc, c.xpath, c.namespaces);
      ADD_FAILURE() << "no exception";
    } catch (const kel::Exception& e) {
      EXPECT_NE(e.Message().find(c.reason), std::string::npos) << e.Message();
    }
  }
  XmlDocument empty;
  EXPECT_THROW(SelectSingleNode(empty, "/*"), kel::Exception);
}

// The tree walk the signer uses finds what ".//na:name" selects, in the same order.
TEST(DescendantElementsTest, FindsWhatTheExpressionSelects) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(
      "<Signature xmlns='urn:d'><a><Signature Id='2'/><x:Signature xmlns:x='urn:other'/></a>"
      "<KeyInfo><X509Data/><b><X509Data/></b></KeyInfo><Signature Id='3'><KeyInfo/></Signature>"
      "</Signature>"));
  const std::string ns = "xmlns:na='urn:d'";
  // Expected counts are 3, 2, 2 and 0: the root Signature counts, as the search starts at the
  // document, and x:Signature does not, as its namespace is urn:other.
  for (const char* name : {"Signature", "KeyInfo", "X509Data", "none"}) {
    SCOPED_TRACE(name);
    const auto byXPath = SelectNodes(doc, std::string(".//na:") + name, ns);
    const auto byWalk = DescendantElements(doc, "urn:d", name);
    // Sizes must agree before the loop indexes both lists.
    ASSERT_EQ(byWalk.size(), byXPath.size());
    // Equal handles mean the same node of the tree, not merely one with the same name.
    for (std::size_t i = 0; i < byWalk.size(); ++i) EXPECT_EQ(byWalk[i].Handle(), byXPath[i].Handle());
    // With the last argument true at most one hit comes back, even where the full walk gives
    // three.
    EXPECT_EQ(DescendantElements(doc, "urn:d", name, true).size(), byXPath.empty() ? 0u : 1u);
  }
  const XmlNode keyInfo = SelectSingleNode(doc, ".//na:KeyInfo", ns);
  EXPECT_EQ(DescendantElements(keyInfo, "urn:d", "X509Data").size(),
            SelectNodes(keyInfo, ".//na:X509Data", ns).size());
  EXPECT_TRUE(DescendantElements(keyInfo, "urn:d", "KeyInfo").empty());  // itself is not below
  XmlDocument empty;
  EXPECT_TRUE(DescendantElements(empty, "urn:d", "Signature").empty());
}

}  // namespace kel::xml
