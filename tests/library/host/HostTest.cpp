// A host program's view of the library: load the built .so with dlopen, call exports with
// UTF-16 text, free results with SysFreeString.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "kelNFELib.h"

namespace {

// Ties the loaded library to a scope: function pointers taken from it are valid only while the
// object lives, and strings must be released before it goes.
class Library {
 public:
  Library() : FHandle(dlopen(KELNFE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (FHandle) dlclose(FHandle);
  }
  void* Handle() const { return FHandle; }
  template <class F>
  F Symbol(const char* name) const {
    // A missing name comes back as null, so tests check the pointers before calling them.
    return reinterpret_cast<F>(dlsym(FHandle, name));
  }

 private:
  void* FHandle;
};

using RemoverFn = kelBSTR (*)(const kelOLECHAR*);
using FreeFn = void (*)(kelBSTR);
using LenFn = uint32_t (*)(kelBSTR);

TEST(HostLoad, RemoverAcentosThroughDlopen) {
  Library lib;
  ASSERT_NE(lib.Handle(), nullptr) << dlerror();
  auto remover = lib.Symbol<RemoverFn>("RemoverAcentos");
  auto release = lib.Symbol<FreeFn>("SysFreeString");
  auto length = lib.Symbol<LenFn>("SysStringLen");
  ASSERT_TRUE(remover && release && length);

  // Accented letters lose their marks and º and ª become o and a, while the dash and ĕ are
  // expected to come through unchanged.
  const std::u16string text = u"Ação às ÚLTIMAS horas, nº 1ª – ĕ";
  kelBSTR r = remover(text.c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::u16string(r, length(r)), u"Acao as ULTIMAS horas, no 1a – ĕ");
  // The terminator lies just past the counted length.
  EXPECT_EQ(r[length(r)], 0);
  release(r);

  const std::u16string empty;
  // Empty and null input both give null, leaving nothing to release.
  EXPECT_EQ(remover(empty.c_str()), nullptr);
  EXPECT_EQ(remover(nullptr), nullptr);
}

TEST(HostLoad, LoadUnloadTwiceInOneProcess) {
  // Each pass closes its library at the end of the body, so the second dlopen follows a dlclose.
  for (int i = 0; i < 2; ++i) {
    Library lib;
    ASSERT_NE(lib.Handle(), nullptr) << dlerror();
    auto remover = lib.Symbol<RemoverFn>("RemoverAcentos");
    auto release = lib.Symbol<FreeFn>("SysFreeString");
    const std::u16string text = u"é";
    kelBSTR r = remover(text.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0], u'e');
    release(r);
  }
}

// The OLE functions are plain C: a length that cannot be allocated gives a null string.
TEST(HostLoad, OleAllocationThatCannotBeMadeIsNull) {
  Library lib;
  ASSERT_NE(lib.Handle(), nullptr) << dlerror();
  using AllocFn = kelBSTR (*)(const kelOLECHAR*, uint32_t);
  auto alloc = lib.Symbol<AllocFn>("SysAllocStringLen");
  auto release = lib.Symbol<FreeFn>("SysFreeString");
  auto length = lib.Symbol<LenFn>("SysStringLen");
  ASSERT_TRUE(alloc && release && length);
  // At two bytes a character, 0x7FFFFFFF needs 0xFFFFFFFE bytes, just within 32 bits, while
  // 0xFFFFFFFF goes beyond them.
  for (uint32_t huge : {0x7FFFFFFFu, 0xFFFFFFFFu}) EXPECT_EQ(alloc(nullptr, huge), nullptr) << huge;
  kelBSTR s = alloc(u"ab", 2);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(length(s), 2u);
  release(s);
}

TEST(HostLoad, InternalSymbolsAreNotVisible) {
  Library lib;
  ASSERT_NE(lib.Handle(), nullptr);
  // The mangled name of kel::RemoverAcentos taking a std::string_view; it has to follow any change
  // of that signature.
  EXPECT_EQ(dlsym(lib.Handle(), "_ZN3kel14RemoverAcentosESt17basic_string_viewIcSt11char_traitsIcEE"),
            nullptr);
}

}  // namespace
