// The certificate holder against real stores: software folders filled from the test PKI and
// a softhsm2 token.
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/kelCriptografia.h"
#include "foundation/kelException.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/IniFile.h"
#include "security/SecurityFixture.h"
#include "support/MessageOf.h"
#include "security/kelCertificateHolder.h"

namespace kel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Drives TkelCertificateHolder through a look-up by name, a verification, listing, removal,
// configuration and attachment to a request, against stores that the fixture makes anew for each
// test. Assigning the text of GetNomeCertificado() is itself the look-up and raises when it fails,
// so certificates are installed, and the store kind and any PIN chosen, before the name. The
// getters then read what that look-up found. Look-ups also share state kept for the whole process,
// which the fixture resets around each test, and two tests pin down when that state is used again
// and when the folder is listed anew.
class CertificateHolderTest : public SecurityTest {};

TEST_F(CertificateHolderTest, FindsTheCertificateBySubjectAndKeepsItsKeyData) {
  Install(Pki().Issuer);
  Install(Pki().Client);
  TkelCertificateHolder holder;
  holder.GetNomeCertificado().SetText(Pki().Issuer.Subject);
  EXPECT_EQ(holder.HashCertificado(), Pki().Issuer.Thumbprint);
  EXPECT_EQ(holder.ProviderName(), certstore::kSoftwareProvider);
  EXPECT_EQ(holder.CertData(), holder.Certificate().Export());
  // The certificate text must be one unbroken run: the signer's tests compare it as it stands with
  // the X509Certificate element.
  EXPECT_EQ(holder.CertData().find_first_of("\r\n\t "), std::string::npos);
  EXPECT_EQ(holder.Contexto().Thumbprint(), Pki().Issuer.Thumbprint);
  EXPECT_NO_THROW(holder.VerificarCertificado());
  // The expiry comes back as a date-time on the same scale as rtl::Now(), so the two compare
  // directly.
  EXPECT_GT(holder.GetVencimentoCertificado(), rtl::Now());
}

TEST_F(CertificateHolderTest, OfTwoCertificatesWithOneSubjectTheLaterWins) {
  Install(Pki().TwinFirst);
  Install(Pki().TwinSecond);
  TkelCertificateHolder holder;
  // The line break at the end must not spoil the match: the holder keeps the name as a list of
  // lines, whose text ends in one anyway.
  holder.GetNomeCertificado().SetText(Pki().TwinFirst.Subject + "\r\n");
  // Both twins answer to the same subject, so the thumbprint is what tells which of them was
  // taken.
  EXPECT_EQ(holder.HashCertificado(), Pki().TwinSecond.Thumbprint);
}

TEST_F(CertificateHolderTest, RefusesUnknownExpiredAndMissingNames) {
  Install(Pki().Expired);
  TkelCertificateHolder holder;
  // The name is quoted as the list's text, hence the "\r\n" after CN=NINGUEM although none was
  // given.
  EXPECT_EQ(MessageOf<EkelCertStoreException>(
                [&] { holder.GetNomeCertificado().SetText("CN=NINGUEM"); }),
            "O certificado: CN=NINGUEM\r\n não foi encontrado. Talvez o nome esteja incorreto.");

  // An expired certificate is still found, so this line raises nothing; the refusal comes with the
  // verification.
  holder.GetNomeCertificado().SetText(Pki().Expired.Subject);
  const std::string expired =
      MessageOf<EkelCertStoreException>([&] { holder.VerificarCertificado(); });
  // The expiry date ends the message and changes with the test PKI, so just the part before it is
  // compared.
  EXPECT_THAT(expired, StartsWith("Erro ao buscar Certificado [" + Pki().Expired.Subject +
                                  "\r\n] \r\nCertificado vencido em: "));

  TkelCertificateHolder empty;
  EXPECT_EQ(MessageOf<EkelCertStoreException>([&] { empty.VerificarCertificado(); }),
            "Certificado não encontrado \r\n");
  // The marker gives way once the callback runs, so the comparison below also tells whether it was
  // called.
  std::string asked = "?";
  // The callback gets the name by reference, and what it leaves there is looked up. Here that is
  // the expired certificate, so the verification still raises, yet its thumbprint stays in the
  // holder afterwards.
  empty.SetOnCheckCertificate([&](std::string& aName) {
    asked = aName;
    aName = Pki().Expired.Subject;
  });
  EXPECT_THROW(empty.VerificarCertificado(), EkelCertStoreException);
  EXPECT_EQ(asked, "");
  EXPECT_EQ(empty.HashCertificado(), Pki().Expired.Thumbprint);
}

TEST_F(CertificateHolderTest, ListsRemovesAndMarksCertificatesWithoutKey) {
  Install(Pki().Issuer);
  Install(Pki().NoKey);
  TkelCertificateHolder holder;
  rtl::StringList list;
  holder.ListarCertificados(&list);
  // A certificate without its private key is listed too, but marked. The order of the two is left
  // open.
  EXPECT_THAT(list.Items(), ::testing::UnorderedElementsAre(Pki().Issuer.Subject,
                                                            "[ERROR] " + Pki().NoKey.Subject));
  EXPECT_THROW(holder.ListarCertificados(nullptr), EkelCheckParams);

  // An unknown name gives false here, where assigning it to GetNomeCertificado() raises.
  EXPECT_FALSE(holder.RemoverCertificado("CN=NINGUEM"));
  // Blanks around the name are ignored in the comparison.
  EXPECT_TRUE(holder.RemoverCertificado("  " + Pki().NoKey.Subject + " "));
  // Emptied first, so that the exact match below holds whether or not listing adds to what is
  // there.
  list.Clear();
  holder.ListarCertificados(&list);
  EXPECT_THAT(list.Items(), ::testing::ElementsAre(Pki().Issuer.Subject));
}

TEST_F(CertificateHolderTest, ConfigurationChoosesTheStoreAndSurvivesASave) {
  TempDir dir;
  struct Case {
    const char* Tipo;
    // Null leaves the key out of the file, while "" writes it without a value; both end in ckFile,
    // even beside a smart card TipoCertificado.
    const char* Repositorio;
    TCertificadoKind Kind;
  } cases[] = {
      {"SmartCard", nullptr, TCertificadoKind::ckFile},  // Repositorio's default wins
      {"smartcard", "", TCertificadoKind::ckFile},
      {"LocalMachine", "LOCAL_MACHINE_STORE", TCertificadoKind::ckLocalMachine},
      {"", "MEMORY_STORE", TCertificadoKind::ckMemory},
      {"LocalMachine", "\"CURRENT_USER_STORE \"", TCertificadoKind::ckLocalMachine},
      {"", "SMART_CARD_USER_STORE", TCertificadoKind::ckSmartCard},
  };
  // Where TipoCertificado is empty the kind follows Repositorio. In the quoted row, whose value
  // ends in a blank, it follows TipoCertificado instead.
  for (const auto& c : cases) {
    std::string ini = "[NFE]\nTipoCertificado=" + std::string(c.Tipo) + "\n";
    if (c.Repositorio) ini += "Repositorio=" + std::string(c.Repositorio) + "\n";
    dir.Write("nfe.ini", ini);
    rtl::IniFile file(dir.File("nfe.ini"));
    // A new holder for each row, so that no kind is carried over from the row before.
    TkelCertificateHolder holder;
    holder.SetConfigINI(&file);
    holder.SetSectionINI("NFE");
    holder.LoadConfig("");
    EXPECT_EQ(holder.GetTipoCertificado(), c.Kind) << c.Tipo << " / " << (c.Repositorio ? c.Repositorio : "-");
  }

  // Location 1 is the store ckLocalMachine searches; the current user's store, 2, stays without
  // the certificate until later in the test.
  Install(Pki().Issuer, 1);
  rtl::IniFile saved(dir.File("saved.ini"));
  saved.WriteString("NFE", "Dummy", "1");
  {
    TkelCertificateHolder holder;
    holder.SetConfigINI(&saved);
    holder.SetSectionINI("NFE");
    // Must come before the name: the look-up searches the store chosen at that moment, and the
    // certificate is in no other.
    holder.SetTipoCertificado(TCertificadoKind::ckLocalMachine);
    holder.GetNomeCertificado().SetText(Pki().Issuer.Subject);
    holder.SetPinCode("4321");
    holder.SaveConfig("");
  }
  // A second IniFile reads the values back from disk, not from the memory of the one that wrote
  // them.
  rtl::IniFile reread(dir.File("saved.ini"));
  EXPECT_EQ(reread.ReadString("NFE", "NomeCertificado"), Pki().Issuer.Subject);
  // The kind is not saved under this key, yet the last load below gets ckLocalMachine back from
  // the same file.
  EXPECT_FALSE(reread.ValueExists("NFE", "TipoCertificado"));
  // The PIN is written encrypted, and Decrypt must give the original back.
  EXPECT_NE(reread.ReadString("NFE", "PINCODE"), "4321");
  EXPECT_EQ(TkelCriptografia::Decrypt(reread.ReadString("NFE", "PINCODE")), "4321");
  reread.WriteString("NFE", "PINCODE", "");
  TkelCertificateHolder again;
  again.SetConfigINI(&reread);
  again.SetSectionINI("NFE");
  // The name is looked up in the current user's store first (TipoCertificado absent), where
  // it is not: loading fails as a missing certificate would on the original platform.
  EXPECT_THROW(again.LoadConfig(""), EkelCertStoreException);
  // With the certificate in store 2 as well, the first look-up succeeds and the load goes on to
  // the saved kind.
  Install(Pki().Issuer, 2);
  again.LoadConfig("");
  EXPECT_EQ(again.GetTipoCertificado(), TCertificadoKind::ckLocalMachine);
}

// The certificate found for a name is kept while its store's folder stays as it was listed. A
// certificate removed or added changes the folder (its change time, even with its modification
// time set back), and the next look-up lists the store again.
TEST_F(CertificateHolderTest, AStoreChangedIsListedAgain) {
  namespace fs = std::filesystem;
  const fs::path folder = FStores.CurrentUser() + "/MY";
  const auto settle = [&] {
    // Old enough to vouch for its times: a folder changed just now is always listed.
    fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Setting the modification time itself renews the change time, which cannot be set back, so it
    // has to age by waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  };
  // Each call uses a new holder, so whatever a second call reuses was kept outside the holder.
  const auto found = [&] {
    TkelCertificateHolder holder;
    holder.GetNomeCertificado().SetText(Pki().Issuer.Subject);
    return holder.HashCertificado();
  };
  Install(Pki().Issuer);
  settle();
  EXPECT_EQ(found(), Pki().Issuer.Thumbprint);
  EXPECT_EQ(found(), Pki().Issuer.Thumbprint);  // from what the first look-up kept

  // Put back after the removal, so that the change time alone gives the change away.
  const auto before = fs::last_write_time(folder);
  fs::remove(folder / (Pki().Issuer.Thumbprint + ".pem"));
  fs::remove(folder / (Pki().Issuer.Thumbprint + ".key"));
  fs::last_write_time(folder, before);
  // Without this pause the folder would be listed merely for being fresh, and the change time
  // would go untested.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_THROW(found(), EkelCertStoreException);

  Install(Pki().Issuer);
  settle();
  EXPECT_EQ(found(), Pki().Issuer.Thumbprint);
  // Not settled: listed each time, and still found.
  Install(Pki().Client);
  EXPECT_EQ(found(), Pki().Issuer.Thumbprint);
}

// A look-up serves the verification that follows it (a call's load, then its operation): the
// store is looked at once for both. The verification after that lists the store again, and
// sees a certificate removed or its folder moved away.
TEST_F(CertificateHolderTest, AVerificationTakesTheLookUpBeforeItOnce) {
  namespace fs = std::filesystem;
  const fs::path folder = FStores.CurrentUser() + "/MY", moved = folder.string() + ".moved";
  // The second pass installs the certificate again, since the first one deleted its files.
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "folder moved" : "certificate removed");
    Install(Pki().Issuer);
    TkelCertificateHolder holder;
    holder.GetNomeCertificado().SetText(Pki().Issuer.Subject);
    if (move) {
      fs::rename(folder, moved);
    } else {
      fs::remove(folder / (Pki().Issuer.Thumbprint + ".pem"));
      fs::remove(folder / (Pki().Issuer.Thumbprint + ".key"));
    }
    // Asking for the expiry counts as a verification: this call uses up the look-up made when the
    // name was set, the next one gets -1.
    EXPECT_GT(holder.GetVencimentoCertificado(), rtl::Now());
    // None found now; the key data found before stays, as it always has.
    EXPECT_EQ(holder.GetVencimentoCertificado(), -1.0);
    EXPECT_EQ(holder.HashCertificado(), Pki().Issuer.Thumbprint);
    if (move) fs::remove_all(moved);
  }
}

TEST_F(CertificateHolderTest, LoadConfigNeedsItsFile) {
  TkelCertificateHolder holder;
  EXPECT_THAT(MessageOf<EkelConfigINIException>([&] { holder.LoadConfig(""); }),
              HasSubstr("objeto ConfigINI não foi definido"));
  // Opening an IniFile on a missing path raises nothing; the absence is reported by LoadConfig.
  rtl::IniFile missing("/nonexistent/kelnfe/nfe.ini");
  holder.SetConfigINI(&missing);
  EXPECT_EQ(MessageOf<EkelConfigINIException>([&] { holder.LoadConfig(""); }),
            "Arquivo ini de configuração não foi encontrado em /nonexistent/kelnfe/nfe.ini");
}

TEST_F(CertificateHolderTest, PinStepNeedsACommaInTheName) {
  // The subject has a single part and so no comma, from which the PIN step would take the short
  // name.
  const PkiCert plain = IssueCertificate({{"CN", "SEMVIRGULA"}}, -1, 365, Pki().Issuer.KeyPem);
  Install(plain);
  TkelCertificateHolder holder;
  // A PIN set before the name makes the look-up run the PIN step, for a certificate in a software
  // store too.
  holder.SetPinCode("1234");
  EXPECT_EQ(MessageOf<EkelCertificateException>(
                [&] { holder.GetNomeCertificado().SetText("CN=SEMVIRGULA"); }),
            "Erro ao atribuir PIN code [Não foi possível determinar o nome curto do certificado "
            "A3: CN=SEMVIRGULA\r\n]");
}

TEST_F(CertificateHolderTest, AttachesTheContextToRequestsOrSaysWhyNot) {
  inet::Connection connection;
  connection.Host = "127.0.0.1";
  inet::Request request(connection, "POST", "/ws", inet::kFlagSecure);
  TkelCertificateHolder none;
  EXPECT_EQ(MessageOf<EkelCertificateException>([&] { none.AtribuirCertificadoConexao(&request); }),
            "Erro ao certificar documento. Erro: 87");
  // Connections count as secure by default. Once that is off, having no certificate is no error
  // and the call just returns false.
  none.SetConexaoSegura(false);
  EXPECT_FALSE(none.AtribuirCertificadoConexao(&request));

  Install(Pki().Issuer);
  TkelCertificateHolder holder;
  holder.GetNomeCertificado().SetText(Pki().Issuer.Subject);
  EXPECT_TRUE(holder.AtribuirCertificadoConexao(&request));
}

TEST_F(CertificateHolderTest, SmartCardPinIsCheckedByTheToken) {
  // Fetched before any holder exists, because the look-ups below need the token to be there.
  const SoftToken& token = Token();
  (void)token;
  {
    TkelCertificateHolder holder;
    holder.SetTipoCertificado(TCertificadoKind::ckSmartCard);
    holder.SetPinCode("9999");
    EXPECT_EQ(MessageOf<EkelCertificateException>(
                  [&] { holder.GetNomeCertificado().SetText(Pki().Issuer.Subject); }),
              "Erro ao atribuir PIN code [Pin Code informado não confere.]");
  }
  TkelCertificateHolder holder;
  holder.SetTipoCertificado(TCertificadoKind::ckSmartCard);
  holder.SetPinCode(token.UserPin);
  holder.GetNomeCertificado().SetText(Pki().Issuer.Subject);
  // For a token the value is a "pkcs11:" reference instead of a thumbprint, and the provider is
  // the token's label.
  EXPECT_THAT(holder.HashCertificado(), StartsWith("pkcs11:"));
  EXPECT_EQ(holder.ProviderName(), token.Label);
  EXPECT_NO_THROW(holder.VerificarCertificado());
}

}  // namespace
}  // namespace kel::test
