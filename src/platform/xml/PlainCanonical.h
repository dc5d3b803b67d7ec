// Inclusive C14N 1.0 (without comments) of an element's subtree, written directly for the
// plain trees signed documents are, where libxml2's canonicaliser spends as much as parsing
// the document. Internal to the XML layer; reads the tree only.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>

namespace kel::xml {

// The canonical form of the document subset aApex and all below it, leaving out aExcluded and
// what it holds (the enveloped signature), comments left out. Only for a plain tree: the apex
// without a prefix and with no xml:* attribute above it, every namespace in scope with a
// non-empty name, and below the apex only elements, text and comments, each element in the
// apex's namespace, declaring none, with attributes of no namespace. nullopt for any other
// tree, which the caller hands to libxml2's canonicaliser.
std::optional<std::string> PlainCanonical(xmlNodePtr aApex, xmlNodePtr aExcluded);

// Whether an element above aNode carries an xml:* attribute (which a C14N 1.0 subset inherits).
bool HasXmlAttributeAbove(xmlNodePtr aNode);

}  // namespace kel::xml
