// What the tests of the web-service operations share: a program directory of their own whose
// configuration reaches the test authority with the test PKI's issuer certificate (installed
// in a fresh current-user store), the built installation's templates and schemas, and
// invoices made from the fixture NF-e.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "component/kelNFe.h"
#include "support/TempDir.h"
#include "support/TestAuthority.h"
#include "support/TestPki.h"

namespace kel::test {

// The XPath namespace of signatures that VerificarAssinaturaXml takes.
inline const std::string kDsigNs = "xmlns:na='http://www.w3.org/2000/09/xmldsig#'";

class OperationsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Writes the configuration (the defaults of the fixture with aKeys over them, a key with an
  // empty value dropped) in aSection and loads it into aNfe.
  void Load(TkelCustomNFe& aNfe, const std::map<std::string, std::string>& aKeys = {},
            const std::string& aSection = "NFE");
  // The servers file of the fixture with only the given state's section, every service at
  // the authority's aBase + key + ".asmx" (the national contingency's endpoints are under
  // "/SCAN/").
  std::string ServersFile(const std::string& aUF, const std::string& aBase = "/ws/") const;

  std::string LogDir() const { return Root() + "logs/"; }
  std::string DestDir() const { return Root() + "dest/"; }
  const std::string& Root() const { return FRoot.Path(); }
  // The installation's folders (the built one): templates and schemas.
  static std::string Installation();

  // The names of the log files, sorted (their stamps sort them by time).
  std::vector<std::string> Logs() const;
  // The kinds and identifiers of the logs, "ID-KIND" without the stamp, in time order.
  std::vector<std::string> LogKinds() const;
  // The file name of the one log of aKind ("ID-KIND" as LogKinds gives it).
  std::string LogName(const std::string& aKind) const;
  // The text of the one log of aKind ("ID-KIND" as LogKinds gives it).
  std::string LogText(const std::string& aKind) const;
  // The marker files of the recipient folder: name -> content.
  std::map<std::string, std::string> Markers() const;

  // The fixture's infNFe with number aNumero, its key computed for it, emission type aTpEmis
  // and aExtraIde appended to its ide group.
  static std::string InfNFe(int aNumero, const std::string& aTpEmis = "1",
                            const std::string& aExtraIde = {});
  static std::string Key(int aNumero, const std::string& aTpEmis = "1");
  // The current year's last two digits (plus aOffset years).
  static std::string CurrentYear(int aOffset = 0);

  static TestAuthority* FAuthority;
  TempDir FRoot;

 private:
  CertStoreEnvScope FStores;
  TrustTestRootScope FTrust;
  std::unique_ptr<ProgramDirScope> FProgram;
};

}  // namespace kel::test
