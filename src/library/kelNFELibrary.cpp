// The library's entry: start-up at load, shut-down at unload, and the shared export steps.
#include "library/kelNFELibrary.h"

#include <exception>

#include "component/kelNFeSCAN.h"
#include "foundation/kelException.h"
#include "platform/rtl/OleString.h"
#include "platform/rtl/ProgramDir.h"
#include "platform/rtl/TextScan.h"
#include "platform/rtl/Unicode.h"
#include "platform/runtime/Runtime.h"

namespace kel::library {

namespace {

// Load: the program directory is read once, then the XML and crypto libraries start. A failure
// cannot fail the load itself; the first export called reports it.
__attribute__((constructor)) void OnLoad() {
  rtl::ProgramDirectory();
  runtime::Start();
}

__attribute__((destructor)) void OnUnload() { runtime::Stop(); }

bool NeedsQuotes(const std::string& aLine) {
  for (const char c : aLine)
    if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '|' || c == '\x7f') return true;
  return false;
}

// A message as an OLE string without raising: bytes that are no UTF-8 become U+FFFD, and a
// string that cannot be allocated is null.
kelBSTR ErrorText(std::string_view aText) noexcept {
  try {
    std::u16string out;
    out.reserve(aText.size());
    for (std::size_t at = 0; at < aText.size();) rtl::AppendUtf16(out, rtl::NextCodePoint(aText, at));
    return rtl::OleAlloc(out.data(), static_cast<uint32_t>(out.size()));
  } catch (...) {
    return nullptr;
  }
}

int32_t Report(kelError* aError, std::string_view aClass, std::string_view aMessage,
               int32_t aStatus) noexcept {
  if (aError) {
    aError->ClassName = ErrorText(aClass);
    aError->Message = ErrorText(aMessage);
  }
  return aStatus;
}

}  // namespace

void CheckStarted() {
  if (!runtime::Started()) throw EkelSignatureException("can not initialize COM Lib");
}

std::u16string_view ArgUtf16(const kelOLECHAR* aText) {
  if (!aText) return std::u16string_view();
  return std::u16string_view(aText, rtl::TerminatedLength(aText));
}

std::string Arg(const kelOLECHAR* aText) { return rtl::Utf16ToUtf8(ArgUtf16(aText)); }

kelBSTR Result(const std::string& aText) { return rtl::OleResultUtf8(aText); }

kelBSTR Result(std::u16string_view aText) { return rtl::OleResult(aText); }

std::unique_ptr<TkelNFe> ComponentePorTipo(int32_t aTipoEmissao) {
  switch (aTipoEmissao) {
    case 1:
      return std::make_unique<TkelNFe>();
    case 2:
      return std::make_unique<TkelNFeSCAN>();
    default:
      throw EkelNFeCheckParams("Tipos de Emissão (1-Normal / 2-SCAN)");
  }
}

std::string JuntarLista(const rtl::StringList& aList) {
  if (aList.Count() == 1 && aList[0].empty()) return "\"\"";
  std::string out;
  for (int i = 0; i < aList.Count(); ++i) {
    if (i > 0) out += '|';
    const std::string& line = aList[i];
    if (!NeedsQuotes(line)) {
      out += line;
      continue;
    }
    out += '"';
    for (const char c : line) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

void ClearError(kelError* aError) noexcept {
  if (aError) *aError = kelError{nullptr, nullptr};
}

// Called inside a catch: the library's exceptions carry their class; memory that ran out and
// anything else have no class of the library's.
int32_t StatusOfCurrentException(kelError* aError) noexcept {
  try {
    throw;
  } catch (const Exception& e) {
    return Report(aError, e.ClassName(), e.Message(), KELNFE_ERROR);
  } catch (const std::bad_alloc&) {
    return Report(aError, "", "Out of memory", KELNFE_OUT_OF_MEMORY);
  } catch (const std::exception& e) {
    return Report(aError, "", e.what(), KELNFE_UNKNOWN_ERROR);
  } catch (...) {
    return Report(aError, "", "", KELNFE_UNKNOWN_ERROR);
  }
}

}  // namespace kel::library
