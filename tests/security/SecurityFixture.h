// Shared set-up of the security tests: fresh store folders, the test PKI's certificates put
// into the current user's store, and an NF-e with its signature template.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/certstore/CertStore.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

namespace kel::test {

// The NF-e fixture with the shipped signature template in place of its placeholder signature.
std::string NFeWithTemplate();
// The shipped signature template.
std::string SignatureTemplate();

class SecurityTest : public ::testing::Test {
 protected:
  void SetUp() override { certstore::ResetProcessState(); }
  void TearDown() override { certstore::ResetProcessState(); }
  // Adds the certificate (with its key when it has one) to store 2.
  void Install(const PkiCert& aCert, int aLocation = 2);

  CertStoreEnvScope FStores;
};

}  // namespace kel::test
