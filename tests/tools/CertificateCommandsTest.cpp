// kelnfe certificado, run as a user would: the built program with the store folders and the
// PKCS#12 password in its environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/kelNFeCodes.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

namespace {

using kel::test::Pki;

struct Result {
  int Status = -1;
  std::string Out, Err;
};

// Runs kelnfe with the arguments and the current environment plus aEnv ("NAME=value").
Result Kelnfe(const std::vector<std::string>& aArgs, const std::vector<std::string>& aEnv = {}) {
  kel::test::TempDir dir;
  std::vector<std::string> args = {KELNFE_PROGRAM};
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText(aEnv);
  for (char** e = environ; *e; ++e) envText.push_back(*e);
  std::vector<char*> envp;
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  const std::string out = dir.File("out"), err = dir.File("err");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // setsid: no controlling terminal, so a missing password cannot be asked for.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  Result r;
  if (posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  r.Out = dir.Read("out");
  r.Err = dir.Read("err");
  return r;
}

TEST(CertificadoCommand, ImportsALegacyPfxThenListsShowsExpiryAndRemoves) {
  kel::test::CertStoreEnvScope stores;
  const std::string password = "KELNFE_SENHA_PFX=" + Pki().PfxPassword;

  Result r = Kelnfe({"certificado", "importar", Pki().PfxLegacyFile}, {password});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find(Pki().Issuer.Thumbprint), std::string::npos) << r.Out;

  // The password never shows; the store holds the certificate with its key file.
  EXPECT_EQ((r.Out + r.Err).find(Pki().PfxPassword), std::string::npos);
  EXPECT_EQ(access((stores.CurrentUser() + "/MY/" + Pki().Issuer.Thumbprint + ".key").c_str(),
                   F_OK),
            0);

  // A file that is not PKCS#12 is refused and the other store is not made.
  EXPECT_NE(Kelnfe({"certificado", "importar", Pki().NoKey.CertFile, "--local", "1"}, {password})
                .Status,
            0);
  EXPECT_NE(access(stores.LocalMachine().c_str(), F_OK), 0);
  r = Kelnfe({"certificado", "listar"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out.rfind(Pki().Issuer.Subject + "\t" + Pki().Issuer.Thumbprint + "\t", 0), 0u)
      << r.Out;

  r = Kelnfe({"certificado", "validade", " " + Pki().Issuer.Subject + "\n"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  ASSERT_EQ(r.Out.size(), 20u) << r.Out;  // dd/mm/yyyy hh:nn:ss and a line break
  EXPECT_EQ(r.Out[2], '/');
  EXPECT_EQ(r.Out[13], ':');

  r = Kelnfe({"certificado", "remover", Pki().Issuer.Thumbprint});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Kelnfe({"certificado", "listar"}).Out, "");
}

TEST(CertificadoCommand, ListMarksCertificatesWithoutKeyAndErrorsExitNonZero) {
  kel::test::CertStoreEnvScope stores;
  // A certificate copied into the store without its key.
  kel::test::TempDir none;
  const std::string my = stores.LocalMachine() + "/MY/";
  std::filesystem::create_directories(my);
  none.Write("x", Pki().NoKey.CertPem);
  ASSERT_EQ(rename(none.File("x").c_str(), (my + Pki().NoKey.Thumbprint + ".pem").c_str()), 0);

  Result r = Kelnfe({"certificado", "listar", "--local", "1"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out.rfind("[ERROR] " + Pki().NoKey.Subject + "\t", 0), 0u) << r.Out;

  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Env;
    std::string Message;
  } cases[] = {
      {{"certificado", "importar", Pki().PfxModernFile}, {"KELNFE_SENHA_PFX=errada"},
       "Senha do arquivo PKCS#12 incorreta."},
      {{"certificado", "importar", Pki().PfxCorruptFile}, {"KELNFE_SENHA_PFX=x"},
       "Arquivo PKCS#12 inválido"},
      // No password in the environment and no terminal to ask on.
      {{"certificado", "importar", Pki().PfxModernFile}, {}, "KELNFE_SENHA_PFX"},
      {{"certificado", "importar", none.File("missing.pfx")}, {"KELNFE_SENHA_PFX=x"},
       "missing.pfx"},
      {{"certificado", "validade", "CN=NINGUEM"}, {}, "CN=NINGUEM"},
      {{"certificado", "remover", "CN=NINGUEM"}, {}, "CN=NINGUEM"},
      {{"certificado", "listar", "--local", "7"}, {}, "--local"},
  };
  for (const auto& c : cases) {
    Result e = Kelnfe(c.Args, c.Env);
    EXPECT_NE(e.Status, 0) << c.Args.back();
    EXPECT_NE(e.Err.find(c.Message), std::string::npos) << c.Args.back() << ": " << e.Err;
  }
  EXPECT_EQ(Kelnfe({"certificado", "listar"}).Out, "");  // nothing was imported
}

// The certificate of a legacy PKCS#12 imported through the program signs through it, and the
// document it prints verifies.
TEST(AssinarCommand, SignsWithAnImportedLegacyCertificate) {
  kel::test::CertStoreEnvScope stores;
  ASSERT_EQ(Kelnfe({"certificado", "importar", Pki().PfxLegacyFile},
                   {"KELNFE_SENHA_PFX=" + Pki().PfxPassword})
                .Status,
            0);
  const std::string nfe = KELNFE_SOURCE_DIR "/tests/support/fixtures/nfe_minimal_valid.xml";
  Result r = Kelnfe({"assinar", nfe});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NO_THROW(kel::VerificarAssinaturaXml(r.Out, "xmlns:na='http://www.w3.org/2000/09/xmldsig#'"));
  EXPECT_EQ(r.Out.find("AAAAAAAAAAAAAAAA"), std::string::npos);  // the placeholder went
  EXPECT_EQ(Kelnfe({"assinar", nfe, "--certificado", "CN=NINGUEM"}).Status, 1);
  Result none = Kelnfe({"assinar", nfe, "--local", "1"});
  EXPECT_NE(none.Status, 0);
  EXPECT_NE(none.Err.find("Nenhum certificado"), std::string::npos) << none.Err;
}

}  // namespace
