/*
 * Checks the text Xml() gives for a single node rather than a whole document. Such a fragment has
 * no XML declaration, and an element brings along the namespace declarations of its ancestors that
 * it uses, so its text can be parsed by itself with the same meaning.
 */
#include <gtest/gtest.h>

#include "platform/xml/XPath.h"
#include "platform/xml/XmlDocument.h"

namespace kel::xml {

TEST(XmlNodeXml, ElementCarriesTheNamespacesItUses) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(
      "<?xml version=\"1.0\"?><a:root xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" xmlns:c=\"urn:c\">"
      "<a:child b:attr=\"1\"><x/><a:y/></a:child></a:root>"));
  const XmlNode root = doc.DocumentElement();
  // The root keeps urn:c although nothing uses it, because the declaration stands on the root
  // itself.
  EXPECT_EQ(root.Xml(),
            "<a:root xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" xmlns:c=\"urn:c\">"
            "<a:child b:attr=\"1\"><x/><a:y/></a:child></a:root>");
  // The unused urn:c stays behind; a and b come along from the ancestor.
  EXPECT_EQ(root.Child(0).Xml(),
            "<a:child xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" b:attr=\"1\"><x/><a:y/></a:child>");
  // x has no prefix and no default namespace is in scope, so nothing is added.
  EXPECT_EQ(root.Child(0).Child(0).Xml(), "<x/>");
}

TEST(XmlNodeXml, DefaultNamespaceOfAnInvoiceInALot) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"2.00\">"
                          "<idLote>1</idLote><NFe><infNFe Id=\"NFe1\"/></NFe></enviNFe>"));
  const XmlNode nfe = SelectSingleNode(doc, "//n:NFe", "xmlns:n='http://www.portalfiscal.inf.br/nfe'");
  // The xmlns declaration stands on enviNFe in the source; NFe inherits it and must write it out.
  EXPECT_EQ(nfe.Xml(), "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\"/></NFe>");
  // What the fragment says parses back to the same namespace.
  XmlDocument again;
  ASSERT_TRUE(again.LoadXml(nfe.Xml()));
  EXPECT_FALSE(SelectSingleNode(again, "/n:NFe/n:infNFe", "xmlns:n='http://www.portalfiscal.inf.br/nfe'")
                   .IsNull());
}

TEST(XmlNodeXml, TextStaysUtf8AndMarkupIsEscaped) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<r><n a=\"x&amp;y &quot;z&quot;\">São Paulo &lt; &amp; ç</n></r>"));
  const XmlNode n = doc.DocumentElement().Child(0);
  EXPECT_EQ(n.Xml(), "<n a=\"x&amp;y &quot;z&quot;\">São Paulo &lt; &amp; ç</n>");
  // An attribute node gives its name and quoted value, a text node its escaped content.
  EXPECT_EQ(SelectSingleNode(doc, "//n/@a").Xml(), "a=\"x&amp;y &quot;z&quot;\"");
  EXPECT_EQ(SelectSingleNode(doc, "//n/text()").Xml(), "São Paulo &lt; &amp; ç");
  EXPECT_EQ(XmlNode().Xml(), "");
  EXPECT_EQ(doc.DocumentElement().Xml().find("<?xml"), std::string::npos);
}

}  // namespace kel::xml
