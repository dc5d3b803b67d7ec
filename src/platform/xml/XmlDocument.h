// An XML DOM over libxml2 for the library's own files and outside documents: reading, node
// removal and serialisation (what the signer needs). Parsing never touches the network, loads
// no external entity or DTD, and keeps no blank text nodes unless asked (as a DOM with white
// space preservation off). Not thread-safe per document; documents on different threads are
// independent.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kel::xml {

class XmlNode {
 public:
  XmlNode() = default;
  bool IsNull() const { return FNode == nullptr; }
  // The element's or attribute's qualified name as written ("prefix:local" or "local"); for
  // other nodes the DOM's names: "#text", "#cdata-section", "#comment", "#document", a
  // processing instruction's target.
  std::string NodeName() const;
  // Child elements in document order (text, comments and processing instructions are skipped).
  int ChildCount() const;
  XmlNode Child(int aIndex) const;
  std::vector<XmlNode> Children() const;
  // Every child node in document order: elements, text, CDATA, comments, processing
  // instructions.
  std::vector<XmlNode> ChildNodes() const;
  int AttributeCount() const;
  bool HasAttribute(std::string_view aName) const;
  // "" when absent.
  std::string Attribute(std::string_view aName) const;
  // Every attribute as its local name and value, in document order (Attribute finds the first
  // of a name).
  std::vector<std::pair<std::string, std::string>> Attributes() const;
  // The concatenated text of the node and its descendants.
  std::string Text() const;
  // The node's own markup in UTF-8, without XML declaration; an element carries the
  // declarations of the namespaces it uses that were made on its ancestors, so the text
  // stands on its own. "" for a null node.
  std::string Xml() const;

  // Unlinks the node from its parent and frees it with its descendants: this handle and every
  // handle to a node inside it are invalid afterwards. A null node, the document node or the
  // document element are left alone (false).
  bool Remove() const;

  // The libxml2 node (xmlNodePtr), for the other files of this layer only.
  void* Handle() const { return FNode; }
  static XmlNode FromHandle(void* aNode) { return XmlNode(aNode); }

 private:
  friend class XmlDocument;
  explicit XmlNode(void* aNode) : FNode(aNode) {}
  void* FNode = nullptr;
};

class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Keep the blank text nodes of the texts loaded from now on (the DOM's preserveWhiteSpace):
  // inside a signed document they are part of what was signed. Off by default.
  void SetPreserveWhiteSpace(bool aPreserve);
  // False on a missing file or a parse error; the reason is then in Error().
  bool LoadFile(const std::string& aFileName);
  bool LoadXml(std::string_view aText);
  const std::string& Error() const { return FError; }
  // The line of the text where the last load failed (1 is the first; 0 when unknown).
  int ErrorLine() const { return FErrorLine; }
  XmlNode DocumentElement() const;
  // The document as UTF-8 text without indentation (nothing is added between nodes); the
  // XML declaration, naming UTF-8, only when the loaded text had one. "" when none is loaded.
  std::string Xml() const;
  // The libxml2 document (xmlDocPtr; null when none is loaded), for this layer only.
  void* Handle() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
  std::string FError;
  int FErrorLine = 0;
};

}  // namespace kel::xml
