#include "foundation/kelEscUn.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextScan.h"
#include "platform/rtl/Unicode.h"

namespace kel {

std::string TkelEscUn::EscapeText(std::string_view aText) {
  std::string out;
  out.reserve(aText.size());
  for (char c : aText) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

namespace {

struct Entity {
  std::string_view Name;
  char32_t Code;
};

// The 63 named Latin-1 entities both directions know.
constexpr Entity kLatin1[] = {
    {"aacute", 0xE1}, {"Aacute", 0xC1}, {"acirc", 0xE2},  {"Acirc", 0xC2},  {"agrave", 0xE0},
    {"Agrave", 0xC0}, {"atilde", 0xE3}, {"Atilde", 0xC3}, {"aring", 0xE5},  {"Aring", 0xC5},
    {"auml", 0xE4},   {"Auml", 0xC4},   {"aelig", 0xE6},  {"AElig", 0xC6},  {"ccedil", 0xE7},
    {"Ccedil", 0xC7}, {"eacute", 0xE9}, {"Eacute", 0xC9}, {"ecirc", 0xEA},  {"Ecirc", 0xCA},
    {"egrave", 0xE8}, {"Egrave", 0xC8}, {"euml", 0xEB},   {"Euml", 0xCB},   {"eth", 0xF0},
    {"ETH", 0xD0},    {"iacute", 0xED}, {"Iacute", 0xCD}, {"icirc", 0xEE},  {"Icirc", 0xCE},
    {"igrave", 0xEC}, {"Igrave", 0xCC}, {"iuml", 0xEF},   {"Iuml", 0xCF},   {"oacute", 0xF3},
    {"Oacute", 0xD3}, {"ocirc", 0xF4},  {"Ocirc", 0xD4},  {"otilde", 0xF5}, {"Otilde", 0xD5},
    {"ograve", 0xF2}, {"Ograve", 0xD2}, {"oslash", 0xF8}, {"Oslash", 0xD8}, {"ouml", 0xF6},
    {"Ouml", 0xD6},   {"uacute", 0xFA}, {"Uacute", 0xDA}, {"ucirc", 0xFB},  {"Ucirc", 0xDB},
    {"ugrave", 0xF9}, {"Ugrave", 0xD9}, {"uuml", 0xFC},   {"Uuml", 0xDC},   {"ntilde", 0xF1},
    {"Ntilde", 0xD1}, {"yacute", 0xFD}, {"Yacute", 0xDD}, {"thorn", 0xFE},  {"THORN", 0xDE},
    {"reg", 0xAE},    {"copy", 0xA9},   {"szlig", 0xDF}};

// The entity "&name;" at the start of aText, or null.
const Entity* Latin1At(std::string_view text) {
  // Names are compared with letter case, since "Aacute" and "aacute" are different characters. The
  // size test comes first, so the indexing after it stays inside a short text; the 2 stands for
  // "&" and ";".
  for (const auto& e : kLatin1)
    if (text.size() >= e.Name.size() + 2 && text[0] == '&' &&
        text.substr(1, e.Name.size()) == e.Name && text[e.Name.size() + 1] == ';')
      return &e;
  return nullptr;
}

void AppendReference(std::string& out, char32_t code) {
  out += "&#";
  out += std::to_string(static_cast<uint32_t>(code));
  out += ';';
}

}  // namespace

std::string TkelEscUn::Escape(std::string_view t) {
  std::string out;
  out.reserve(t.size() + t.size() / 8);
  std::size_t i = 0;
  while (i < t.size()) {
    // A run of ASCII without '&' is copied whole.
    const std::size_t run = rtl::AsciiRun(t, i, '&');
    out.append(t.substr(i, run - i));
    if ((i = run) >= t.size()) break;
    const auto b = static_cast<unsigned char>(t[i]);
    if (b >= 0x80) {
      AppendReference(out, rtl::NextCodePoint(t, i));
      continue;
    }
    if (b == '&' && (i + 1 >= t.size() || t[i + 1] != '#')) {
      const std::string_view rest = t.substr(i);
      if (rest.starts_with("&lt;") || rest.starts_with("&gt;") || rest.starts_with("&amp;")) {
        out.push_back('&');
        ++i;
        continue;
      }
      if (const Entity* e = Latin1At(rest)) {
        AppendReference(out, e->Code);
        i += e->Name.size() + 2;
        continue;
      }
      out += "&amp;";
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(b));
    ++i;
  }
  return out;
}

std::string TkelEscUn::Unescape(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t amp = t.find('&', i);
    const std::size_t semi = amp == std::string_view::npos ? amp : t.find(';', amp);
    if (semi == std::string_view::npos) {
      out.append(t.substr(i));  // no entity left: the rest is copied unchanged
      break;
    }
    out.append(t.substr(i, amp - i));
    const std::string_view ent = t.substr(amp, semi - amp + 1);
    // Moving past the entity before resolving it means the output is not scanned again: "&amp;lt;"
    // gives "&lt;", not "<".
    i = semi + 1;
    if (ent == "&lt;") {
      out.push_back('<');
    } else if (ent == "&gt;") {
      out.push_back('>');
    } else if (ent == "&amp;") {
      out.push_back('&');
    } else if (ent == "&nbsp;") {
      out.push_back(' ');
    } else if (ent == "&quot;") {
      out.push_back('"');
    } else if (const Entity* e = Latin1At(ent)) {
      rtl::AppendUtf8(out, e->Code);
    } else if (ent.starts_with("&#")) {
      // The digits lie between "&#" and ";", three characters in total, so "&#233;" of size 6
      // gives the 3 characters from position 2. The value is read only after the conversion
      // succeeded.
      int64_t code;
      // A reference that names no character gives nothing, like an unknown entity.
      if (rtl::TryStrToInt64(ent.substr(2, ent.size() - 3), code) && code > 0 &&
          code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
        rtl::AppendUtf8(out, static_cast<char32_t>(code));
    }
  }
  return out;
}

void TkelEscUn::escape(TkelStringStream& h) const { h.SetDataString(Escape(h.DataString())); }
void TkelEscUn::escape(rtl::StringList& h) const { h.SetText(Escape(h.Text())); }
void TkelEscUn::unescape(TkelStringStream& h) const { h.SetDataString(Unescape(h.DataString())); }
void TkelEscUn::unescape(rtl::StringList& h) const { h.SetText(Unescape(h.Text())); }

}  // namespace kel
