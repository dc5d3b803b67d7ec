// The certificates of the configured store: listed, removed, the expiry, and the import of a
// PKCS#12 file (Linux has no system importer of them).
#include <cstring>

#include "foundation/kelException.h"
#include "library/kelNFELibrary.h"
#include "platform/certstore/CertStore.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/RegionalSettings.h"

using namespace kel;
using namespace kel::library;

namespace {

// A secret's text, wiped from memory when the call ends on any path.
class Secret {
 public:
  explicit Secret(std::string aText) : FText(std::move(aText)) {}
  ~Secret() { explicit_bzero(FText.data(), FText.size()); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  const std::string& Text() const { return FText; }

 private:
  std::string FText;
};

// 0 reads as the current user's store; only the two software stores take imports.
int LocalDeImportacao(int32_t aLocal) {
  const int local = aLocal == 0 ? certstore::slCurrentUser : aLocal;
  if (local != certstore::slLocalMachine && local != certstore::slCurrentUser)
    throw CreateFmt<EkelCheckParams>(
        "Local do repositório inválido: %d (1-Máquina / 2-Usuário atual)", {aLocal});
  return local;
}

}  // namespace

extern "C" {

KELNFE_API kelBSTR ObterCertificados(kelPCWSTR aConfigFile) {
  return ComConfiguracao(aConfigFile, [&](TkelNFe& c) {
    rtl::StringList certificados;
    c.ListarCertificados(&certificados);
    return Result(JuntarLista(certificados));
  });
}

// Runs on the component's defaults (the current user's store): no configuration is read.
KELNFE_API int32_t RemoverCertificado(kelPCWSTR CertificateName) {
  return ComComponente(
      [&](TkelNFe& c) -> int32_t { return c.RemoverCertificado(Arg(CertificateName)) ? -1 : 0; });
}

KELNFE_API kelBSTR GetVencimentoCertificado(kelPCWSTR aConfigFile) {
  return ComConfiguracao(aConfigFile, [&](TkelNFe& c) {
    return Result(rtl::DateToStr(c.GetVencimentoCertificado()));
  });
}

KELNFE_API kelBSTR ImportarCertificado(kelPCWSTR aArquivoPfx, kelPCWSTR aSenha, int32_t aLocal) {
  CheckStarted();
  const int local = LocalDeImportacao(aLocal);
  const std::string arquivo = Arg(aArquivoPfx);
  std::string pfx;
  if (arquivo.empty() || !rtl::ReadFileBytes(arquivo, pfx))
    throw CreateFmt<EkelFileNotFoundException>("Arquivo PKCS#12 não encontrado: %s", {arquivo});
  const Secret senha(Arg(aSenha));
  certstore::Store store;
  store.Open(local, "MY", certstore::omMaximumAllowed);
  return Result(store.ImportPfx(pfx, senha.Text()).Thumbprint());
}

}  // extern "C"
