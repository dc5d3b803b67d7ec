// kelnfe certificado and assinar, run as a user would: the built program with the store
// folders and the PKCS#12 password in its environment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "foundation/kelNFeCodes.h"
#include "support/TestPki.h"
#include "tools/RunKelnfe.h"

namespace kel::test {
namespace {

TEST(CertificadoCommand, ImportsALegacyPfxThenListsShowsExpiryAndRemoves) {
  KelnfeHome home;
  home.Configure({{"NomeCertificado", Pki().Issuer.Subject}});
  const std::string password = "KELNFE_SENHA_PFX=" + Pki().PfxPassword;

  Ran r = home.Run({"certificado", "importar", Pki().PfxLegacyFile}, {.Env = {password}});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, Pki().Issuer.Thumbprint + "\n");
  // The password never shows; the store holds the certificate with its key file.
  EXPECT_EQ((r.Out + r.Err).find(Pki().PfxPassword), std::string::npos);
  const char* user = std::getenv("KELNFE_CERTSTORE_CURRENT_USER");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(access((std::string(user) + "/MY/" + Pki().Issuer.Thumbprint + ".key").c_str(), F_OK), 0);

  // The subject holds blanks: the library quotes it in its joined list, the program prints
  // it as it is.
  r = home.Run({"certificado", "listar"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, Pki().Issuer.Subject + "\n");

  r = home.Run({"certificado", "validade"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(std::regex_match(r.Out, std::regex(R"(\d{2}/\d{2}/\d{4}\n)"))) << r.Out;

  r = home.Run({"certificado", "remover", Pki().Issuer.Subject});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(home.Run({"certificado", "listar"}).Out, "");
  r = home.Run({"certificado", "remover", Pki().Issuer.Subject});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("was not removed"), std::string::npos) << r.Err;
}

TEST(CertificadoCommand, FailuresExitNonZeroWithTheirReason) {
  KelnfeHome home;
  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Env;
    std::string Message;
  } cases[] = {
      {{"certificado", "importar", Pki().PfxModernFile}, {"KELNFE_SENHA_PFX=errada"}, "Senha do arquivo PKCS#12 incorreta."},
      {{"certificado", "importar", Pki().PfxCorruptFile}, {"KELNFE_SENHA_PFX=x"}, "Arquivo PKCS#12 inválido"},
      {{"certificado", "importar", Pki().NoKey.CertFile, "--local", "1"}, {"KELNFE_SENHA_PFX=x"}, ": "},
      // No password in the environment and no terminal to ask on.
      {{"certificado", "importar", Pki().PfxModernFile}, {}, "KELNFE_SENHA_PFX"},
      {{"certificado", "importar", home.File("missing.pfx")}, {"KELNFE_SENHA_PFX=x"}, "missing.pfx"},
      {{"certificado", "importar", Pki().PfxModernFile, "--local", "7"}, {"KELNFE_SENHA_PFX=x"}, "--local"},
      {{"certificado", "validade"}, {}, "Ekel"},
  };
  for (const auto& c : cases) {
    const Ran e = home.Run(c.Args, {.Env = c.Env});
    EXPECT_NE(e.Status, 0) << c.Args.back();
    EXPECT_NE(e.Err.find(c.Message), std::string::npos) << c.Args.back() << ": " << e.Err;
    EXPECT_EQ(e.Err.find("errada"), std::string::npos) << e.Err;
  }
  EXPECT_EQ(home.Run({"certificado", "listar"}).Out, "");  // nothing was imported
}

// The certificate of a PKCS#12 imported through the program signs through it, and the
// document it prints verifies.
TEST(AssinarCommand, SignsWithTheConfiguredCertificate) {
  KelnfeHome home;
  ASSERT_EQ(home.Run({"certificado", "importar", Pki().PfxLegacyFile}, {.Env = {"KELNFE_SENHA_PFX=" + Pki().PfxPassword}})
                .Status,
            0);
  home.Configure({{"NomeCertificado", Pki().Issuer.Subject}});
  const std::string nfe = KELNFE_SOURCE_DIR "/tests/support/fixtures/nfe_minimal_valid.xml";
  for (const Ran& r : {home.Run({"assinar", nfe}), home.Run({"assinar", "-"}, {.Stdin = nfe})}) {
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NO_THROW(kel::VerificarAssinaturaXml(r.Out, "xmlns:na='http://www.w3.org/2000/09/xmldsig#'"));
  }
  // With --scan the contingency component signs: it moves the invoice into the contingency
  // emission, which asks for a justification the fixture lacks.
  const Ran scan = home.Run({"assinar", nfe, "--scan"});
  EXPECT_EQ(scan.Status, 1);
  EXPECT_EQ(scan.Err.rfind("EkelNFeException: 557 - ", 0), 0u) << scan.Err;
  home.Configure({{"NomeCertificado", "CN=NINGUEM"}});
  const Ran none = home.Run({"assinar", nfe});
  EXPECT_EQ(none.Status, 1);
  EXPECT_EQ(none.Err.rfind("EkelCertStoreException: ", 0), 0u) << none.Err;
}

}  // namespace
}  // namespace kel::test
