// A C++ host of the raising form: an access key, accents replaced, and one failure caught as the
// library's exception by reference. Exits 0 when all three behave.
#include <cstdio>
#include <memory>
#include <string>

#include "kelNFELib.hpp"

namespace {

// Calls the exports that raise from C++ and compares their answers with known texts. Each returned
// text goes into a Result, which gives it back to SysFreeString at the end of its scope, while
// Text copies it for comparing and Ascii narrows that copy for printing. A mismatch adds to
// failures and the run goes on, so the exit status sums up the three checks.
struct Free {
  void operator()(kelOLECHAR* aText) const { SysFreeString(aText); }
};
using Result = std::unique_ptr<kelOLECHAR, Free>;

// The length comes from SysStringLen, not from a search for the final zero; a null result reads as
// empty text.
std::u16string Text(const Result& aResult) {
  return aResult ? std::u16string(aResult.get(), SysStringLen(aResult.get())) : std::u16string();
}

std::string Ascii(const std::u16string& aText) { return std::string(aText.begin(), aText.end()); }

}  // namespace

int main() {
  int failures = 0;
  Result key(CalculaChaveNFe(u"2011-04-15", u"35", u"12345678000195", u"55", u"1", u"123",
                             u"1234", u"1"));
  std::printf("key %s\n", Ascii(Text(key)).c_str());
  if (Text(key) != u"35110412345678000195550010000001231000012343") ++failures;

  Result plain(RemoverAcentos(u"Ação às vésperas"));
  std::printf("plain %s\n", Ascii(Text(plain)).c_str());
  if (Text(plain) != u"Acao as vesperas") ++failures;

  // The export raises before Result takes a value, so the handler has nothing to free.
  try {
    Result none(CalculaChaveNFe(u"2011-04-15", u"35", u"12345678000195", u"55", u"1", u"123",
                                u"123456789", u"1"));
    std::printf("no exception for a nine-digit code\n");
    ++failures;
  } catch (const kel::EkelException& e) {
    std::printf("error %s: %s\n", e.ClassName(), e.Message().c_str());
    if (std::string(e.ClassName()) != "EkelCheckParams" ||
        e.Message().find("123456789") == std::string::npos)
      ++failures;
  }
  return failures == 0 ? 0 : 1;
}
