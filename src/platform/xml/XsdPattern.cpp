#include "platform/xml/XsdPattern.h"

#include <libxml/xmlregexp.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <map>
#include <optional>
#include <vector>

#include "platform/xml/XmlErrors.h"

namespace kel::xml {

namespace {

using Set = std::bitset<256>;  // of Latin-1 code points

// The pattern as a tree. A quantified piece keeps its bounds (Max -1: unbounded).
struct Node {
  enum Kind { Chars, Concat, Alt, Repeat } K = Concat;
  Set Class;
  std::vector<Node> Kids;
  int Min = 1, Max = 1;
};

// Reads the schema's regular-expression language where its meaning over Latin-1 code points
// is plain: literals, ".", classes with ranges and negation, \d \D \s \S, the single-character
// escapes, groups, alternation and every quantifier. Anything else (\i \c \w \p{..}, class
// subtraction) yields nothing and the value goes to libxml2's engine. Note that ^ and $ are
// literals in this language and the match is always of the whole value.
class Parser {
 public:
  explicit Parser(const std::string& aText) {
    for (std::size_t i = 0; i < aText.size();) {
      const unsigned char b = static_cast<unsigned char>(aText[i]);
      if (b < 0x80) {
        FCps.push_back(b);
        ++i;
      } else if ((b == 0xC2 || b == 0xC3) && i + 1 < aText.size() &&
                 (aText[i + 1] & 0xC0) == 0x80) {
        FCps.push_back(((b & 0x1Fu) << 6) | (static_cast<unsigned char>(aText[i + 1]) & 0x3Fu));
        i += 2;
      } else {
        FOk = false;  // a character outside Latin-1 in the pattern itself
        return;
      }
    }
  }

  std::optional<Node> Parse() {
    if (!FOk) return std::nullopt;
    Node n = Alternation();
    if (!FOk || FAt != FCps.size()) return std::nullopt;
    return n;
  }

 private:
  bool More() const { return FAt < FCps.size(); }
  unsigned Peek() const { return FCps[FAt]; }
  void Fail() { FOk = false; }

  Node Alternation() {
    Node alt;
    alt.K = Node::Alt;
    alt.Kids.push_back(Branch());
    while (FOk && More() && Peek() == '|') {
      ++FAt;
      alt.Kids.push_back(Branch());
    }
    return alt.Kids.size() == 1 ? std::move(alt.Kids[0]) : alt;
  }

  Node Branch() {
    Node seq;
    seq.K = Node::Concat;
    while (FOk && More() && Peek() != '|' && Peek() != ')') seq.Kids.push_back(Piece());
    return seq;
  }

  Node Piece() {
    Node atom = Atom();
    if (!FOk || !More()) return atom;
    int min = 1, max = 1;
    switch (Peek()) {
      case '?': min = 0; break;
      case '*': min = 0, max = -1; break;
      case '+': max = -1; break;
      case '{': {
        ++FAt;
        min = Number();
        max = min;
        if (More() && Peek() == ',') {
          ++FAt;
          max = More() && Peek() != '}' ? Number() : -1;
        }
        if (!More() || Peek() != '}' || (max >= 0 && max < min)) Fail();
        break;
      }
      default: return atom;
    }
    ++FAt;
    Node r;
    r.K = Node::Repeat;
    r.Min = min;
    r.Max = max;
    r.Kids.push_back(std::move(atom));
    return r;
  }

  int Number() {
    int n = 0;
    bool any = false;
    while (More() && Peek() >= '0' && Peek() <= '9' && n < 100000) {
      n = n * 10 + static_cast<int>(Peek() - '0');
      ++FAt;
      any = true;
    }
    if (!any) Fail();
    return n;
  }

  Node Atom() {
    Node n;
    n.K = Node::Chars;
    if (!More()) {
      Fail();
      return n;
    }
    const unsigned c = Peek();
    ++FAt;
    switch (c) {
      case '(': {
        Node inner = Alternation();
        if (!More() || Peek() != ')') Fail();
        ++FAt;
        return inner;
      }
      case '.':
        n.Class.set();
        n.Class.reset('\n');
        n.Class.reset('\r');
        return n;
      case '[': n.Class = Group(); return n;
      case '\\': n.Class = Escape(); return n;
      case '?':
      case '*':
      case '+':
      case '{':
      case '}':
      case ')':
      case ']': Fail(); return n;
      default: n.Class.set(c); return n;
    }
  }

  // After a backslash.
  Set Escape() {
    Set s;
    if (!More()) {
      Fail();
      return s;
    }
    const unsigned c = Peek();
    ++FAt;
    switch (c) {
      case 'n': s.set('\n'); break;
      case 'r': s.set('\r'); break;
      case 't': s.set('\t'); break;
      case 'd':
      case 'D':
        for (unsigned d = '0'; d <= '9'; ++d) s.set(d);  // the only decimal digits of Latin-1
        if (c == 'D') s.flip();
        break;
      case 's':
      case 'S':
        for (unsigned w : {' ', '\t', '\n', '\r'}) s.set(w);
        if (c == 'S') s.flip();
        break;
      case '\\':
      case '|':
      case '.':
      case '?':
      case '*':
      case '+':
      case '(':
      case ')':
      case '{':
      case '}':
      case '-':
      case '[':
      case ']':
      case '^': s.set(c); break;
      default: Fail();  // \i \c \w \p{..} and the rest
    }
    return s;
  }

  // After "[": ranges, single characters and escapes up to "]".
  Set Group() {
    Set s;
    const bool negated = More() && Peek() == '^';
    if (negated) ++FAt;
    bool first = true;
    while (FOk && More() && (Peek() != ']' || first)) {
      if (Peek() == '[') {  // a subtraction's inner group or a bare "["
        Fail();
        break;
      }
      if (Peek() == '-' && !first && FAt + 1 < FCps.size() && FCps[FAt + 1] == '[') {
        Fail();  // class subtraction
        break;
      }
      first = false;
      if (Peek() == '\\') {
        ++FAt;
        const std::size_t before = FAt;
        const Set e = Escape();
        // A single-character escape may start a range; a class escape may not.
        if (e.count() == 1 && FAt == before + 1 && More() && Peek() == '-' &&
            FAt + 1 < FCps.size() && FCps[FAt + 1] != ']' && FCps[FAt + 1] != '[') {
          unsigned lo = 0;
          while (!e.test(lo)) ++lo;
          ++FAt;
          Range(s, lo);
        } else {
          s |= e;
        }
        continue;
      }
      const unsigned lo = Peek();
      ++FAt;
      if (More() && Peek() == '-' && FAt + 1 < FCps.size() && FCps[FAt + 1] != ']' &&
          FCps[FAt + 1] != '[') {
        ++FAt;
        Range(s, lo);
      } else {
        s.set(lo);
      }
    }
    if (!More() || Peek() != ']') Fail();
    ++FAt;
    if (negated) s.flip();
    return s;
  }

  // The upper end of a range after its "-".
  void Range(Set& s, unsigned lo) {
    unsigned hi = Peek();
    ++FAt;
    if (hi == '\\') {
      const Set e = Escape();
      if (e.count() != 1) {
        Fail();
        return;
      }
      hi = 0;
      while (!e.test(hi)) ++hi;
    }
    if (hi < lo) {
      Fail();
      return;
    }
    for (unsigned c = lo; c <= hi; ++c) s.set(c);
  }

  std::vector<unsigned> FCps;
  std::size_t FAt = 0;
  bool FOk = true;
};

// Thompson automaton: a state moves on its class to Next, or by epsilon to its Eps states.
struct Nfa {
  struct State {
    bool OnChar = false;
    Set Class;
    int Next = -1;
    std::vector<int> Eps;
  };
  std::vector<State> States;
  // Bounds the work of a template's load: a pattern past them is read by libxml2's engine.
  static constexpr std::size_t kMaxStates = 3000;
  bool Full = false;

  int Add() {
    if (States.size() >= kMaxStates) Full = true;
    States.emplace_back();
    return static_cast<int>(States.size()) - 1;
  }
  // A fragment from aIn to aOut for aNode.
  void Emit(const Node& aNode, int aIn, int aOut) {
    if (Full) return;
    switch (aNode.K) {
      case Node::Chars:
        if (States[static_cast<std::size_t>(aIn)].OnChar) {  // a state moves on one class only
          const int fresh = Add();
          Link(aIn, fresh);
          aIn = fresh;
        }
        States[static_cast<std::size_t>(aIn)].OnChar = true;
        States[static_cast<std::size_t>(aIn)].Class = aNode.Class;
        States[static_cast<std::size_t>(aIn)].Next = aOut;
        return;
      case Node::Concat: {
        int at = aIn;
        for (const Node& k : aNode.Kids) {
          const int next = Add();
          Emit(k, at, next);
          at = next;
        }
        Link(at, aOut);
        return;
      }
      case Node::Alt:
        for (const Node& k : aNode.Kids) {
          const int in = Add();
          Link(aIn, in);
          Emit(k, in, aOut);
        }
        return;
      case Node::Repeat: {
        int at = aIn;
        for (int i = 0; i < aNode.Min && !Full; ++i) {
          const int next = Add();
          Emit(aNode.Kids[0], at, next);
          at = next;
        }
        if (aNode.Max < 0) {
          const int loop = Add();
          Link(at, loop);
          const int body = Add();
          Link(loop, body);
          Emit(aNode.Kids[0], body, loop);
          Link(loop, aOut);
          return;
        }
        for (int i = aNode.Min; i < aNode.Max && !Full; ++i) {
          Link(at, aOut);
          const int next = Add();
          Emit(aNode.Kids[0], at, next);
          at = next;
        }
        Link(at, aOut);
        return;
      }
    }
  }
  void Link(int aFrom, int aTo) { States[static_cast<std::size_t>(aFrom)].Eps.push_back(aTo); }

  // aSet and every state its epsilons reach, sorted (a state may have a class and epsilons
  // both: an optional piece's entry).
  void Closure(std::vector<int>& aSet) {
    if (Seen.size() != States.size()) Seen.assign(States.size(), 0);
    ++Stamp;
    Stack.assign(aSet.begin(), aSet.end());
    aSet.clear();
    while (!Stack.empty()) {
      const int s = Stack.back();
      Stack.pop_back();
      if (Seen[static_cast<std::size_t>(s)] == Stamp) continue;
      Seen[static_cast<std::size_t>(s)] = Stamp;
      aSet.push_back(s);
      for (int e : States[static_cast<std::size_t>(s)].Eps) Stack.push_back(e);
    }
    std::sort(aSet.begin(), aSet.end());
  }
  std::vector<unsigned> Seen;  // of Closure, by Stamp
  unsigned Stamp = 0;
  std::vector<int> Stack;
};

}  // namespace

// The deterministic automaton over Latin-1 code points, with the code points folded into the
// classes no state tells apart.
struct XsdPattern::Dfa {
  std::array<unsigned char, 256> ClassOf{};
  int Classes = 0;
  std::vector<int> Next;  // state * Classes + class; -1: no match
  std::vector<char> Accepts;

  static constexpr std::size_t kMaxStates = 2000;

  // Longer patterns (the QR code's address, some 1,000 characters) cost milliseconds to make
  // deterministic, once per template, for a value or two per note: libxml2 reads those.
  static constexpr std::size_t kMaxPattern = 400;

  static std::unique_ptr<Dfa> Build(const std::string& aPattern) {
    if (aPattern.size() > kMaxPattern) return nullptr;
    std::optional<Node> tree = Parser(aPattern).Parse();
    if (!tree) return nullptr;
    Nfa nfa;
    const int start = nfa.Add(), accept = nfa.Add();
    nfa.Emit(*tree, start, accept);
    if (nfa.Full) return nullptr;

    auto dfa = std::make_unique<Dfa>();
    // Code points with the same membership in every class are one symbol.
    std::vector<Set> distinct;
    for (const Nfa::State& s : nfa.States)
      if (s.OnChar && std::find(distinct.begin(), distinct.end(), s.Class) == distinct.end())
        distinct.push_back(s.Class);
    std::map<std::vector<bool>, int> signatures;
    for (unsigned c = 0; c < 256; ++c) {
      std::vector<bool> sig;
      for (const Set& d : distinct) sig.push_back(d.test(c));
      const auto [it, added] =
          signatures.emplace(std::move(sig), static_cast<int>(signatures.size()));
      dfa->ClassOf[c] = static_cast<unsigned char>(it->second);
      if (signatures.size() > 255) return nullptr;
    }
    dfa->Classes = static_cast<int>(signatures.size());
    std::vector<unsigned> sample(static_cast<std::size_t>(dfa->Classes));
    for (unsigned c = 256; c-- > 0;) sample[dfa->ClassOf[c]] = c;

    std::map<std::vector<int>, int> ids;
    std::vector<std::vector<int>> sets;
    std::vector<int> first{start};
    nfa.Closure(first);
    ids.emplace(first, 0);
    sets.push_back(first);
    for (std::size_t d = 0; d < sets.size(); ++d) {
      if (sets.size() > kMaxStates) return nullptr;
      const std::vector<int> current = sets[d];
      dfa->Accepts.push_back(std::binary_search(current.begin(), current.end(), accept) ? 1 : 0);
      for (int k = 0; k < dfa->Classes; ++k) {
        std::vector<int> moved;
        for (int s : current) {
          const Nfa::State& st = nfa.States[static_cast<std::size_t>(s)];
          if (st.OnChar && st.Class.test(sample[static_cast<std::size_t>(k)]))
            moved.push_back(st.Next);
        }
        if (moved.empty()) {
          dfa->Next.push_back(-1);
          continue;
        }
        nfa.Closure(moved);
        const auto [it, added] = ids.emplace(moved, static_cast<int>(sets.size()));
        if (added) sets.push_back(moved);
        dfa->Next.push_back(it->second);
      }
    }
    return dfa;
  }

  // -1: a character the automaton does not read (beyond Latin-1, or not UTF-8).
  int Run(std::string_view aValue) const {
    int state = 0;
    for (std::size_t i = 0; i < aValue.size(); ++i) {
      unsigned c = static_cast<unsigned char>(aValue[i]);
      if (c >= 0x80) {
        if ((c != 0xC2 && c != 0xC3) || i + 1 >= aValue.size() || (aValue[i + 1] & 0xC0) != 0x80)
          return -1;
        c = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(aValue[++i]) & 0x3Fu);
      }
      if (c == 0) return 0;  // no XML text holds it
      state = Next[static_cast<std::size_t>(state * Classes + ClassOf[c])];
      if (state < 0) return 0;
    }
    return Accepts[static_cast<std::size_t>(state)];
  }
};

void XsdPattern::Free::operator()(void* aRegexp) const {
  xmlRegFreeRegexp(static_cast<xmlRegexpPtr>(aRegexp));
}

XsdPattern::XsdPattern(std::string_view aPattern) : FText(aPattern) {
  if (FText.find('\0') != std::string::npos) return;
  ThreadErrors errors;  // a refused pattern's messages are not the host's to read
  FCompiled.reset(xmlRegexpCompile(reinterpret_cast<const xmlChar*>(FText.c_str())));
  if (FCompiled) FDfa = Dfa::Build(FText);
}

XsdPattern::~XsdPattern() = default;

bool XsdPattern::Matches(std::string_view aValue) const {
  if (FDfa) {
    const int r = FDfa->Run(aValue);
    if (r >= 0) return r == 1;
  }
  return MatchesBySchemaEngine(aValue);
}

bool XsdPattern::MatchesBySchemaEngine(std::string_view aValue) const {
  if (!FCompiled || aValue.find('\0') != std::string_view::npos) return false;
  // libxml2 reads up to a NUL: the value is copied into a buffer each thread keeps.
  thread_local std::string text;
  text.assign(aValue);
  ThreadErrors errors;
  return xmlRegexpExec(static_cast<xmlRegexpPtr>(FCompiled.get()),
                       reinterpret_cast<const xmlChar*>(text.c_str())) == 1;
}

}  // namespace kel::xml
