// The library's entry: start-up at load, shut-down at unload, and the shared export steps.
#include "library/kelNFELibrary.h"

#include "foundation/kelException.h"
#include "platform/rtl/OleString.h"
#include "platform/rtl/ProgramDir.h"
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

}  // namespace

void CheckStarted() {
  if (!runtime::Started()) throw EkelSignatureException("can not initialize COM Lib");
}

std::u16string_view ArgUtf16(const kelOLECHAR* aText) {
  if (!aText) return std::u16string_view();
  return std::u16string_view(aText);
}

std::string Arg(const kelOLECHAR* aText) { return rtl::Utf16ToUtf8(ArgUtf16(aText)); }

kelBSTR Result(const std::string& aText) { return rtl::OleResultUtf8(aText); }

kelBSTR Result(std::u16string_view aText) { return rtl::OleResult(aText); }

}  // namespace kel::library
