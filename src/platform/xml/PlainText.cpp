#include "platform/xml/PlainText.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kel::xml {

namespace {

// libxml2 refuses deeper trees without its "huge" option; a plain text stays well below.
constexpr int kMaxDepth = 200;
constexpr std::size_t kMaxName = 1000;

constexpr bool NameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
constexpr bool NameChar(char c) {
  return NameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A namespace name the canonical form takes as written: an absolute http(s) address of
// characters that need no escaping anywhere.
bool PlainNamespace(std::string_view aUri) {
  if (aUri.rfind("http://", 0) != 0 && aUri.rfind("https://", 0) != 0) return false;
  return std::all_of(aUri.begin(), aUri.end(), [](char c) {
    return NameChar(c) || c == ':' || c == '/' || c == '#';
  });
}

// One character of UTF-8 at aAt that XML allows (no surrogate, U+FFFE or U+FFFF, no overlong
// form); its length, 0 for anything else.
std::size_t Utf8Char(std::string_view aText, std::size_t aAt) {
  const auto byte = [&](std::size_t i) {
    return i < aText.size() ? static_cast<unsigned char>(aText[i]) : 0u;
  };
  const unsigned b0 = byte(aAt);
  std::size_t n;
  unsigned cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned b = byte(aAt + i);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE ||
      cp == 0xFFFF)
    return 0;
  return n;
}

// Bytes that text (and a value) holds as they are: printable ASCII but for the markup's
// characters; the others go through the checks of Reader::Chars.
struct PlainBytes {
  bool Text[256] = {};
  bool Value[256] = {};
  bool Name[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x7F; ++c) Text[c] = Value[c] = c != '<' && c != '>' && c != '&';
    Text[int{'\t'}] = Text[int{'\n'}] = true;
    Value[int{'"'}] = false;
    for (int c = 0; c < 256; ++c) Name[c] = NameChar(static_cast<char>(c));
  }
};
constexpr PlainBytes kPlain;

// The runs of a note (names, text, values) are scanned sixteen bytes at a time where SSE2 is
// there: a byte at a time, every run's end was a branch the processor could not foresee.
#if defined(__SSE2__)
__m128i Load(const char* aAt) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(aAt)); }
// Bytes from aLow to aHigh: moved so that aLow is the least signed byte, one compare.
__m128i Between(__m128i aBytes, int aLow, int aHigh) {
  const __m128i moved = _mm_add_epi8(aBytes, _mm_set1_epi8(static_cast<char>(-128 - aLow)));
  return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + aHigh - aLow + 1)));
}
__m128i Is(__m128i aBytes, char aByte) { return _mm_cmpeq_epi8(aBytes, _mm_set1_epi8(aByte)); }
#endif

// The end of the name characters from aAt on.
std::size_t NameRun(std::string_view aText, std::size_t aAt) {
  const std::size_t size = aText.size();
#if defined(__SSE2__)
  for (; aAt + 16 <= size; aAt += 16) {
    const __m128i v = Load(aText.data() + aAt);
    // Letters of either case; '-', '.' and the digits but for the '/' among them; '_'.
    const __m128i letter = Between(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');
    const __m128i digit = _mm_andnot_si128(Is(v, '/'), Between(v, '-', '9'));
    const __m128i name = _mm_or_si128(_mm_or_si128(letter, digit), Is(v, '_'));
    if (const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(name)) & 0xFFFFu)
      return aAt + static_cast<std::size_t>(__builtin_ctz(other));
  }
#endif
  while (aAt < size && kPlain.Name[static_cast<unsigned char>(aText[aAt])]) ++aAt;
  return aAt;
}

// The end of the bytes from aAt on that text (or a value) holds as they are. Where sixteen
// are scanned at once, a tab or line feed also ends the run: the caller takes it on its own.
std::size_t PlainRun(std::string_view aText, std::size_t aAt, bool aInValue) {
  const std::size_t size = aText.size();
#if defined(__SSE2__)
  for (; aAt + 16 <= size; aAt += 16) {
    const __m128i v = Load(aText.data() + aAt);
    // One more, a byte below 0x20, DEL or one of 0x80 and above is below 0x21 as a signed
    // byte; '<' and '>' are the bytes that give '>' with bit 1 set.
    __m128i stop = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x21));
    stop = _mm_or_si128(stop, _mm_or_si128(Is(_mm_or_si128(v, _mm_set1_epi8(2)), '>'), Is(v, '&')));
    if (aInValue) stop = _mm_or_si128(stop, Is(v, '"'));
    if (const int bits = _mm_movemask_epi8(stop)) return aAt + static_cast<std::size_t>(__builtin_ctz(bits));
  }
#endif
  const bool* plain = aInValue ? kPlain.Value : kPlain.Text;
  while (aAt < size && plain[static_cast<unsigned char>(aText[aAt])]) ++aAt;
  return aAt;
}

// Whether the n bytes at aA and aB are the same (both within aText).
bool SameBytes(std::string_view aText, std::size_t aA, std::size_t aB, std::size_t n) {
#if defined(__SSE2__)
  if (n <= 16 && std::max(aA, aB) + 16 <= aText.size()) {
    const unsigned same = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(Load(aText.data() + aA), Load(aText.data() + aB))));
    const unsigned wanted = n == 16 ? 0xFFFFu : (1u << n) - 1;
    return (same & wanted) == wanted;
  }
#endif
  return aText.compare(aA, n, aText.substr(aB, n)) == 0;
}

class Reader {
 public:
  Reader(std::string_view aText, PlainText& aOut) : T(aText), O(aOut) {}

  bool Document(std::string_view aInheritedNs) {
    if (T.empty() || T[0] != '<') return false;
    // The innermost open element (-1 before the root and after it) and how many are open: the
    // parents' chain is the stack of open elements.
    int open = -1, depth = 0;
    std::size_t at = 0;
    while (true) {
      if (at >= T.size() || T[at] != '<') return false;
      if (at + 1 < T.size() && T[at + 1] == '/') {
        if (open < 0 || !EndTag(at, open)) return false;
        open = O.Elements[static_cast<std::size_t>(open)].Parent;
        --depth;
      } else {
        if (open < 0 && !O.Elements.empty()) return false;  // a second root
        if (depth >= kMaxDepth) return false;
        if (!StartTag(at, open, open < 0 ? aInheritedNs : O.Elements[static_cast<std::size_t>(open)].Ns))
          return false;
        if (!O.Elements.back().SelfClosed()) {
          open = static_cast<int>(O.Elements.size() - 1);
          ++depth;
        }
      }
      if (open < 0) break;
      if (!Content(at)) return false;
    }
    // After the root only blanks, which the parse drops.
    return std::all_of(T.begin() + static_cast<std::ptrdiff_t>(at), T.end(), Blank);
  }

 private:
  std::string_view T;
  PlainText& O;

  bool Name(std::size_t& aAt, std::string_view& aName) const {
    const std::size_t start = aAt;
    if (aAt >= T.size() || !NameStart(T[aAt])) return false;
    aAt = NameRun(T, aAt + 1);
    if (aAt - start > kMaxName) return false;
    aName = T.substr(start, aAt - start);
    return true;
  }

  // A reference the writer gives back as written: &amp; &lt; &gt; in text, &amp; &lt; &gt;
  // &quot; in a value. Its length, 0 for another.
  std::size_t Reference(std::size_t aAt, bool aInValue) const {
    const std::string_view rest = T.substr(aAt, 6);
    for (std::string_view r : {"&amp;", "&lt;", "&gt;"})
      if (rest.rfind(r, 0) == 0) return r.size();
    if (aInValue && rest.rfind("&quot;", 0) == 0) return 6;
    return 0;
  }

  // Characters up to aStop: references as above, no raw '>' (written back as &gt;), no
  // carriage return (read as a line feed), no other control character (a value takes no
  // tab or line feed either: the parse makes them blanks).
  bool Chars(std::size_t& aAt, char aStop, bool aInValue) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(T.data());
    const std::size_t size = T.size();
    while (true) {
      aAt = PlainRun(T, aAt, aInValue);
      if (aAt >= size || T[aAt] == aStop) break;
      const auto c = bytes[aAt];
      if (c == '&') {
        const std::size_t n = Reference(aAt, aInValue);
        if (n == 0) return false;
        aAt += n;
      } else if (c == '<' || c == '>' || c == '\r' || c == 0x7F) {
        return false;
      } else if (c < 0x20) {
        if (aInValue || (c != '\t' && c != '\n')) return false;
        ++aAt;
      } else if (c < 0x80) {
        ++aAt;
      } else {
        const std::size_t n = Utf8Char(T, aAt);
        if (n == 0) return false;
        aAt += n;
      }
    }
    return aAt < T.size();
  }

  bool StartTag(std::size_t& aAt, int aParent, std::string_view aNs) {
    // Filled in place: a record built aside and copied in stalled on its own stores. Copied
    // from a blank one that is never written (zeroing it in place took a string store).
    static constexpr PlainElement kBlank{};
    PlainElement& e = O.Elements.emplace_back(kBlank);
    e.Open = aAt++;
    e.Parent = aParent;
    e.Ns = aNs;
    if (!Name(aAt, e.Name)) return false;
    e.FirstAttribute = O.Attributes.size();
    while (aAt < T.size() && T[aAt] == ' ') {
      ++aAt;
      PlainAttribute a;
      if (!Name(aAt, a.Name)) return false;
      if (aAt + 1 >= T.size() || T[aAt] != '=' || T[aAt + 1] != '"') return false;
      aAt += 2;
      const std::size_t value = aAt;
      if (!Chars(aAt, '"', true)) return false;
      a.Value = T.substr(value, aAt - value);
      ++aAt;
      if (a.Name == "xmlns") {
        // The writer puts the declaration before the attributes.
        if (O.Attributes.size() != e.FirstAttribute || !PlainNamespace(a.Value)) return false;
        e.DeclaresNs = true;
        e.Ns = a.Value;
      } else if (a.Name.rfind("xml", 0) == 0) {
        return false;
      }
      for (std::size_t i = e.FirstAttribute; i < O.Attributes.size(); ++i)
        if (O.Attributes[i].Name == a.Name) return false;
      O.Attributes.push_back(a);
    }
    e.Attributes = O.Attributes.size() - e.FirstAttribute;
    if (aAt < T.size() && T[aAt] == '>') {
      e.OpenEnd = ++aAt;
    } else if (aAt + 1 < T.size() && T[aAt] == '/' && T[aAt + 1] == '>') {
      aAt += 2;
      e.OpenEnd = e.Close = e.End = aAt;
    } else {
      return false;
    }
    return true;
  }

  bool EndTag(std::size_t& aAt, int aElement) {
    PlainElement& e = O.Elements[static_cast<std::size_t>(aElement)];
    const std::size_t close = aAt;
    aAt += 2;
    // The start tag's name, then '>' (no blank, which the writer would not give back).
    const std::size_t n = e.Name.size();
    if (n > T.size() - aAt || !SameBytes(T, aAt, e.Open + 1, n)) return false;
    aAt += n;
    if (aAt >= T.size() || T[aAt] != '>') return false;
    e.Close = close;
    e.End = ++aAt;
    e.EmptyPair = e.Close == e.OpenEnd;
    return true;
  }

  // Text up to the next tag; blank-only text is for the parse's heuristics to keep or drop.
  bool Content(std::size_t& aAt) const {
    const std::size_t start = aAt;
    if (!Chars(aAt, '<', false)) return false;
    if (aAt == start) return true;
    const std::string_view text = T.substr(start, aAt - start);
    if (std::all_of(text.begin(), text.end(), Blank)) return false;
    // "]]>" would be a raw '>', refused above; "<!" and "<?" start no element.
    return true;
  }
};

}  // namespace

std::optional<PlainText> PlainText::Read(std::string_view aText, std::string_view aInheritedNs) {
  PlainText r;
  r.Text = aText;
  // A note's elements are some twenty bytes apart.
  r.Elements.reserve(aText.size() / 16 + 4);
  r.Attributes.reserve(aText.size() / 128 + 4);
  if (!Reader(aText, r).Document(aInheritedNs)) return std::nullopt;
  return r;
}

std::optional<std::string_view> PlainText::Attribute(const PlainElement& aElement,
                                                     std::string_view aName) const {
  for (std::size_t i = 0; i < aElement.Attributes; ++i)
    if (Attributes[aElement.FirstAttribute + i].Name == aName)
      return Attributes[aElement.FirstAttribute + i].Value;
  return std::nullopt;
}

std::optional<std::vector<int>> PlainText::ChildElements(int aElement) const {
  const PlainElement& e = Elements[static_cast<std::size_t>(aElement)];
  std::vector<int> r;
  std::size_t at = e.OpenEnd;
  for (std::size_t i = static_cast<std::size_t>(aElement) + 1;
       i < Elements.size() && Elements[i].Open < e.End; ++i) {
    if (Elements[i].Parent != aElement) continue;
    if (Elements[i].Open != at) return std::nullopt;
    r.push_back(static_cast<int>(i));
    at = Elements[i].End;
  }
  if (at != e.Close) return std::nullopt;
  return r;
}

bool PlainText::Within(int aInner, int aOuter) const {
  for (int i = aInner; i >= 0; i = Elements[static_cast<std::size_t>(i)].Parent)
    if (i == aOuter) return true;
  return false;
}

bool PlainText::CanonicalAsWritten(int aElement) const {
  const PlainElement& e = Elements[static_cast<std::size_t>(aElement)];
  if (e.SelfClosed()) return false;
  // A declaration is rendered only where it changes the namespace in scope.
  if (e.DeclaresNs && (e.Parent < 0 || e.Ns == Elements[static_cast<std::size_t>(e.Parent)].Ns))
    return false;
  std::string_view previous;
  for (std::size_t a = 0; a < e.Attributes; ++a) {
    const PlainAttribute& attribute = Attributes[e.FirstAttribute + a];
    if (a == 0 && e.DeclaresNs) continue;
    if (attribute.Name < previous || attribute.Value.find('&') != std::string_view::npos) return false;
    previous = attribute.Name;
  }
  return true;
}

std::string PlainText::Canonical(int aElement) const {
  const PlainElement& top = Elements[static_cast<std::size_t>(aElement)];
  std::string out;
  out.reserve(top.End - top.Open + 64);
  Canonical(aElement, [&out](std::string_view aPiece) { out.append(aPiece); });
  return out;
}

void PlainText::Canonical(int aElement, const std::function<void(std::string_view)>& aWrite) const {
  const auto apex = static_cast<std::size_t>(aElement);
  const PlainElement& top = Elements[apex];
  std::string out;  // a start tag written anew
  std::vector<const PlainAttribute*> sorted;
  std::size_t at = top.Open;
  for (std::size_t i = apex; i < Elements.size() && Elements[i].Open < top.End; ++i) {
    const PlainElement& e = Elements[i];
    // A start tag the canonical form writes as it stands stays in the run handed on whole: no
    // declaration to drop, attributes in order, no reference in a value, not self-closed.
    // Most hold no attribute (nor so a declaration) and are not self-closed.
    if (i != apex && ((e.Attributes == 0 && !e.SelfClosed()) || CanonicalAsWritten(static_cast<int>(i))))
      continue;
    // Text and end tags between start tags are canonical as written (the references the
    // reader lets through are those the canonical form writes).
    if (e.Open > at) aWrite(Text.substr(at, e.Open - at));
    out.clear();
    out += '<';
    out.append(e.Name);
    // The apex renders the namespace in scope; below it a declaration is rendered only
    // where it changes the one in scope.
    const bool renderNs = i == apex ? !e.Ns.empty()
                                    : e.DeclaresNs && e.Ns != Elements[static_cast<std::size_t>(e.Parent)].Ns;
    if (renderNs) {
      out += " xmlns=\"";
      out.append(e.Ns);
      out += '"';
    }
    sorted.clear();
    for (std::size_t a = 0; a < e.Attributes; ++a) {
      const PlainAttribute& attribute = Attributes[e.FirstAttribute + a];
      if (attribute.Name != "xmlns") sorted.push_back(&attribute);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const PlainAttribute* a, const PlainAttribute* b) { return a->Name < b->Name; });
    for (const PlainAttribute* attribute : sorted) {
      out += ' ';
      out.append(attribute->Name);
      out += "=\"";
      // A value's canonical form writes '>' as itself.
      std::string_view v = attribute->Value;
      for (std::size_t gt; (gt = v.find("&gt;")) != std::string_view::npos; v.remove_prefix(gt + 4)) {
        out.append(v.substr(0, gt));
        out += '>';
      }
      out.append(v);
      out += '"';
    }
    out += '>';
    if (e.SelfClosed()) {
      out += "</";
      out.append(e.Name);
      out += '>';
      at = e.End;
    } else {
      at = e.OpenEnd;
    }
    aWrite(out);
  }
  if (top.End > at) aWrite(Text.substr(at, top.End - at));
}

}  // namespace kel::xml
