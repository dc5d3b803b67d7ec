// The plain-tree canonical form against libxml2's C14N 1.0 of the same document subset: equal
// bytes for every plain tree, and no answer (libxml2 then canonicalises) for any other.
#include "platform/xml/PlainCanonical.h"

#include <gtest/gtest.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>

#include <memory>
#include <string>

namespace kel::xml {
namespace {

// xmlFreeDoc releases the whole tree, so an xmlNodePtr taken from a Doc is valid only while that
// Doc lives.
struct DocFree {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// As the documents to sign are read: no blank text nodes, CDATA as text.
Doc Parse(const std::string& aText) {
  // A text that does not parse gives a null Doc with no message, so callers assert it before use.
  return Doc(xmlReadMemory(aText.data(), static_cast<int>(aText.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA |
                               XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Searches depth first in document order, through aFrom, its descendants and its following
// siblings. The name is compared without its prefix, so "a" also finds p:a, which the prefixed
// apex case relies on.
xmlNodePtr Named(xmlNodePtr aFrom, const char* aName) {
  for (xmlNodePtr n = aFrom; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST aName)) return n;
    if (xmlNodePtr below = n->type == XML_ELEMENT_NODE ? Named(n->children, aName) : nullptr)
      return below;
  }
  return nullptr;
}

// The node set to canonicalise: Apex and everything below it, minus Excluded and everything below
// that. A null Excluded removes nothing, since the walk in Visible never compares a null node.
struct Subset {
  xmlNodePtr Apex;
  xmlNodePtr Excluded;
};

// The callback xmlC14NExecute asks about each node, attribute and namespace; nonzero keeps it in
// the output. Comments are turned away here whatever their place.
int Visible(void* aSet, xmlNodePtr aNode, xmlNodePtr aParent) {
  const auto* set = static_cast<const Subset*>(aSet);
  if (!aNode || aNode->type == XML_COMMENT_NODE) return 0;
  // A namespace arrives as an xmlNs cast to a node and has no parent field to follow, so the walk
  // must start from the element passed beside it. Attributes start from the same element.
  xmlNodePtr n = aNode->type == XML_NAMESPACE_DECL || aNode->type == XML_ATTRIBUTE_NODE ? aParent : aNode;
  bool inside = false;
  for (; n; n = n->parent) {
    // The walk goes on to the root after meeting Apex, because Excluded may lie above it. With
    // SignedInfo as apex and Signature excluded, inside becomes true first and the next step up
    // still returns 0, so the subset is empty.
    if (n == set->Excluded) return 0;
    if (n == set->Apex) inside = true;
  }
  return inside;
}

// Gives the reference bytes. aSet is a copy local to this call, and its address stays valid while
// xmlC14NExecute hands it to Visible.
std::string Libxml2(xmlDocPtr aDoc, Subset aSet) {
  xmlChar* text = nullptr;
  xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
  EXPECT_GE(xmlC14NExecute(aDoc, Visible, &aSet, XML_C14N_1_0, nullptr, 0, out), 0);
  // The content belongs to the output buffer, so it has to be copied before the close below frees
  // it.
  std::string r(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)),
                xmlOutputBufferGetSize(out));
  xmlOutputBufferClose(out);
  xmlFree(text);
  return r;
}

// Apex and Excluded are element names for Named to look up, so each must be the first element of
// that name in the document.
struct Case {
  const char* Name;
  std::string Xml;
  const char* Apex;
  const char* Excluded;  // null: nothing left out
};

const std::string kSignature =
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
    "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><Reference URI=\"#NFe1\">"
    "<DigestValue>ab+/=</DigestValue></Reference></SignedInfo><SignatureValue/></Signature>";

// Both sides work on the same parsed tree, so a difference can only come from the canonical form.
// In the case with prefixes, the declarations stand as z, default, xsi, a and must come out as
// default, a, xsi, z.
TEST(PlainCanonical, EqualsLibxml2OnPlainTrees) {
  const Case cases[] = {
      {"an invoice beside its signature, with every character that is escaped",
       "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"2.00\" Id=\"NFe1\">"
       "<ide><cUF>35</cUF><natOp>VENDA &amp; TROCA &lt;A&gt; \"B\" 'C' ação º&#13;x</natOp></ide>"
       "<det nItem=\"1\" b=\"2\" a=\"x&#9;y&#10;z&#13;w &quot;q&quot; &amp; &lt; &gt; 'ç'\"><prod/>"
       "<![CDATA[ <raw> & ]]></det><!-- a remark --><infAdic>  fim  </infAdic></infNFe>" +
           kSignature + "</NFe>",
       "infNFe", "Signature"},
      {"the signature inside the subset, left out", "<doc xmlns=\"urn:d\" Id=\"x\"><v>1</v>" +
           kSignature + "<w>2</w></doc>", "doc", "Signature"},
      {"prefixed namespaces in scope, rendered on the apex in order",
       "<enviNFe xmlns:z=\"urn:z\" xmlns=\"urn:nfe\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
       "xmlns:a=\"urn:a\"><NFe><infNFe Id=\"k\"><x>1</x></infNFe></NFe></enviNFe>",
       "infNFe", nullptr},
      {"the apex declares its own default namespace over another",
       "<r xmlns=\"urn:outer\"><infNFe xmlns=\"urn:inner\" Id=\"k\"><x>1</x></infNFe></r>", "infNFe",
       nullptr},
      {"no namespace at all", "<r><a Id=\"k\" z=\"1\" y=\"\">t<b/>u</a></r>", "a", nullptr},
      {"a signature's SignedInfo, its default namespace over the invoice's",
       "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\"/>" + kSignature +
           "</NFe>",
       "SignedInfo", nullptr},
      {"a subset inside the excluded element is empty",
       "<NFe xmlns=\"urn:n\">" + kSignature + "</NFe>", "SignedInfo", "Signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Doc doc = Parse(c.Xml);
    ASSERT_TRUE(doc);
    const xmlNodePtr root = xmlDocGetRootElement(doc.get());
    // The search starts at the root itself, which lets the "doc" case use the document element as
    // apex.
    const Subset set{Named(root, c.Apex), c.Excluded ? Named(root, c.Excluded) : nullptr};
    ASSERT_NE(set.Apex, nullptr);
    const std::optional<std::string> plain = PlainCanonical(set.Apex, set.Excluded);
    // An empty subset must still be an answer: the last case expects an optional holding an empty
    // string, which differs from no value.
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, Libxml2(doc.get(), set));
  }
}

TEST(PlainCanonical, LeavesOtherTreesToLibxml2) {
  const Case cases[] = {
      {"a prefixed element below the apex",
       "<r xmlns=\"urn:r\" xmlns:p=\"urn:p\"><a Id=\"k\"><p:b/></a></r>", "a", nullptr},
      {"a namespace declared below the apex", "<r xmlns=\"urn:r\"><a Id=\"k\"><b xmlns=\"urn:b\"/></a></r>",
       "a", nullptr},
      {"the same namespace declared again below the apex",
       "<r xmlns=\"urn:r\"><a Id=\"k\"><b xmlns=\"urn:r\"/></a></r>", "a", nullptr},
      {"an attribute of a namespace",
       "<r xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><a Id=\"k\" xsi:type=\"t\"/></r>",
       "a", nullptr},
      {"an xml:* attribute above the apex, which the subset inherits",
       "<r xml:lang=\"pt\"><a Id=\"k\"/></r>", "a", nullptr},
      {"a processing instruction inside", "<r><a Id=\"k\"><?pi data?></a></r>", "a", nullptr},
      {"a prefixed apex", "<p:r xmlns:p=\"urn:p\"><p:a Id=\"k\"/></p:r>", "a", nullptr},
      {"a namespace name with a character to escape",
       "<r xmlns:a=\"urn:a&amp;b\"><a Id=\"k\"/></r>", "a", nullptr},
      {"a relative namespace name, which libxml2 refuses", "<r xmlns=\"nfe\"><a Id=\"k\"/></r>",
       "a", nullptr},
      {"an empty default namespace in scope", "<r xmlns=\"urn:r\"><s xmlns=\"\"><a Id=\"k\"/></s></r>",
       "a", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Doc doc = Parse(c.Xml);
    ASSERT_TRUE(doc);
    const xmlNodePtr root = xmlDocGetRootElement(doc.get());
    EXPECT_FALSE(PlainCanonical(Named(root, c.Apex), nullptr).has_value());
  }
}

}  // namespace
}  // namespace kel::xml
