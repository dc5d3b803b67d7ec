#include "platform/xml/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include "platform/rtl/Files.h"
#include "platform/xml/XmlErrors.h"

namespace kel::xml {

namespace {

// No network, no entity substitution, no DTD loading; blank text nodes dropped.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR |
                              XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;

xmlNodePtr N(void* p) { return static_cast<xmlNodePtr>(p); }

// The first error of a parse: the one that tells where the text went wrong (later ones
// follow from it, such as the premature end that a mismatched tag leads to).
struct FirstError {
  std::string Message;
  int Line = 0;
  static void Keep(void* aSelf, xmlErrorPtr aError) {
    auto* self = static_cast<FirstError*>(aSelf);
    if (!aError || aError->level < XML_ERR_ERROR) return;
    // An error raised outside the parser (a decoding one) has no line: a later one tells it.
    if (self->Line == 0) self->Line = aError->line;
    if (!self->Message.empty()) return;
    self->Message = aError->message ? aError->message : "XML parse error " + std::to_string(aError->code);
    while (!self->Message.empty() && (self->Message.back() == '\n' || self->Message.back() == ' '))
      self->Message.pop_back();
  }
};

// Serialises a node (a document with its declaration unless aOptions says XML_SAVE_NO_DECL)
// in UTF-8: characters outside ASCII stay as they are, not as references; no indentation.
std::string Dump(xmlNodePtr aNode, int aOptions = XML_SAVE_NO_DECL) {
  std::string r;
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) return r;
  if (xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", aOptions | XML_SAVE_AS_XML)) {
    xmlSaveTree(save, aNode);
    xmlSaveClose(save);
    r.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
             static_cast<size_t>(xmlBufferLength(buffer)));
  }
  xmlBufferFree(buffer);
  return r;
}

// Whether a text opens with an XML declaration ("<?xml" and a blank), after a byte-order
// mark; UTF-16 texts are compared on their low bytes.
bool HasDeclaration(std::string_view aText) {
  constexpr std::string_view kOpen = "<?xml";
  size_t at = 0, step = 1;
  if (aText.substr(0, 3) == "\xEF\xBB\xBF") {
    at = 3;
  } else if (aText.substr(0, 2) == "\xFF\xFE") {
    at = 2, step = 2;
  } else if (aText.substr(0, 2) == "\xFE\xFF") {
    at = 3, step = 2;
  }
  for (size_t i = 0; i <= kOpen.size(); ++i, at += step) {
    if (at >= aText.size()) return false;
    const char c = aText[at];
    if (i == kOpen.size()) return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (c != kOpen[i]) return false;
  }
  return false;
}

}  // namespace

struct XmlDocument::Impl {
  xmlDocPtr Doc = nullptr;
  bool Declaration = false;
  bool PreserveWhiteSpace = false;
  ~Impl() {
    if (Doc) xmlFreeDoc(Doc);
  }
};

XmlDocument::XmlDocument() : FImpl(std::make_unique<Impl>()) {}
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

void XmlDocument::SetPreserveWhiteSpace(bool aPreserve) { FImpl->PreserveWhiteSpace = aPreserve; }

bool XmlDocument::LoadFile(const std::string& aFileName) {
  std::string bytes;
  if (!rtl::ReadFileBytes(aFileName, bytes)) {
    FError = "cannot read " + aFileName;
    return false;
  }
  return LoadXml(bytes);
}

bool XmlDocument::LoadXml(std::string_view aText) {
  if (FImpl->Doc) {
    xmlFreeDoc(FImpl->Doc);
    FImpl->Doc = nullptr;
  }
  FErrorLine = 0;
  FirstError first;
  {
    // The no-error option quiets the parser's own reports, not those raised without its
    // context (an input conversion failure): those would print. Both kinds reach this.
    ThreadErrors quiet(FirstError::Keep, &first);
    FImpl->Doc = xmlReadMemory(aText.data(), static_cast<int>(aText.size()), nullptr, nullptr,
                               FImpl->PreserveWhiteSpace ? kParseOptions & ~XML_PARSE_NOBLANKS
                                                         : kParseOptions);
  }
  if (!FImpl->Doc || !xmlDocGetRootElement(FImpl->Doc)) {
    if (first.Message.empty()) first.Message = "the text holds no XML document";
    FError = first.Message + (first.Line > 0 ? " (line " + std::to_string(first.Line) + ")" : "");
    FErrorLine = first.Line;
    return false;
  }
  FImpl->Declaration = HasDeclaration(aText);
  FError.clear();
  return true;
}

XmlNode XmlDocument::DocumentElement() const {
  return XmlNode(FImpl->Doc ? xmlDocGetRootElement(FImpl->Doc) : nullptr);
}

void* XmlDocument::Handle() const { return FImpl->Doc; }

std::string XmlNode::NodeName() const {
  if (!FNode) return std::string();
  const xmlNodePtr n = N(FNode);
  switch (n->type) {
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE: return "#document";
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: break;
    default: return n->name ? reinterpret_cast<const char*>(n->name) : std::string();
  }
  std::string name;
  if (n->ns && n->ns->prefix) name = std::string(reinterpret_cast<const char*>(n->ns->prefix)) + ":";
  return name + reinterpret_cast<const char*>(n->name);
}

int XmlNode::ChildCount() const {
  int count = 0;
  if (FNode)
    for (xmlNodePtr c = N(FNode)->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) ++count;
  return count;
}

XmlNode XmlNode::Child(int aIndex) const {
  if (!FNode || aIndex < 0) return XmlNode();
  int i = 0;
  for (xmlNodePtr c = N(FNode)->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && i++ == aIndex) return XmlNode(c);
  return XmlNode();
}

std::vector<XmlNode> XmlNode::Children() const {
  std::vector<XmlNode> r;
  if (FNode)
    for (xmlNodePtr c = N(FNode)->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) r.push_back(XmlNode(c));
  return r;
}

std::vector<XmlNode> XmlNode::ChildNodes() const {
  std::vector<XmlNode> r;
  if (FNode && N(FNode)->type != XML_ATTRIBUTE_NODE)
    for (xmlNodePtr c = N(FNode)->children; c; c = c->next) r.push_back(XmlNode(c));
  return r;
}

bool XmlNode::Remove() const {
  if (!FNode) return false;
  const xmlNodePtr n = N(FNode);
  if (!n->parent || n->type == XML_DOCUMENT_NODE || n->parent->type == XML_DOCUMENT_NODE)
    return false;
  xmlUnlinkNode(n);
  // An attribute frees as one (and leaves the document's ID table); any other node with its
  // descendants.
  if (n->type == XML_ATTRIBUTE_NODE)
    xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
  else
    xmlFreeNode(n);
  return true;
}

int XmlNode::AttributeCount() const {
  int count = 0;
  if (FNode)
    for (xmlAttrPtr a = N(FNode)->properties; a; a = a->next) ++count;
  return count;
}

bool XmlNode::HasAttribute(std::string_view aName) const {
  if (!FNode) return false;
  const std::string name(aName);
  return xmlHasProp(N(FNode), reinterpret_cast<const xmlChar*>(name.c_str())) != nullptr;
}

std::string XmlNode::Attribute(std::string_view aName) const {
  if (!FNode) return std::string();
  const std::string name(aName);
  xmlChar* v = xmlGetProp(N(FNode), reinterpret_cast<const xmlChar*>(name.c_str()));
  if (!v) return std::string();
  std::string r(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return r;
}

std::vector<std::pair<std::string, std::string>> XmlNode::Attributes() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!FNode || N(FNode)->type != XML_ELEMENT_NODE) return out;
  for (xmlAttrPtr a = N(FNode)->properties; a; a = a->next) {
    xmlChar* v = xmlNodeListGetString(N(FNode)->doc, a->children, 1);
    out.emplace_back(reinterpret_cast<const char*>(a->name), v ? reinterpret_cast<const char*>(v) : "");
    if (v) xmlFree(v);
  }
  return out;
}

namespace {

struct DocDeleter {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};

}  // namespace

std::string XmlDocument::Xml() const {
  if (!FImpl->Doc) return std::string();
  return Dump(reinterpret_cast<xmlNodePtr>(FImpl->Doc), FImpl->Declaration ? 0 : XML_SAVE_NO_DECL);
}

std::string XmlNode::Xml() const {
  if (!FNode) return std::string();
  const xmlNodePtr n = N(FNode);
  if (n->type == XML_ATTRIBUTE_NODE) {
    // The writer puts a blank before an attribute; the attribute alone is name="value".
    std::string r = Dump(n);
    if (!r.empty() && r.front() == ' ') r.erase(0, 1);
    return r;
  }
  if (n->type != XML_ELEMENT_NODE || !n->parent || n->parent->type != XML_ELEMENT_NODE)
    return Dump(n);
  // A copy in a document of its own gets the declarations of the namespaces it uses that
  // were made on ancestors of the original, so the fragment keeps its meaning.
  std::unique_ptr<xmlDoc, DocDeleter> holder(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  if (!holder) return std::string();
  xmlNodePtr copy = xmlDocCopyNode(n, holder.get(), 1);
  if (!copy) return std::string();
  xmlDocSetRootElement(holder.get(), copy);
  return Dump(copy);
}

std::string XmlNode::Text() const {
  if (!FNode) return std::string();
  xmlChar* v = xmlNodeGetContent(N(FNode));
  if (!v) return std::string();
  std::string r(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return r;
}

}  // namespace kel::xml
