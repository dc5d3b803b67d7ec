#include "platform/xml/PlainCanonical.h"

#include <libxml/uri.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kel::xml {

namespace {

const char* C(const xmlChar* aText) { return reinterpret_cast<const char*>(aText); }

// Text: & < > and carriage return as references; an attribute's value: & < " and the three
// blanks other than the space. Runs without any of them are copied whole.
void AppendEscaped(std::string& aOut, const xmlChar* aText, const char* aSpecial) {
  if (!aText) return;
  const char* p = reinterpret_cast<const char*>(aText);
  while (*p) {
    const std::size_t run = std::strcspn(p, aSpecial);
    aOut.append(p, run);
    p += run;
    if (!*p) break;
    switch (*p++) {
      case '&': aOut += "&amp;"; break;
      case '<': aOut += "&lt;"; break;
      case '>': aOut += "&gt;"; break;
      case '"': aOut += "&quot;"; break;
      case '\t': aOut += "&#x9;"; break;
      case '\n': aOut += "&#xA;"; break;
      default: aOut += "&#xD;"; break;  // '\r'
    }
  }
}

void AppendText(std::string& aOut, const xmlChar* aText) { AppendEscaped(aOut, aText, "&<>\r"); }
void AppendValue(std::string& aOut, const xmlChar* aText) {
  AppendEscaped(aOut, aText, "&<\"\t\n\r");
}

bool Before(const xmlChar* a, const xmlChar* b) { return xmlStrcmp(a, b) < 0; }

bool Absolute(const xmlChar* aUri) {
  xmlURIPtr uri = xmlParseURI(C(aUri));
  const bool absolute = uri && uri->scheme;
  xmlFreeURI(uri);
  return absolute;
}

class Writer {
 public:
  Writer(xmlNodePtr aApex, xmlNodePtr aExcluded, std::string& aOut)
      : FNs(aApex->ns), FExcluded(aExcluded), FOut(aOut) {}

  // The element and what it holds; false at the first thing a plain tree does not have.
  bool Element(xmlNodePtr aElement, int aDepth) {
    if (aDepth > kMaxDepth || aElement->ns != FNs) return false;
    if (aDepth > 0 && aElement->nsDef) return false;
    FOut += '<';
    FOut += C(aElement->name);
    if (aDepth == 0 && !Namespaces(aElement)) return false;
    if (!Attributes(aElement)) return false;
    FOut += '>';
    for (xmlNodePtr c = aElement->children; c; c = c->next) {
      switch (c->type) {
        case XML_ELEMENT_NODE:
          if (c != FExcluded && !Element(c, aDepth + 1)) return false;
          break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
          AppendText(FOut, c->content);
          break;
        case XML_COMMENT_NODE:
          break;
        default:
          return false;  // processing instructions, entity references ...
      }
    }
    FOut += "</";
    FOut += C(aElement->name);
    FOut += '>';
    return true;
  }

 private:
  static constexpr int kMaxDepth = 256;

  // Every namespace in scope at the apex, the default first, then by prefix.
  bool Namespaces(xmlNodePtr aApex) {
    std::vector<xmlNsPtr> inScope;
    if (xmlNsPtr* list = xmlGetNsList(aApex->doc, aApex)) {
      for (xmlNsPtr* ns = list; *ns; ++ns) inScope.push_back(*ns);
      xmlFree(list);
    }
    // A name that would need escaping is libxml2's to write (it writes names as stored), and
    // so is a relative or malformed one (which it refuses).
    for (xmlNsPtr ns : inScope)
      if (!ns->href || !*ns->href || std::strpbrk(C(ns->href), "&<\"\t\n\r") ||
          !Absolute(ns->href) || (ns->prefix && xmlStrEqual(ns->prefix, BAD_CAST "xml")))
        return false;
    std::sort(inScope.begin(), inScope.end(), [](xmlNsPtr a, xmlNsPtr b) {
      if (!a->prefix || !b->prefix) return !a->prefix && b->prefix;
      return Before(a->prefix, b->prefix);
    });
    for (xmlNsPtr ns : inScope) {
      FOut += " xmlns";
      if (ns->prefix) {
        FOut += ':';
        FOut += C(ns->prefix);
      }
      FOut += "=\"";
      FOut += C(ns->href);
      FOut += '"';
    }
    return true;
  }

  // Attributes by name; each value is its text children as they are.
  bool Attributes(xmlNodePtr aElement) {
    FAttributes.clear();
    for (xmlAttrPtr a = aElement->properties; a; a = a->next) {
      if (a->ns) return false;
      for (xmlNodePtr t = a->children; t; t = t->next)
        if (t->type != XML_TEXT_NODE) return false;
      FAttributes.push_back(a);
    }
    std::sort(FAttributes.begin(), FAttributes.end(),
              [](xmlAttrPtr a, xmlAttrPtr b) { return Before(a->name, b->name); });
    for (xmlAttrPtr a : FAttributes) {
      FOut += ' ';
      FOut += C(a->name);
      FOut += "=\"";
      for (xmlNodePtr t = a->children; t; t = t->next) AppendValue(FOut, t->content);
      FOut += '"';
    }
    return true;
  }

  xmlNsPtr FNs;
  xmlNodePtr FExcluded;
  std::string& FOut;
  std::vector<xmlAttrPtr> FAttributes;
};

}  // namespace

bool HasXmlAttributeAbove(xmlNodePtr aNode) {
  for (xmlNodePtr n = aNode->parent; n && n->type == XML_ELEMENT_NODE; n = n->parent)
    for (xmlAttrPtr a = n->properties; a; a = a->next)
      if (a->ns && xmlStrEqual(a->ns->href, XML_XML_NAMESPACE)) return true;
  return false;
}

std::optional<std::string> PlainCanonical(xmlNodePtr aApex, xmlNodePtr aExcluded) {
  if (!aApex || aApex->type != XML_ELEMENT_NODE || !aApex->doc) return std::nullopt;
  // Inside the excluded element the subset is empty.
  for (xmlNodePtr n = aApex; n; n = n->parent)
    if (n == aExcluded) return std::string();
  if ((aApex->ns && aApex->ns->prefix) || HasXmlAttributeAbove(aApex)) return std::nullopt;
  std::string out;
  out.reserve(16384);
  Writer writer(aApex, aExcluded, out);
  if (!writer.Element(aApex, 0)) return std::nullopt;
  return out;
}

}  // namespace kel::xml
