/*
 * Finds nodes in a libxml2 tree in two ways: by evaluating an XPath expression, or by walking the
 * tree for one namespace and local name. The selection functions meet in Evaluate, which parses
 * the prefix declarations, builds a context for that one call, evaluates and turns the resulting
 * node set into XmlNode handles. The DescendantElements pair skips all that and shares the
 * CollectBelow walk. The handles returned point into the document's tree and own nothing, so the
 * document must outlive them.
 */
#include "platform/xml/XPath.h"

#include <memory>
#include <string>

#include <libxml/globals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "kelNFELib.hpp"
#include "platform/xml/XmlErrors.h"

namespace kel::xml {

namespace {

// Owns its strings because xmlXPathRegisterNs needs zero-terminated text, which a view into the
// declaration list would not give.
struct Binding {
  std::string Prefix;
  std::string Uri;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Quotes the whole list, not the item at fault; being noreturn, it lets the parser below carry on
// after each check as if it had passed.
[[noreturn]] void InvalidDeclarations(std::string_view aText) {
  throw Exception("SelectionNamespaces property value is invalid. Only well-formed xmlns "
                  "attributes are allowed: " + std::string(aText));
}

// xmlns:p='uri' items separated by blanks; a default xmlns='uri' is accepted and binds nothing.
std::vector<Binding> ParseDeclarations(std::string_view aText) {
  // For "xmlns:a='u' xmlns='v'" the first pass stores {a, u}; the second finds no colon after
  // xmlns, checks the value's syntax all the same and stores nothing, so one binding is returned.
  std::vector<Binding> r;
  size_t i = 0;
  const size_t n = aText.size();
  for (;;) {
    while (i < n && IsBlank(aText[i])) ++i;
    if (i == n) break;
    if (aText.substr(i, 5) != "xmlns") InvalidDeclarations(aText);
    i += 5;
    std::string prefix;
    bool prefixed = false;
    if (i < n && aText[i] == ':') {
      prefixed = true;
      ++i;
      while (i < n && aText[i] != '=' && !IsBlank(aText[i])) prefix += aText[i++];
      // Rejects "xmlns:='u'" and "xmlns:a:b='u'".
      if (prefix.empty() || prefix.find(':') != std::string::npos) InvalidDeclarations(aText);
    }
    while (i < n && IsBlank(aText[i])) ++i;
    if (i == n || aText[i] != '=') InvalidDeclarations(aText);
    ++i;
    while (i < n && IsBlank(aText[i])) ++i;
    if (i == n || (aText[i] != '\'' && aText[i] != '"')) InvalidDeclarations(aText);
    // The value runs to the next quote of the same kind, so the other kind may stand inside it;
    // the characters are taken as written, with no entity decoding.
    const char quote = aText[i++];
    const size_t end = aText.find(quote, i);
    if (end == std::string_view::npos) InvalidDeclarations(aText);
    std::string uri(aText.substr(i, end - i));
    i = end + 1;
    // Items need a blank between them: "xmlns:a='u'xmlns:b='v'" is refused here, while the end of
    // the text is fine.
    if (i < n && !IsBlank(aText[i])) InvalidDeclarations(aText);
    // A prefix cannot be undeclared, so an empty namespace is no binding either.
    if (prefixed) {
      if (uri.empty()) InvalidDeclarations(aText);
      r.push_back({std::move(prefix), std::move(uri)});
    }
  }
  return r;
}

struct ContextDeleter {
  void operator()(xmlXPathContextPtr c) const { xmlXPathFreeContext(c); }
};
// Frees the result and its node set, but not the tree nodes the set points to, which belong to the
// document.
struct ObjectDeleter {
  void operator()(xmlXPathObjectPtr o) const { xmlXPathFreeObject(o); }
};

std::vector<XmlNode> Evaluate(xmlDocPtr aDoc, xmlNodePtr aContext, std::string_view aXPath,
                              std::string_view aSelectionNamespaces) {
  // Parsed before the document is looked at, so a malformed list is reported even when no document
  // is loaded.
  const std::vector<Binding> bindings = ParseDeclarations(aSelectionNamespaces);
  const std::string expression(aXPath);
  if (!aDoc) throw Exception("XPath selection on an empty document: " + expression);
  std::unique_ptr<xmlXPathContext, ContextDeleter> context(xmlXPathNewContext(aDoc));
  if (!context) throw Exception("out of memory creating an XPath context");
  // Without a context node, relative paths start at the document node; the cast works because
  // xmlDoc begins with the same fields as xmlNode.
  context->node = aContext ? aContext : reinterpret_cast<xmlNodePtr>(aDoc);
  for (const Binding& b : bindings)
    if (xmlXPathRegisterNs(context.get(), reinterpret_cast<const xmlChar*>(b.Prefix.c_str()),
                           reinterpret_cast<const xmlChar*>(b.Uri.c_str())) != 0)
      InvalidDeclarations(aSelectionNamespaces);

  // Declared before the redirect that keeps its address, so it is destroyed after it.
  std::string message;
  // libxml2 hands an XPath context's own callback the error code only; its message text goes
  // to the thread's structured handler, set for the length of one evaluation.
  ThreadErrors redirect(ThreadErrors::KeepFirst, &message);
  std::unique_ptr<xmlXPathObject, ObjectDeleter> result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()));
  if (!result) {
    if (message.empty()) message = "Invalid expression";
    throw Exception(message + ": " + expression);
  }
  // An expression such as count(//a) is valid but yields a number, and ends here.
  if (result->type != XPATH_NODESET)
    throw Exception("Expression does not return a DOM node: " + expression);

  std::vector<XmlNode> nodes;
  // An empty selection may come with a null node set, which gives an empty vector.
  if (const xmlNodeSetPtr set = result->nodesetval)
    for (int i = 0; i < set->nodeNr; ++i) {
      const xmlNodePtr node = set->nodeTab[i];
      // Namespace nodes are copies owned by the result, and the document node is no node
      // of this DOM: neither may outlive the selection.
      if (!node || node->type == XML_NAMESPACE_DECL || node->type == XML_DOCUMENT_NODE ||
          node->type == XML_HTML_DOCUMENT_NODE)
        continue;
      nodes.push_back(XmlNode::FromHandle(node));
    }
  return nodes;
}

}  // namespace

std::vector<XmlNode> SelectNodes(const XmlDocument& aDocument, std::string_view aXPath,
                                 std::string_view aSelectionNamespaces) {
  return Evaluate(static_cast<xmlDocPtr>(aDocument.Handle()), nullptr, aXPath,
                  aSelectionNamespaces);
}

XmlNode SelectSingleNode(const XmlDocument& aDocument, std::string_view aXPath,
                         std::string_view aSelectionNamespaces) {
  // The whole selection is evaluated even though only its first node is kept.
  std::vector<XmlNode> nodes = SelectNodes(aDocument, aXPath, aSelectionNamespaces);
  return nodes.empty() ? XmlNode() : nodes.front();
}

std::vector<XmlNode> SelectNodes(const XmlNode& aContext, std::string_view aXPath,
                                 std::string_view aSelectionNamespaces) {
  const auto node = static_cast<xmlNodePtr>(aContext.Handle());
  // Must come before the call below, which reads node->doc. An absolute path still starts at the
  // root of that document, not at this node.
  if (!node) throw Exception("XPath selection from a null node: " + std::string(aXPath));
  return Evaluate(node->doc, node, aXPath, aSelectionNamespaces);
}

XmlNode SelectSingleNode(const XmlNode& aContext, std::string_view aXPath,
                         std::string_view aSelectionNamespaces) {
  std::vector<XmlNode> nodes = SelectNodes(aContext, aXPath, aSelectionNamespaces);
  return nodes.empty() ? XmlNode() : nodes.front();
}

namespace {

// The type is tested first because other node kinds, such as a DTD, are laid out differently and
// have no ns field to read. An element in no namespace never matches, not even for an empty
// aNamespace.
bool IsElement(xmlNodePtr aNode, std::string_view aNamespace, std::string_view aLocalName) {
  return aNode->type == XML_ELEMENT_NODE && aNode->ns && aNode->ns->href &&
         aLocalName == reinterpret_cast<const char*>(aNode->name) &&
         aNamespace == reinterpret_cast<const char*>(aNode->ns->href);
}

// Pre-order walk of what lies below aTop, in document order.
void CollectBelow(xmlNodePtr aTop, std::string_view aNamespace, std::string_view aLocalName,
                  bool aFirstOnly, std::vector<XmlNode>& aOut) {
  xmlNodePtr n = aTop->children;
  while (n) {
    if (IsElement(n, aNamespace, aLocalName)) {
      aOut.push_back(XmlNode::FromHandle(n));
      if (aFirstOnly) return;
    }
    // Only elements are entered: the children of an entity reference lead to the entity's
    // declaration, from which the climb below would not come back to aTop.
    if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n != aTop && !n->next) n = n->parent;
    // In <r><a><b/></a><c/></r> walked from r, b has no next sibling, so the climb stops at a and
    // moves on to c; from c it reaches r and the walk ends. Testing for aTop keeps it from running
    // on into aTop's own siblings.
    n = n == aTop ? nullptr : n->next;
  }
}

}  // namespace

std::vector<XmlNode> DescendantElements(const XmlDocument& aDocument, std::string_view aNamespace,
                                        std::string_view aLocalName, bool aFirstOnly) {
  // With no document loaded the result is empty, where SelectNodes throws.
  std::vector<XmlNode> r;
  if (auto* doc = static_cast<xmlDocPtr>(aDocument.Handle()))
    CollectBelow(reinterpret_cast<xmlNodePtr>(doc), aNamespace, aLocalName, aFirstOnly, r);
  return r;
}

std::vector<XmlNode> DescendantElements(const XmlNode& aContext, std::string_view aNamespace,
                                        std::string_view aLocalName, bool aFirstOnly) {
  std::vector<XmlNode> r;
  // A null handle or a node that is not an element gives an empty result instead of an exception.
  if (auto* node = static_cast<xmlNodePtr>(aContext.Handle()); node && node->type == XML_ELEMENT_NODE)
    CollectBelow(node, aNamespace, aLocalName, aFirstOnly, r);
  return r;
}

}  // namespace kel::xml
