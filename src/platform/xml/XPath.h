// XPath 1.0 selection over an XmlDocument. Prefixes are bound with a declaration list in the
// form of a DOM's "SelectionNamespaces" property: items xmlns:na='http://...' separated by
// blanks (single or double quotes; a default xmlns='...' item binds nothing, since XPath
// names without prefix are in no namespace). Each call uses its own evaluation context, so
// selections on different documents may run on different threads.
#pragma once

#include <string_view>
#include <vector>

#include "platform/xml/XmlDocument.h"

namespace kel::xml {

// The nodes the expression selects, in document order, evaluated from the document node;
// empty when nothing matches. An invalid expression, an unbound prefix, a malformed
// declaration list or an expression that gives no node set raises kel::Exception with the
// reason. Namespace nodes ("namespace::*") are left out.
std::vector<XmlNode> SelectNodes(const XmlDocument& aDocument, std::string_view aXPath,
                                 std::string_view aSelectionNamespaces = {});
// The first of them, or a null node.
XmlNode SelectSingleNode(const XmlDocument& aDocument, std::string_view aXPath,
                         std::string_view aSelectionNamespaces = {});

// The same evaluated from a node of a document (relative paths start at that node).
std::vector<XmlNode> SelectNodes(const XmlNode& aContext, std::string_view aXPath,
                                 std::string_view aSelectionNamespaces = {});
XmlNode SelectSingleNode(const XmlNode& aContext, std::string_view aXPath,
                         std::string_view aSelectionNamespaces = {});

// The nodes ".//p:name" selects, with p bound to aNamespace, found by walking the tree instead
// of evaluating an expression (no XPath context is made: the signer runs these on every
// signature). From a document its root element counts; from a node only what lies below it.
// aFirstOnly stops at the first match.
std::vector<XmlNode> DescendantElements(const XmlDocument& aDocument, std::string_view aNamespace,
                                        std::string_view aLocalName, bool aFirstOnly = false);
std::vector<XmlNode> DescendantElements(const XmlNode& aContext, std::string_view aNamespace,
                                        std::string_view aLocalName, bool aFirstOnly = false);

}  // namespace kel::xml
