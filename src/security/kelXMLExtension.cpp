#include "security/kelXMLExtension.h"

#include "foundation/kelException.h"
#include "foundation/kelModelos.h"
#include "foundation/kelUtils.h"
#include "platform/certstore/TextSignature.h"
#include "platform/rtl/Files.h"

namespace kel {

// The signer's own number begins at 0 and the holder's at 2, so the two are brought into line
// here.
TkelXMLExtension::TkelXMLExtension() : FXmlSigner(std::make_unique<TkelXmlSigner>()) {
  FXmlSigner->SetCurrentStore(CurrentStore());
}

TkelXMLExtension::~TkelXMLExtension() = default;

void TkelXMLExtension::SetDiretorioEsquemas(const std::string& aValue) {
  FEsquemasPorResolver = aValue;
}

const std::string& TkelXMLExtension::DiretorioEsquemasField() const {
  if (FEsquemasPorResolver) {
    const std::string& valor = *FEsquemasPorResolver;
    FDiretorioEsquemas = valor.empty() ? valor : ResolvePath(valor);
    FEsquemasPorResolver.reset();
    // Resolving a resolved name gives it back: the getter takes this look's answer.
    FEsquemasResolvido.Keep(FDiretorioEsquemas, FDiretorioEsquemas);
  }
  return FDiretorioEsquemas;
}

// The value keeps its own separators: a root-relative "\Templates" must not turn into the
// absolute "/Templates/".
void TkelXMLExtension::SetDiretorioTemplates(const std::string& aValue) {
  FDiretorioTemplates = aValue;
  // "\Templates" becomes "\Templates\" and "/srv/xml" becomes "/srv/xml/". A value holding any
  // forward slash gets a forward slash; an empty value stays empty.
  if (!aValue.empty() && aValue.back() != '\\' && aValue.back() != '/')
    FDiretorioTemplates += aValue.find('/') == std::string::npos ? '\\' : '/';
}

std::string TkelXMLExtension::GetDiretorioTemplates() const {
  return FTemplatesResolvido.Of(FDiretorioTemplates);
}
std::string TkelXMLExtension::GetDiretorioEsquemas() const {
  return FEsquemasResolvido.Of(DiretorioEsquemasField());
}

std::string TkelXMLExtension::LoadTemplate(const std::string& aFileName) {
  std::string texto;
  if (!LerModeloSeExiste(aFileName, texto))
    throw CreateFmt<EkelTemplateNotFoundException>("Arquivo de template não encontrado: %s",
                                                   {aFileName});
  return texto;
}

std::string TkelXMLExtension::LoadSignatureTemplate() { return LoadTemplate("signature_info.xml"); }

// Copied at each signing because the holder's values describe the certificate found last and may
// have changed since. The three belong together: container and provider select the key, and the
// certificate text decides which X509Data survives trimming.
void TkelXMLExtension::PassKeyData() {
  FXmlSigner->SetCertificateData(CertData());
  FXmlSigner->SetRSAKey(HashCertificado());
  FXmlSigner->SetProviderName(ProviderName());
}

void TkelXMLExtension::AssinarXml(std::string& aXml) {
  PassKeyData();
  FXmlSigner->SignXML(aXml);
}

void TkelXMLExtension::AssinarXml(std::string& aXml, const std::string& aId) {
  PassKeyData();
  FXmlSigner->SignXML(aXml, aId);
}

std::string TkelXMLExtension::AssinarTexto(const std::string& aTexto) {
  constexpr int kProvRsaFull = 1;
  try {
    const auto key = certstore::AcquireKey(kProvRsaFull, ProviderName(), HashCertificado());
    if (!key)
      throw CreateFmt<EkelSignatureException>("Invalid key: %s. Check your certified information.",
                                              {HashCertificado()});
    return certstore::SignText(*key, aTexto, certstore::TextDigest::Sha1);
  } catch (const EkelException&) {
    throw;
  } catch (const std::exception& e) {
    throw CreateFmt<EkelSignatureException>("Erro ao assinar o texto: %s", {std::string(e.what())});
  }
}

void TkelXMLExtension::SetTipoCertificado(TCertificadoKind aValue) {
  TkelCertificateHolder::SetTipoCertificado(aValue);
  // Read after the base call, so the signer gets the number that call leaves behind.
  if (FXmlSigner) FXmlSigner->SetCurrentStore(CurrentStore());
}

void TkelXMLExtension::ReadConfigKeys() {
  TkelCertificateHolder::ReadConfigKeys();
  rtl::IniFile* ini = GetConfigINI();
  SetDiretorioTemplates(ini->ReadString(GetSectionINI(), "DiretorioTemplates", "\\Templates"));
  SetDiretorioEsquemas(ini->ReadString(GetSectionINI(), "DiretorioEsquemas", "\\Esquemas"));
}

void TkelXMLExtension::SaveConfig(const std::string& aFileName) {
  TkelCertificateHolder::SaveConfig(aFileName);
  rtl::IniFile* ini = GetConfigINI();
  ini->WriteString(GetSectionINI(), "DiretorioTemplates", FDiretorioTemplates);
  ini->WriteString(GetSectionINI(), "DiretorioEsquemas", DiretorioEsquemasField());
}

int TkelXMLExtension::CheckNomeCertificado() { return TkelCertificateHolder::CheckNomeCertificado(); }

}  // namespace kel
