#include "platform/xml/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include "platform/rtl/Files.h"

namespace kel::xml {

namespace {

// No network, no entity substitution, no DTD loading; blank text nodes dropped.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR |
                              XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;

xmlNodePtr N(void* p) { return static_cast<xmlNodePtr>(p); }

std::string LastError() {
  const xmlError* e = xmlGetLastError();
  if (!e || !e->message) return "XML parse error";
  std::string m = e->message;
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m + " (line " + std::to_string(e->line) + ")";
}

}  // namespace

struct XmlDocument::Impl {
  xmlDocPtr Doc = nullptr;
  ~Impl() {
    if (Doc) xmlFreeDoc(Doc);
  }
};

XmlDocument::XmlDocument() : FImpl(std::make_unique<Impl>()) {}
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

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
  xmlResetLastError();
  FImpl->Doc = xmlReadMemory(aText.data(), static_cast<int>(aText.size()), nullptr, nullptr,
                             kParseOptions);
  if (!FImpl->Doc || !xmlDocGetRootElement(FImpl->Doc)) {
    FError = LastError();
    return false;
  }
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

namespace {

// Serialises one node in UTF-8 (characters outside ASCII stay as they are, not as references).
std::string Dump(xmlNodePtr aNode) {
  std::string r;
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) return r;
  if (xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML)) {
    xmlSaveTree(save, aNode);
    xmlSaveClose(save);
    r.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
             static_cast<size_t>(xmlBufferLength(buffer)));
  }
  xmlBufferFree(buffer);
  return r;
}

struct DocDeleter {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};

}  // namespace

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
