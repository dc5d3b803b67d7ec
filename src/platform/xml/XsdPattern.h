// A pattern of an XML Schema facet (xs:pattern), compiled once: whether a whole value matches
// it, in the schema's own regular-expression language (anchored at both ends, \d, \i, \p{..},
// class subtraction) as the schema validator reads it. A pattern whose meaning over Latin-1 is
// plain (the layout's numbers, dates and texts) is also made a deterministic automaton that
// reads a value in one pass; a value with other characters, and any other pattern, go to
// libxml2's engine. Immutable once made, so one object may serve several threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kel::xml {

class XsdPattern {
 public:
  // A pattern the language refuses gives an object that is not Valid().
  explicit XsdPattern(std::string_view aPattern);
  ~XsdPattern();
  XsdPattern(const XsdPattern&) = delete;
  XsdPattern& operator=(const XsdPattern&) = delete;

  bool Valid() const { return FCompiled != nullptr; }
  const std::string& Text() const { return FText; }
  // The whole UTF-8 text matches. False for an invalid pattern, a text with a NUL character
  // or one that is not UTF-8.
  bool Matches(std::string_view aValue) const;
  // The same answer from libxml2's engine alone, whatever the value.
  bool MatchesBySchemaEngine(std::string_view aValue) const;
  // Values of Latin-1 are read by the automaton.
  bool HasAutomaton() const { return FDfa != nullptr; }

 private:
  struct Free {
    void operator()(void* aRegexp) const;
  };
  struct Dfa;
  std::string FText;
  std::unique_ptr<void, Free> FCompiled;  // libxml2's xmlRegexp
  std::unique_ptr<const Dfa> FDfa;
};

}  // namespace kel::xml
