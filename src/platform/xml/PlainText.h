// A document read as text, without a tree, when it is in the plain form that libxml2's writer
// gives back byte for byte after the DOM's parse (no blank-only text, no declaration, comment,
// CDATA, PI or character reference, ASCII names without prefixes, one blank before each
// attribute, double quotes, default namespaces only and given first): the signer's fast way
// for the notes it signs. Anything else is no plain text, and the caller loads a tree. Reads
// only; no state.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel::xml {

struct PlainAttribute {
  std::string_view Name;
  std::string_view Value;  // as written: references of &amp; &lt; &gt; &quot; left in
};

struct PlainElement {
  std::size_t Open = 0;     // its '<'
  std::size_t OpenEnd = 0;  // after the '>' of its start tag
  std::size_t Close = 0;    // the '<' of its end tag; OpenEnd for a tag that ends itself
  std::size_t End = 0;      // after its end tag (OpenEnd for a tag that ends itself)
  std::string_view Name;
  std::string_view Ns;  // the default namespace in scope ("" for none)
  int Parent = -1;
  std::size_t FirstAttribute = 0, Attributes = 0;  // of PlainText::Attributes, xmlns first
  bool DeclaresNs = false;
  bool EmptyPair = false;  // <a></a>, which the writer gives back as <a/>
  bool SelfClosed() const { return End == OpenEnd; }
};

class PlainText {
 public:
  // The elements of aText in document order, or nullopt when the text is not well-formed
  // plain text. aInheritedNs is the default namespace in scope of a fragment's root. The text
  // must outlive the result.
  static std::optional<PlainText> Read(std::string_view aText, std::string_view aInheritedNs = {});

  std::string_view Text;
  std::vector<PlainElement> Elements;
  std::vector<PlainAttribute> Attributes;

  // The value of an attribute of an element (as written), nullopt without it.
  std::optional<std::string_view> Attribute(const PlainElement& aElement, std::string_view aName) const;
  // The direct children of an element, in order; nullopt when text stands beside them.
  std::optional<std::vector<int>> ChildElements(int aElement) const;
  // Whether aInner lies inside aOuter (or is it).
  bool Within(int aInner, int aOuter) const;
  // The canonical form (C14N 1.0, inclusive, no comments) of the element and what it holds,
  // taken as a subset of this document.
  std::string Canonical(int aElement) const;
  // The same handed to aWrite piece by piece in order (what stands as written, as views of the
  // text): a digest of it needs no copy of the whole.
  void Canonical(int aElement, const std::function<void(std::string_view)>& aWrite) const;

 private:
  // Whether the start tag of an element below the apex is in its canonical form as written.
  bool CanonicalAsWritten(int aElement) const;
};

}  // namespace kel::xml
