// A C++ host linked against the .so catches the library's exceptions by reference and reads
// their class name and message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kelNFELib.hpp"

namespace {

// Checks that exceptions raised inside the shared library keep their type, class name and message
// when a host catches them by reference. The first two tests use broken UTF-16 to raise a
// conversion error, caught once by its own class and once by the base class. The last runs a table
// with one failing call for each family of exports, then reads the exception log that those calls
// left behind.
TEST(HostExceptions, CatchesConvertErrorFromAnExport) {
  // 0xD800 opens a surrogate pair, but the unit after it is an ordinary b, so the pair is never
  // completed.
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
  // Here the fault is the other half: 0xDC00 may only follow a high surrogate, and it stands
  // first.
  const char16_t bad[] = {0xDC00, 0};
  try {
    RemoverAcentos(bad);
    FAIL();
  } catch (const kel::Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EConvertError");
    EXPECT_EQ(std::string(e.what()), e.Message());
    EXPECT_NE(dynamic_cast<const kel::EConvertError*>(&e), nullptr);
    // The conversion error derives from kel::Exception but not from EkelException, so a host that
    // catches only the latter would miss it.
    EXPECT_EQ(dynamic_cast<const kel::EkelException*>(&e), nullptr);
  }
}

// One failure of each family of exports reaches the host as the library's class; the NF-e
// family's are in the exception log of the program directory too.
TEST(HostExceptions, EachFamilyRaisesTheLibrarysClass) {
  // The lambdas below capture these strings by reference, so they must outlive the table.
  const std::u16string missing = u"/nonexistent/kelnfe/nada.xml", id = u"NFe1";
  struct Case {
    const char* Family;
    std::function<void()> Call;
    // The lambdas return the pointer of a dynamic_cast, which turns into true when the cast
    // succeeds.
    std::function<bool(const kel::Exception&)> IsExpected;
    const char* Message;
  };
  const std::vector<Case> cases = {
      {"operations", [] { StatusDoServico(nullptr, 3); },
       [](const kel::Exception& e) { return dynamic_cast<const kel::EkelNFeCheckParams*>(&e); },
       "Tipos de Emissão (1-Normal / 2-SCAN)"},
      {"conversion", [] { ConverterLoteParaXml(u"x", nullptr, 0, nullptr); },
       [](const kel::Exception& e) { return dynamic_cast<const kel::EkelNFeException*>(&e); },
       "Modalidade de conversão está obsoleta Utilize: [1] Km4 - Brivanta / [2] Rec - Sefaz"},
      {"danfe", [] { EmailDanfe(nullptr, nullptr, nullptr, nullptr); },
       [](const kel::Exception& e) { return dynamic_cast<const kel::EkelNFeException*>(&e); },
       "Este método está obsoleto. Utilize: EnviarNotaDestinatario ou EnviarNotaDestinatarioAnexos"},
      {"logs", [&] { LerLog(missing.c_str()); },
       [](const kel::Exception& e) { return dynamic_cast<const kel::EkelNFeCheckParams*>(&e); },
       nullptr},
      {"certificates", [&] { ImportarCertificado(missing.c_str(), nullptr, 0); },
       [](const kel::Exception& e) {
         return dynamic_cast<const kel::EkelFileNotFoundException*>(&e);
       },
       "Arquivo PKCS#12 não encontrado: /nonexistent/kelnfe/nada.xml"},
      {"recipient",
       [&] { GerarXMLEnvioDestinatario(id.c_str(), missing.c_str(), missing.c_str(), nullptr, nullptr); },
       [](const kel::Exception& e) { return dynamic_cast<const kel::EkelException*>(&e); },
       nullptr},
  };
  for (const Case& c : cases) {
    try {
      c.Call();
      ADD_FAILURE() << c.Family << ": no exception";
    } catch (const kel::Exception& e) {
      EXPECT_TRUE(c.IsExpected(e)) << c.Family << ": " << e.ClassName() << " " << e.Message();
      // A null Message leaves the text unchecked, and the class alone decides.
      if (c.Message) {
        EXPECT_EQ(e.Message(), c.Message) << c.Family;
      }
    }
  }
  // Read after the loop, because the refusal looked for here is raised by the table's first case.
  // KELNFE_HOME must name the program directory.
  std::ifstream log(std::string(std::getenv("KELNFE_HOME")) + "/nfe_exception.log", std::ios::binary);
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("Tipos de Emissão (1-Normal / 2-SCAN)"), std::string::npos);
}

}  // namespace
