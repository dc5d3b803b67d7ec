/*
 * Exercises exceptions that write themselves to a log file while being constructed, so building
 * one is enough and no throw is needed. The fixture points the program folder at a temporary one,
 * and the tests read the resulting log back line by line. Certificate, data set and plain
 * exceptions leave no line. When the write fails, EkelLogException reaches the caller instead, and
 * the exception that was lost waits in a per-thread slot until it is taken.
 */
#include "foundation/kelException.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <regex>
#include <unistd.h>
#include <thread>

#include "foundation/kelLogWriter.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/StringList.h"
#include "support/TempDir.h"

namespace kel {

class ExceptionLog : public ::testing::Test {
 protected:
  // A missing file gives an empty vector, so a test can check that nothing was logged without
  // creating the log first.
  std::vector<std::string> Lines() {
    rtl::StringList l;
    if (rtl::FileExists(FDir.File("nfe_exception.log"))) l.LoadFromFile(FDir.File("nfe_exception.log"));
    return l.Items();
  }
  // Must stay declared before FScope, which is built from its path. Members are destroyed in
  // reverse order, so the folder also outlives the scope.
  test::TempDir FDir;
  test::ProgramDirScope FScope{FDir.Path()};
};

TEST_F(ExceptionLog, NFeFamilyLogsOneLineInTheCreateForm) {
  try {
    throw EkelNFeCheckParams("Tipos de Emissão (1-Normal / 2-SCAN)");
  } catch (const EkelNFeException& e) {
    EXPECT_EQ(e.LogFile(), FDir.File("nfe_exception.log"));
    EXPECT_STREQ(e.ClassName(), "EkelNFeCheckParams");
  }
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::regex form(R"(\[\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2}:\d{3}\] \d+ -  EkelNFeCheckParams : Tipos de Emissão \(1-Normal / 2-SCAN\))");
  EXPECT_TRUE(std::regex_match(lines[0], form)) << lines[0];
  EXPECT_EQ(FDir.Read("nfe_exception.log").substr(FDir.Read("nfe_exception.log").size() - 2), "\r\n");
}

TEST_F(ExceptionLog, CreateFmtLogsTheFormattedMessageWithOneBlank) {
  // Built but never thrown, yet it is logged. This form puts one blank after the dash, where
  // direct construction puts two.
  const auto e = CreateFmt<EkelNFeConfigException>("Arquivo %s inválido", {"x.ini"});
  EXPECT_EQ(e.Message(), "Arquivo x.ini inválido");
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("] "), std::string::npos);
  EXPECT_NE(lines[0].find(" - EkelNFeConfigException : Arquivo x.ini inválido"), std::string::npos);
  EXPECT_EQ(lines[0].find(" -  "), std::string::npos);
}

TEST_F(ExceptionLog, OutsideTheNFeFamilyNothingIsLogged) {
  EkelCertificateException a("sem certificado");
  EkelDataSetException b("x");
  EkelException c("y");
  EXPECT_EQ(a.LogFile(), "");
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ExceptionLog, TreeAndClassNames) {
  struct Case {
    std::function<void()> raise;
    const char* name;
  };
  const Case cases[] = {
      {[] { throw EkelTemplateNotFoundException("t"); }, "EkelTemplateNotFoundException"},
      {[] { throw EkelNfeDataSetConfigException("t"); }, "EkelNfeDataSetConfigException"},
      {[] { throw EkelNFeValidadeAssinatura("t"); }, "EkelNFeValidadeAssinatura"},
      {[] { throw EkelNFeDPecException("t"); }, "EkelNFeDPecException"},
  };
  for (const auto& c : cases) {
    try {
      c.raise();
    } catch (const EkelException& e) {
      EXPECT_STREQ(e.ClassName(), c.name);
    }
  }
  EXPECT_THROW(throw EkelTemplateNotFoundException("t"), EkelFileNotFoundException);
  EXPECT_THROW(throw EkelNfeDataSetConfigException("t"), EkelDataSetException);
  EXPECT_THROW(throw EkelNFeRuleException("t"), EkelNFeException);
  EXPECT_THROW(throw EkelNFeDPecException("t"), Exception);
  // EkelNFeValidadeAssinatura and EkelNFeRuleException are each built once and give one line each.
  // The other classes are built twice, so logging from one of them would add two lines.
  EXPECT_EQ(Lines().size(), 2u);  // the two NF-e family members logged
}

TEST_F(ExceptionLog, TwoThreadsLeaveTwoWholeLines) {
  constexpr int kPerThread = 200;
  // Long messages make mixed writes more likely to show. Each thread wraps its text in its own
  // letter, so a torn or merged line has the wrong ends or contains the other thread's letter.
  const std::string longText(2000, 'x');
  auto raise = [&](const char* tag) {
    for (int i = 0; i < kPerThread; ++i) EkelNFeException e(std::string(tag) + longText + tag);
  };
  std::thread a(raise, "A"), b(raise, "B");
  a.join();
  b.join();
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u * kPerThread);
  for (const auto& l : lines) {
    const bool whole = (l.ends_with("A" + longText + "A") && l.find("B") == std::string::npos) ||
                       (l.ends_with("B" + longText + "B") && l.find(": A") == std::string::npos);
    ASSERT_TRUE(whole) << l.substr(0, 80);
  }
}

TEST_F(ExceptionLog, AnUnwritableLogDeliversEkelLogExceptionNamingTheFile) {
  // A folder in the log's place cannot be appended to, even by root; a read-only host folder
  // stops other users the same way.
  ASSERT_EQ(::mkdir(FDir.File("nfe_exception.log").c_str(), 0755), 0);
  try {
    // The log write fails inside the constructor, so EkelLogException leaves this expression
    // before the throw itself happens.
    throw EkelNFeCheckParams("falha");
  } catch (const EkelLogException& e) {
    EXPECT_EQ(e.Message(), "Não foi possível gravar o log no arquivo " + FDir.File("nfe_exception.log") + ".");
  } catch (...) {
    FAIL() << "expected EkelLogException";
  }
}

TEST_F(ExceptionLog, ReadOnlyFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  // Mode 0555 takes write permission from the owner as well. Root ignores such bits, hence the
  // skip above.
  ASSERT_EQ(::chmod(FDir.Path().c_str(), 0555), 0);
  EXPECT_THROW(EkelNFeException("x"), EkelLogException);
  ::chmod(FDir.Path().c_str(), 0755);
}

}  // namespace kel

namespace kel {

// A log that cannot be written (its name is a folder, which stops root as well): the caller
// gets EkelLogException, and the exception that was lost is kept for it on this thread.
TEST_F(ExceptionLog, UnwritableLogKeepsWhatWasLost) {
  ASSERT_EQ(::mkdir(FDir.File("nfe_exception.log").c_str(), 0755), 0);
  (void)TakeUnloggedException();
  try {
    throw CreateFmt<EkelNFeCheckParams>("campo %s vazio", {"CNPJ"});
  } catch (const EkelLogException& e) {
    EXPECT_NE(e.Message().find("nfe_exception.log"), std::string::npos) << e.Message();
  }
  // Taking also clears the slot, so the second take returns an empty name. A thread that lost
  // nothing gets an empty record.
  const UnloggedException lost = TakeUnloggedException();
  EXPECT_EQ(lost.ClassName, "EkelNFeCheckParams");
  EXPECT_EQ(lost.Message, "campo CNPJ vazio");
  EXPECT_EQ(TakeUnloggedException().ClassName, "");
  std::thread other([] { EXPECT_EQ(TakeUnloggedException().Message, ""); });
  other.join();
}

}  // namespace kel
