// A C++ host linked against the .so catches the library's exceptions by reference and reads
// their class name and message.
#include <gtest/gtest.h>

#include <string>

#include "kelNFELib.hpp"

namespace {

TEST(HostExceptions, CatchesConvertErrorFromAnExport) {
  const char16_t bad[] = {u'a', 0xD800, u'b', 0};
  try {
    kelBSTR r = RemoverAcentos(bad);
    SysFreeString(r);
    FAIL() << "a lone surrogate must raise";
  } catch (const kel::EConvertError& e) {
    EXPECT_STREQ(e.ClassName(), "EConvertError");
    EXPECT_NE(e.Message().find("surrogate"), std::string::npos);
  }
}

TEST(HostExceptions, BaseClassCatchesAndWhatMatches) {
  const char16_t bad[] = {0xDC00, 0};
  try {
    RemoverAcentos(bad);
    FAIL();
  } catch (const kel::Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EConvertError");
    EXPECT_EQ(std::string(e.what()), e.Message());
    EXPECT_NE(dynamic_cast<const kel::EConvertError*>(&e), nullptr);
    EXPECT_EQ(dynamic_cast<const kel::EkelException*>(&e), nullptr);
  }
}

}  // namespace
