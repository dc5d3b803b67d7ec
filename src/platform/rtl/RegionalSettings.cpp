/*
 * Answers how dates, times and numbers are written, from the locale that the environment names.
 * Each query reads the variables again, opens that locale for the one question and falls back to
 * fixed values for the C locale or one that cannot be opened. The conversion functions at the end
 * build on these queries.
 */
#include "platform/rtl/RegionalSettings.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

namespace kel::rtl {

namespace {

// The locale name the environment gives for a category, as setlocale(cat, "") would pick it.
std::string LocaleName(const char* categoryVar) {
  // The first variable that is set and not empty wins, so LC_ALL overrides the category and LANG
  // comes last.
  for (const char* var : {"LC_ALL", categoryVar, "LANG"})
    if (const char* v = std::getenv(var); v && *v) return v;
  return "C";
}

bool IsPosix(const std::string& name) { return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0; }

// Holds a locale_t for one query.
class Locale {
 public:
  // newlocale leaves the process's own locale untouched; it returns null for an unknown name, so
  // get() must be tested before use.
  Locale(int mask, const std::string& name) : FLoc(newlocale(mask, name.c_str(), nullptr)) {}
  ~Locale() {
    if (FLoc) freelocale(FLoc);
  }
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;
  locale_t get() const { return FLoc; }

 private:
  locale_t FLoc;
};

// "%d/%m/%Y" -> "dd/mm/yyyy".
std::string FromStrftime(const std::string& f) {
  std::string out;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%' || i + 1 >= f.size()) {
      out.push_back(f[i]);
      continue;
    }
    switch (f[++i]) {
      case 'd': case 'e': out += "dd"; break;
      case 'm': out += "mm"; break;
      case 'Y': out += "yyyy"; break;
      case 'y': out += "yy"; break;
      case 'H': case 'I': out += "hh"; break;
      case 'M': out += "nn"; break;
      case 'S': out += "ss"; break;
      case 'p': break;
      case 'D': out += "mm/dd/yy"; break;
      case 'T': out += "hh:nn:ss"; break;
      default: break;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

// A time pattern of the LC_TIME locale in the platform's letters; aPosix for the C locale.
std::string TimePattern(nl_item aItem, const char* aPosix) {
  const std::string name = LocaleName("LC_TIME");
  if (IsPosix(name)) return aPosix;
  Locale loc(LC_TIME_MASK, name);
  if (!loc.get()) return aPosix;
  // nl_langinfo_l returns text that belongs to the locale, so it is turned into a string while loc
  // still exists.
  return FromStrftime(nl_langinfo_l(aItem, loc.get()));
}

std::string ShortDateFormat() { return TimePattern(D_FMT, "dd/mm/yyyy"); }

std::string LongTimeFormat() { return TimePattern(T_FMT, "hh:nn:ss"); }

char DecimalSeparator() {
  const std::string name = LocaleName("LC_NUMERIC");
  if (IsPosix(name)) return ',';
  Locale loc(LC_NUMERIC_MASK, name);
  if (!loc.get()) return ',';
  const char* radix = nl_langinfo_l(RADIXCHAR, loc.get());
  return radix && *radix ? *radix : ',';
}

std::string DateToStr(TDateTime value) { return FormatDateTime(ShortDateFormat(), value); }

std::string DateTimeToStr(TDateTime value) {
  const DateParts p = DecodeDateTime(value);
  // A value at exactly midnight is shown as a date alone.
  if (p.Hour == 0 && p.Minute == 0 && p.Second == 0 && p.MSec == 0) return DateToStr(value);
  return FormatDateTime(ShortDateFormat() + " " + LongTimeFormat(), value);
}

std::string FloatToStr(double value) {
  char buf[64];
  // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3.
  std::snprintf(buf, sizeof buf, "%.15g", value);
  std::string s = buf;
  const char sep = DecimalSeparator();
  for (char& c : s)
    if (c == '.') c = sep;
  return s;
}

}  // namespace kel::rtl
