#include "security/kelCertificateHolder.h"

#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/kelCriptografia.h"
#include "foundation/kelException.h"
#include "foundation/kelUtils.h"
#include "platform/certstore/NoDestructor.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/RegionalSettings.h"
#include "platform/rtl/SysUtils.h"

namespace kel {

namespace {

// The order has to follow the values of TCertificadoKind, since RepositorioName and LoadConfig
// convert between index and kind by a cast. The texts are also what SaveConfig writes, so renaming
// one makes settings already saved unrecognisable.
constexpr const char* kRepositorios[] = {"MEMORY_STORE", "LOCAL_MACHINE_STORE",
                                         "CURRENT_USER_STORE", "ACTIVE_DIRECTORY_USER_STORE",
                                         "SMART_CARD_USER_STORE"};

// The certificates of a subject in a software store, with what a load takes of each, kept while
// the store's folder stays as it was when it was listed (a certificate added or removed
// changes the folder): a load then stats the folder instead of listing it and exporting the
// certificates again.
struct TCertificadosDoNome {
  int Store = 0;
  std::string Generation, Subject;
  std::vector<TkelCertificateHolder::TCertificadoDoNome> Matches;
};

class TCertificadosAchados {
 public:
  bool Find(int aStore, const std::string& aGeneration, const std::string& aSubject,
            std::vector<TkelCertificateHolder::TCertificadoDoNome>& aMatches) {
    std::lock_guard lock(FMutex);
    for (const TCertificadosDoNome& e : FEntries)
      if (e.Store == aStore && e.Subject == aSubject && e.Generation == aGeneration) {
        aMatches = e.Matches;
        return true;
      }
    return false;
  }
  void Keep(TCertificadosDoNome aFound) {
    std::lock_guard lock(FMutex);
    // One entry per store and subject: the folder's older generations are never asked again.
    for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
      if (it->Store == aFound.Store && it->Subject == aFound.Subject) {
        FEntries.erase(it);
        break;
      }
    if (FEntries.size() >= kCapacity) FEntries.erase(FEntries.begin());
    FEntries.push_back(std::move(aFound));
  }

 private:
  static constexpr std::size_t kCapacity = 16;
  std::mutex FMutex;
  std::vector<TCertificadosDoNome> FEntries;  // oldest first
};

// Never destroyed: the certificates it holds must not be freed after OpenSSL's exit handlers.
TCertificadosAchados& CertificadosAchados() {
  static certstore::NoDestructor<TCertificadosAchados> cache;
  return *cache;
}

}  // namespace

const char* RepositorioName(TCertificadoKind aKind) {
  return kRepositorios[static_cast<int>(aKind)];
}

TkelCertificateHolder::TkelCertificateHolder() {
  // The callback captures this, so it is good only while the holder stays at its address.
  fNomeCertificado.SetOnSetText([this](const std::string& aText) { NomeCertificadoChanged(aText); });
}

// The context is a shared handle: it is released with the last copy.
TkelCertificateHolder::~TkelCertificateHolder() = default;

void TkelCertificateHolder::NomeCertificadoChanged(const std::string&) {
  if (!FLendoConfiguracao) CarregarCertificado();
}

void TkelCertificateHolder::SetNomeCertificado(const rtl::StringList& aValue) {
  fNomeCertificado.Clear();
  for (const auto& line : aValue.Items()) fNomeCertificado.Add(line);
  // Loads only after the last line is in, because the name compared is the text of the whole list.
  CarregarCertificado();
}

std::string TkelCertificateHolder::GetConfigFileName(const std::string& aDefault) const {
  if (!fConfigINI || fConfigINI->FileName().empty()) return aDefault;
  return fConfigINI->FileName();
}

void TkelCertificateHolder::SetTipoCertificado(TCertificadoKind aValue) {
  FTipoCertificado = aValue;
  // Changes only which store is opened next. A certificate already loaded stays until
  // CarregarCertificado runs again.
  fCurrentStore = static_cast<int>(aValue);
}

// Trimmed because the list's text may end in a line break, which would spoil the exact comparison
// with SubjectName.
std::string TkelCertificateHolder::NameToMatch() const { return rtl::Trim(fNomeCertificado.Text()); }

certstore::Store TkelCertificateHolder::OpenStore() const {
  certstore::Store store;
  store.Open(fCurrentStore, "MY", certstore::omMaximumAllowed);
  return store;
}

void TkelCertificateHolder::CarregarCertificado() {
  FCertificate = certstore::Certificate();
  FBuscaRecente.reset();
  const std::string name = NameToMatch();
  // A blank name selects no certificate: the store is not read for it (a load without a
  // configured certificate would list the whole store twice for nothing).
  if (name.empty()) {
    if (!fNomeCertificado.Text().empty()) ThrowNotFound();
    return;
  }
  FBuscaRecente = TBuscaRecente{fCurrentStore, name, CertificadosDoNome(name)};
  for (const TCertificadoDoNome& m : FBuscaRecente->Matches) {
    FCertificate = m.Certificate;
    const certstore::PrivateKeyInfo key = m.Certificate.PrivateKey();
    fHashCertificado = key.ContainerName;
    fCertData = m.CertData;
    fProviderName = key.ProviderName;
  }
  if (!FCertificate.IsNull()) {
    if (FContexto.IsNull()) FContexto = FCertificate;
    if (!fPinCode.empty()) {
      try {
        PinStep();
      } catch (const std::exception& e) {
        throw CreateFmt<EkelCertificateException>("Erro ao atribuir PIN code [%s]", {std::string(e.what())});
      }
    }
    return;
  }
  if (!fNomeCertificado.Text().empty()) ThrowNotFound();
}

std::vector<TkelCertificateHolder::TCertificadoDoNome> TkelCertificateHolder::CertificadosDoNome(
    const std::string& aName) {
  // Listed again only when the store's folder changed since it was listed.
  const std::string generation = certstore::StoreGeneration(fCurrentStore, "MY");
  std::vector<TCertificadoDoNome> matches;
  if (!generation.empty() && CertificadosAchados().Find(fCurrentStore, generation, aName, matches))
    return matches;
  if (!FStore) FStore = std::make_unique<certstore::Store>();
  FStore->Open(fCurrentStore, "MY", certstore::omMaximumAllowed);
  for (const auto& cert : FStore->Certificates())
    if (cert.SubjectName() == aName) matches.push_back({cert, RemoveBlanks(cert.Export())});
  if (!generation.empty()) CertificadosAchados().Keep({fCurrentStore, generation, aName, matches});
  return matches;
}

void TkelCertificateHolder::ThrowNotFound() const {
  throw CreateFmt<EkelCertStoreException>(
      "O certificado: %s não foi encontrado. Talvez o nome esteja incorreto.",
      {fNomeCertificado.Text()});
}

// The smart-card PIN is handed to the token once; its session keeps the login, so later
// signing does not ask again. The certificate is looked up by its common name in the store
// in use: the token's certificates are in the smart-card store on this platform.
void TkelCertificateHolder::PinStep() {
  certstore::Store store;
  try {
    store.Open(fCurrentStore, "MY", certstore::omReadOnly);
  } catch (const Exception&) {
    throw CreateFmt<EkelException>("Erro ao tentar abrir repositório %d", {fCurrentStore});
  }
  const std::string text = fNomeCertificado.Text();
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos)
    throw CreateFmt<EkelException>("Não foi possível determinar o nome curto do certificado A3: %s",
                                   {text});
  // Skips the three characters of "CN=" and stops at the first comma: in "CN=EMPRESA, O=X" the
  // comma is at 10, so seven characters from 3 give "EMPRESA". The subject therefore has to begin
  // with its common name.
  const std::string shortName = comma > 3 ? text.substr(3, comma - 3) : std::string();
  certstore::PrivateKeyInfo key;
  bool found = false;
  for (const auto& cert : store.Certificates()) {
    if (cert.CommonName().substr(0, 254) != shortName) continue;
    // Only the first certificate with that common name is tried. If its key cannot be read, found
    // stays false and the search still ends, so the error after the loop covers both cases.
    try {
      key = cert.PrivateKey();
      found = true;
    } catch (const Exception&) {
    }
    break;
  }
  if (!found) throw EkelException("Falha ao tentar ler propriedades do certificado");
  const uint32_t code = certstore::SetSignaturePin(key.ProviderName, key.ContainerName, fPinCode);
  // Zero is the only success. The exceptions thrown here reach the user through
  // CarregarCertificado, which puts their text inside its own PIN message.
  switch (code) {
    case 0: return;
    case 0x8010006B: throw EkelCertificateException("Pin Code informado não confere.");
    case 0x8009000A: throw EkelCertificateException("Tipo de parametro Inválido (PIN)");
    case 0x80090016: throw EkelException("Não foi possível obter o contexto do Certificado");
    default: throw EkelCertificateException("CAPICOM Error: " + std::to_string(code));
  }
}

void TkelCertificateHolder::VerificarCertificado() { RefreshKeyData(true); }

rtl::TDateTime TkelCertificateHolder::GetVencimentoCertificado() { return RefreshKeyData(false); }

// Asks for a name when none is set, then takes the key data of every certificate of that
// name again from a fresh store; the expiry of the last one (-1 when none matched).
rtl::TDateTime TkelCertificateHolder::RefreshKeyData(bool aRefuseExpired) {
  if (NameToMatch().empty()) {
    std::string name;
    if (fOnCheckCertificate) fOnCheckCertificate(name);
    fNomeCertificado.SetText(name);
  }
  std::vector<TCertificadoDoNome> matches;
  std::optional<TBuscaRecente> recente = std::exchange(FBuscaRecente, std::nullopt);
  try {
    if (recente && recente->Store == fCurrentStore && recente->Nome == NameToMatch())
      matches = std::move(recente->Matches);
    else
      matches = CertificadosDoNome(NameToMatch());
  } catch (const std::exception& e) {
    throw CreateFmt<EkelCertStoreException>("Erro ao abrir Certificado.\r\nStore %d [%s]",
                                            {fCurrentStore, std::string(e.what())});
  }
  rtl::TDateTime expiry = -1.0;
  try {
    for (const TCertificadoDoNome& m : matches) {
      const certstore::PrivateKeyInfo key = m.Certificate.PrivateKey();
      fHashCertificado = key.ContainerName;
      fProviderName = key.ProviderName;
      fCertData = m.CertData;
      expiry = m.Certificate.ValidTo();
      if (aRefuseExpired && rtl::Now() > expiry)
        throw CreateFmt<EkelCertStoreException>("Certificado vencido em: %s",
                                                {rtl::DateTimeToStr(expiry)});
    }
  } catch (const std::exception& e) {
    throw CreateFmt<EkelCertStoreException>("Erro ao buscar Certificado [%s] \r\n%s",
                                            {fNomeCertificado.Text(), std::string(e.what())});
  }
  // An earlier load's container counts, as it always has.
  if (fHashCertificado.empty())
    throw CreateFmt<EkelCertStoreException>("Certificado não encontrado \r\n%s",
                                            {fNomeCertificado.Text()});
  return expiry;
}

void TkelCertificateHolder::ListarCertificados(rtl::StringList* aList) {
  if (!aList) throw EkelCheckParams("Parâmetro aList não foi instanciado (nil).");
  const certstore::Store store = OpenStore();
  for (const auto& cert : store.Certificates()) {
    // Reading the key serves only as a test. A certificate whose key cannot be read is still
    // listed, marked with a prefix, instead of ending the listing. Entries are added to what aList
    // already holds.
    const std::string subject = cert.SubjectName();
    try {
      (void)cert.PrivateKey();
      aList->Add(subject);
    } catch (const std::exception&) {
      aList->Add("[ERROR] " + subject);
    }
  }
}

bool TkelCertificateHolder::AtribuirCertificadoConexao(inet::Request* aRequest) {
  // A null request is treated like a refused option: with FConexaoSegura it raises with
  // ieInvalidParameter as the code, without it the caller just gets false.
  if (aRequest && aRequest->SetOption(inet::ioClientCertContext, FContexto)) return true;
  if (FConexaoSegura)
    throw CreateFmt<EkelCertificateException>(
        "Erro ao certificar documento. Erro: %d",
        {static_cast<int64_t>(aRequest ? aRequest->LastError() : inet::ieInvalidParameter)});
  return false;
}

bool TkelCertificateHolder::RemoverCertificado(const std::string& CertificateName) {
  FBuscaRecente.reset();
  certstore::Store store = OpenStore();
  const std::string name = rtl::Trim(CertificateName);
  bool removed = false;
  for (const auto& cert : store.Certificates()) {
    if (cert.SubjectName() != name) continue;
    store.Remove(cert);
    removed = true;
  }
  return removed;
}

int TkelCertificateHolder::CheckNomeCertificado() {
  // Counts lines, not characters, so a single blank line passes this check.
  const int lines = fNomeCertificado.Count();
  if (lines == 0) throw EkelCheckParams("O nome do certificado está vazio.");
  return lines;
}

void TkelCertificateHolder::LoadConfig(const std::string&) {
  if (!fConfigINI)
    throw EkelConfigINIException(
        "Não foi possível carregar as configurações, pois o objeto ConfigINI não foi definido "
        "corretamente.");
  const std::string file = GetConfigFileName();
  if (!rtl::FileExists(file))
    throw CreateFmt<EkelConfigINIException>("Arquivo ini de configuração não foi encontrado em %s",
                                            {file});
  ReadConfigKeys();
}

void TkelCertificateHolder::ReadConfigKeys() {
  const std::string tipo = fConfigINI->ReadString(fSectionINI, "TipoCertificado", "");
  if (tipo == "SmartCard")
    SetTipoCertificado(TCertificadoKind::ckSmartCard);
  else if (tipo == "LocalMachine")
    SetTipoCertificado(TCertificadoKind::ckLocalMachine);
  else
    SetTipoCertificado(TCertificadoKind::ckFile);
  // The name is set without its event: the certificate is looked up once, with the PIN, and
  // only for an operation that needs it.
  FLendoConfiguracao = true;
  try {
    fNomeCertificado.SetText(fConfigINI->ReadString(fSectionINI, "NomeCertificado", ""));
  } catch (...) {
    FLendoConfiguracao = false;
    throw;
  }
  FLendoConfiguracao = false;
  SetPinCode(TkelCriptografia::Decrypt(fConfigINI->ReadString(fSectionINI, "PINCODE", "")));
  if (FCertificadoNaCarga) CarregarCertificado();
  const std::string repositorio =
      fConfigINI->ReadString(fSectionINI, "Repositorio", "CURRENT_USER_STORE");
  for (int i = 0; i < 5; ++i)
    if (repositorio == kRepositorios[i]) SetTipoCertificado(static_cast<TCertificadoKind>(i));
}

void TkelCertificateHolder::SaveConfig(const std::string&) {
  if (!fConfigINI)
    throw EkelConfigINIException(
        "Não foi possível salvar as configurações, pois o objeto ConfigINI não foi definido "
        "corretamente.");
  fConfigINI->WriteString(fSectionINI, "Repositorio", RepositorioName(FTipoCertificado));
  std::string name = fNomeCertificado.Text();
  // Takes out the first line break only, which is enough for a name of one line: "ABC\r\n" is
  // saved as "ABC".
  if (const std::size_t crlf = name.find("\r\n"); crlf != std::string::npos) name.erase(crlf, 2);
  fConfigINI->WriteString(fSectionINI, "NomeCertificado", name);
  // LoadConfig passes this value through Decrypt, so the two calls have to change together or
  // saved PINs can no longer be read.
  fConfigINI->WriteString(fSectionINI, "PINCODE", TkelCriptografia::Encrypt(fPinCode));
}

}  // namespace kel
