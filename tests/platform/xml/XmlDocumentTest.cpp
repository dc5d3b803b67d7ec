/*
 * Loads small texts into XmlDocument and compares what Xml() writes after a load, after a failed
 * load and after nodes are removed. Xml() gives UTF-8, with a declaration when the loaded text had
 * one and without the blank text between elements, and ends with a line feed; an empty document
 * gives an empty string. Nodes handed out by the document refer to its own tree, so a Remove() on
 * one shows in the next Xml().
 */
#include "platform/xml/XmlDocument.h"

#include <gtest/gtest.h>

#include "platform/xml/XPath.h"
#include "support/TempDir.h"

namespace kel::xml {

namespace {

// Name labels a failure; Source is loaded and Expected is the exact text Xml() must return.
struct SerialiseCase {
  const char* Name;
  std::string Source;
  std::string Expected;
};

// An ASCII text in UTF-16LE with its byte-order mark.
std::string Utf16Le(std::string_view aAscii) {
  std::string r = "\xFF\xFE";
  // The low byte comes first: 'a' gives 61 00. The braces build a two-character string, so the NUL
  // is kept.
  for (char c : aAscii) r += std::string{c, '\0'};
  return r;
}

}  // namespace

TEST(XmlDocumentXml, DeclarationOnlyWhenTheSourceHadOneAndNoIndentation) {
  const SerialiseCase cases[] = {
      {"declaration kept, named UTF-8",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n  <b>1</b>\n  <c/>\n</a>\n",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a><b>1</b><c/></a>\n"},
      {"no declaration, none added", "<a>\n\t<b x=\"1\">t</b>\n</a>", "<a><b x=\"1\">t</b></a>\n"},
      {"a Latin-1 source comes out as UTF-8",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>S\xE3o</a>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>S\xC3\xA3o</a>\n"},
      {"byte-order mark before the declaration", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>\n"},
      {"UTF-16 with its mark", Utf16Le("<?xml version=\"1.0\"?><a/>"),
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>\n"},
      {"a processing instruction is no declaration", "<?xml-stylesheet href=\"s\"?><a/>",
       "<?xml-stylesheet href=\"s\"?>\n<a/>\n"},
      {"text with markup characters and blanks inside a value",
       "<a><b>x &lt; y &amp; z</b><c>  two  words </c></a>",
       "<a><b>x &lt; y &amp; z</b><c>  two  words </c></a>\n"},
  };
  for (const SerialiseCase& c : cases) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(c.Source)) << c.Name << ": " << doc.Error();
    EXPECT_EQ(doc.Xml(), c.Expected) << c.Name;
    // What it writes reads back to the same text.
    XmlDocument again;
    ASSERT_TRUE(again.LoadXml(doc.Xml())) << c.Name;
    EXPECT_EQ(again.Xml(), c.Expected) << c.Name;
  }
  EXPECT_EQ(XmlDocument().Xml(), "");
}

TEST(XmlDocumentXml, ALoadThatFailsForgetsTheDeclarationOfThePreviousText) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<?xml version=\"1.0\"?><a/>"));
  // The element is never closed, so parsing fails and the earlier tree goes together with its
  // declaration.
  EXPECT_FALSE(doc.LoadXml("<a>"));
  EXPECT_EQ(doc.Xml(), "");
  // This text has no declaration; a remembered one would show up in the output.
  ASSERT_TRUE(doc.LoadXml("<b/>"));
  EXPECT_EQ(doc.Xml(), "<b/>\n");
}

TEST(XmlNodeChildNodes, EveryKindOfChildWithItsDomName) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(
      "<d:X509Data xmlns:d=\"http://www.w3.org/2000/09/xmldsig#\">text<d:X509Certificate>\n"
      "MIIB\tAA==\n</d:X509Certificate><!--note--><?pi data?><X509SubjectName>CN=A"
      "</X509SubjectName></d:X509Data>"));
  const std::vector<XmlNode> nodes = doc.DocumentElement().ChildNodes();
  std::vector<std::string> names;
  for (const XmlNode& n : nodes) names.push_back(n.NodeName());
  // Text and comments have fixed DOM names, a processing instruction gives its target, and an
  // element keeps its prefix.
  EXPECT_EQ(names, (std::vector<std::string>{"#text", "d:X509Certificate", "#comment", "pi",
                                             "X509SubjectName"}));
  EXPECT_EQ(nodes[0].Text(), "text");
  // Line breaks and tabs inside a value stay, unlike blank text between elements.
  EXPECT_EQ(nodes[1].Text(), "\nMIIB\tAA==\n");
  EXPECT_EQ(nodes[2].Text(), "note");
  // Children() still gives the elements alone.
  EXPECT_EQ(doc.DocumentElement().Children().size(), 2u);
  EXPECT_TRUE(XmlNode().ChildNodes().empty());
  EXPECT_EQ(SelectSingleNode(doc, "/*/@*").ChildNodes().size(), 0u);
}

TEST(XmlNodeRemove, TheNodeAndItsSubtreeLeaveTheDocument) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<KeyInfo><X509Data Id=\"a\"><C>1</C></X509Data><X509Data><C>2</C>"
                          "</X509Data>tail</KeyInfo>"));
  const XmlNode keyInfo = doc.DocumentElement();
  // Child(0) counts elements, so this takes the X509Data with Id a; keyInfo itself stays usable
  // afterwards.
  EXPECT_TRUE(keyInfo.Child(0).Remove());
  EXPECT_EQ(doc.Xml(), "<KeyInfo><X509Data><C>2</C></X509Data>tail</KeyInfo>\n");
  EXPECT_TRUE(keyInfo.ChildNodes().back().Remove());  // a text node
  // Removing the text leaves its element behind, written as an empty C.
  EXPECT_TRUE(SelectSingleNode(doc, "//C/text()").Remove());
  EXPECT_EQ(doc.Xml(), "<KeyInfo><X509Data><C/></X509Data></KeyInfo>\n");
  EXPECT_TRUE(SelectSingleNode(doc, "//X509Data").Remove());
  EXPECT_EQ(doc.Xml(), "<KeyInfo/>\n");
  // Nothing to remove: a null node, the document element.
  EXPECT_FALSE(XmlNode().Remove());
  // The root is refused and the document stays as it was, unlike X509Data above, which had a
  // parent element.
  EXPECT_FALSE(doc.DocumentElement().Remove());
  EXPECT_EQ(doc.Xml(), "<KeyInfo/>\n");
}

TEST(XmlNodeRemove, AnAttribute) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<a x=\"1\" y=\"2\"/>"));
  EXPECT_TRUE(SelectSingleNode(doc, "/a/@x").Remove());
  EXPECT_EQ(doc.Xml(), "<a y=\"2\"/>\n");
}

// The document names a local file as an external entity and as its DTD; neither is read,
// so the secret never reaches the text.
TEST(XmlDocumentLoad, NamedExternalEntityAndDtdAreNotRead) {
  test::TempDir dir;
  dir.Write("secret.txt", "SECRET-CONTENT");
  dir.Write("evil.dtd", "<!ENTITY leak SYSTEM \"file://" + dir.File("secret.txt") + "\">");
  // Three ways to reach the file: an entity in the internal subset, an external DTD that declares
  // leak, and a parameter entity that pulls that DTD in.
  const std::string texts[] = {
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + dir.File("secret.txt") +
          "\">]><a>&e;</a>",
      "<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"file://" + dir.File("evil.dtd") +
          "\"><a>&leak;</a>",
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + dir.File("evil.dtd") +
          "\"> %p;]><a>&leak;</a>",
  };
  for (const std::string& text : texts) {
    XmlDocument doc;
    // Either outcome is accepted: the load may be refused, or succeed without the entity's
    // content. The check is that nothing of the file shows up.
    if (doc.LoadXml(text)) {
      EXPECT_EQ(doc.Xml().find("SECRET"), std::string::npos) << text;
      EXPECT_EQ(doc.DocumentElement().Text().find("SECRET"), std::string::npos) << text;
    }
  }
}

}  // namespace kel::xml
