#include "platform/rtl/Format.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kel {

namespace {

// Being noreturn, it lets the callers dereference a std::get_if result right after the null test.
[[noreturn]] void Invalid(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

void Pad(std::string& out, std::string_view piece, int width, bool left) {
  const int fill = width - static_cast<int>(piece.size());
  if (fill > 0 && !left) out.append(static_cast<std::size_t>(fill), ' ');
  out += piece;
  if (fill > 0 && left) out.append(static_cast<std::size_t>(fill), ' ');
}

}  // namespace

std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args) {
  const std::vector<const FormatArg*> list = [&] {
    std::vector<const FormatArg*> v;
    for (const auto& a : args) v.push_back(&a);
    return v;
  }();
  std::vector<bool> used(list.size(), false);
  std::string out;
  // Room for the texts once: a template holding a note grows no copy of it.
  std::size_t room = fmt.size() + 32;
  for (const FormatArg* a : list)
    if (const auto* s = std::get_if<std::string_view>(&a->Value())) room += s->size();
  out.reserve(room);
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < fmt.size()) {
    // The text up to the next placeholder, whole.
    const std::size_t percent = std::min(fmt.find('%', i), fmt.size());
    out.append(fmt.substr(i, percent - i));
    if ((i = percent) >= fmt.size()) break;
    ++i;
    if (i >= fmt.size()) Invalid(fmt);
    if (fmt[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // [index:] [-] [width] [.prec] type
    std::size_t start = i;
    int number = -1;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      number = (number < 0 ? 0 : number) * 10 + (fmt[i] - '0');
      ++i;
    }
    if (i < fmt.size() && fmt[i] == ':' && number >= 0) {
      next = static_cast<std::size_t>(number);
      ++i;
    } else {
      i = start;
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width = width * 10 + (fmt[i++] - '0');
    int prec = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      prec = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') prec = prec * 10 + (fmt[i++] - '0');
    }
    if (i >= fmt.size()) Invalid(fmt);
    const char type = static_cast<char>(fmt[i] | 0x20);
    ++i;
    if (next >= list.size()) Invalid(fmt);
    const auto& value = list[next]->Value();
    used[next] = true;
    ++next;
    std::string piece;
    switch (type) {
      case 's': {
        const auto* s = std::get_if<std::string_view>(&value);
        if (!s) Invalid(fmt);
        Pad(out, prec >= 0 && static_cast<std::size_t>(prec) < s->size() ? s->substr(0, prec) : *s,
            width, left);
        continue;
      }
      case 'd':
      case 'u':
      case 'x': {
        const auto* n = std::get_if<int64_t>(&value);
        if (!n) Invalid(fmt);
        char buf[32];
        if (type == 'x')
          std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(*n));
        else if (type == 'u')
          std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(*n));
        else
          std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(*n));
        piece = buf;
        if (prec > 0) {
          const bool neg = !piece.empty() && piece[0] == '-';
          std::string digits = neg ? piece.substr(1) : piece;
          if (static_cast<int>(digits.size()) < prec)
            digits.insert(0, static_cast<std::size_t>(prec) - digits.size(), '0');
          piece = neg ? "-" + digits : digits;
        }
        break;
      }
      case 'f': {
        double d;
        if (const auto* f = std::get_if<double>(&value))
          d = *f;
        else
          Invalid(fmt);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", prec < 0 ? 2 : prec, d);
        piece = buf;
        break;
      }
      default:
        Invalid(fmt);
    }
    Pad(out, piece, width, left);
  }
  for (bool u : used)
    if (!u) Invalid(fmt);
  return out;
}

}  // namespace kel
