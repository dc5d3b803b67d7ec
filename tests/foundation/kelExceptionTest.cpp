#include "foundation/kelException.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>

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
    throw EkelNFeCheckParams("falha");
  } catch (const EkelLogException& e) {
    EXPECT_EQ(e.Message(), "Não foi possível gravar o log no arquivo " + FDir.File("nfe_exception.log") +
                              ": " + std::strerror(EISDIR) + ".");
  } catch (...) {
    FAIL() << "expected EkelLogException";
  }
}

// Runs aCheck as an unprivileged user (nobody, when the tests run as root) in a child process;
// its gtest failures count as the child's exit status.
int AsUnprivilegedUser(const std::function<void()>& aCheck) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
         ::setresuid(65534, 65534, 65534) != 0))
      ::_exit(3);
    aCheck();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A program directory the user cannot write (an installation's): the line goes to the user's
// state folder, made private when missing; with no state folder to be had the write fails
// naming the file it tried.
TEST_F(ExceptionLog, AnUnwritableProgramDirectoryLogsInTheUsersStateFolder) {
  test::TempDir home;
  ASSERT_EQ(::chmod(FDir.Path().c_str(), 0555), 0);
  ASSERT_EQ(::chown(home.Path().c_str(), 65534, 65534) == 0 || ::geteuid() != 0, true);
  const std::string state = home.File(".local/state/kelnfe/");
  const int rc = AsUnprivilegedUser([&] {
    ::setenv("HOME", home.Path().c_str(), 1);
    ::unsetenv("XDG_STATE_HOME");
    try {
      throw EkelNFeCheckParams("falha do envio");
    } catch (const EkelNFeCheckParams& e) {
      EXPECT_EQ(e.LogFile(), state + "nfe_exception.log");
    } catch (const Exception& e) {
      ADD_FAILURE() << e.ClassName() << ": " << e.Message();
    }
    std::string bytes;
    EXPECT_TRUE(rtl::ReadFileBytes(state + "nfe_exception.log", bytes));
    EXPECT_NE(bytes.find("EkelNFeCheckParams : falha do envio\r\n"), std::string::npos) << bytes;
    struct stat st {};
    EXPECT_EQ(::stat(state.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(rtl::FileExists(FDir.File("nfe_exception.log")));

    // XDG_STATE_HOME wins over the home; a relative one is not a state folder.
    ::setenv("XDG_STATE_HOME", home.File("estado").c_str(), 1);
    EXPECT_EQ(NFeExceptionLogFile(), home.File("estado/kelnfe/nfe_exception.log"));
    ::setenv("XDG_STATE_HOME", "relativo", 1);
    EXPECT_EQ(NFeExceptionLogFile(), state + "nfe_exception.log");

    // A state folder that cannot be made either: the failure names the file it tried.
    ::setenv("XDG_STATE_HOME", FDir.File("estado").c_str(), 1);
    try {
      throw EkelNFeCheckParams("falha");
    } catch (const EkelLogException& e) {
      EXPECT_EQ(e.Message(), "Não foi possível gravar o log no arquivo " +
                                FDir.File("estado/kelnfe/nfe_exception.log") + ": " +
                                std::strerror(ENOENT) + ".");
    } catch (...) {
      ADD_FAILURE() << "expected EkelLogException";
    }
  });
  ::chmod(FDir.Path().c_str(), 0755);
  EXPECT_EQ(rc, 0);
}

// A program directory the user can write keeps the log, as a host's own folder does.
TEST_F(ExceptionLog, AWritableProgramDirectoryKeepsTheLog) {
  test::TempDir home;
  ASSERT_EQ(::chmod(FDir.Path().c_str(), 0777), 0);
  const int rc = AsUnprivilegedUser([&] {
    ::setenv("HOME", home.Path().c_str(), 1);
    EXPECT_EQ(NFeExceptionLogFile(), FDir.File("nfe_exception.log"));
  });
  EXPECT_EQ(rc, 0);
  // A log there that the user may not append to (made by another user) sends it home.
  if (::geteuid() != 0) return;
  FDir.Write("nfe_exception.log", "");
  ASSERT_EQ(::chmod(FDir.File("nfe_exception.log").c_str(), 0644), 0);
  ASSERT_EQ(::chown(home.Path().c_str(), 65534, 65534), 0);
  const int other = AsUnprivilegedUser([&] {
    ::setenv("HOME", home.Path().c_str(), 1);
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(NFeExceptionLogFile(), home.File(".local/state/kelnfe/nfe_exception.log"));
  });
  EXPECT_EQ(other, 0);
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
