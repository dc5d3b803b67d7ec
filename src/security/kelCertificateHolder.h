// The first class of the component chain: which certificate store and which certificate in it
// (by full subject name), the key data the signer needs (container, provider, certificate in
// Base64), the smart-card PIN step, the certificate context for HTTPS, listing, removal and
// expiry of the store's certificates, and the proxy settings the transport reads. One thread
// per component.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/kelCertString.h"
#include "foundation/kelType.h"
#include "platform/certstore/CertStore.h"
#include "platform/inet/InetRequest.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"

namespace kel {

using TOnCheckCertificateEvent = std::function<void(std::string& CertificateName)>;

// The names of the stores in the Repositorio key, by store number.
const char* RepositorioName(TCertificadoKind aKind);

class TkelCertificateHolder {
 public:
  TkelCertificateHolder();
  virtual ~TkelCertificateHolder();
  TkelCertificateHolder(const TkelCertificateHolder&) = delete;
  TkelCertificateHolder& operator=(const TkelCertificateHolder&) = delete;

  virtual bool GetConexaoSegura() const { return FConexaoSegura; }
  virtual void SetConexaoSegura(bool aValue) { FConexaoSegura = aValue; }
  virtual TOnCheckCertificateEvent GetOnCheckCertificate() const { return fOnCheckCertificate; }
  virtual void SetOnCheckCertificate(TOnCheckCertificateEvent aEvent) {
    fOnCheckCertificate = std::move(aEvent);
  }
  virtual TkelCertString& GetNomeCertificado() { return fNomeCertificado; }
  virtual rtl::IniFile* GetConfigINI() const { return fConfigINI; }
  virtual std::string GetSectionINI() const { return fSectionINI; }
  virtual std::string GetProxy() const { return FProxy; }
  virtual std::string GetSenha() const { return FSenha; }
  virtual TCertificadoKind GetTipoCertificado() const { return FTipoCertificado; }
  virtual std::string GetUsuario() const { return FUsuario; }
  // Runs when the name list's whole text is replaced: loads the certificate.
  virtual void NomeCertificadoChanged(const std::string& aText);
  // Copies the lines (no text event) and loads the certificate.
  virtual void SetNomeCertificado(const rtl::StringList& aValue);
  virtual void SetProxy(const std::string& aValue) { FProxy = aValue; }
  virtual void SetSenha(const std::string& aValue) { FSenha = aValue; }
  virtual void SetUsuario(const std::string& aValue) { FUsuario = aValue; }
  // The configuration file's name; aDefault when no configuration file is set.
  virtual std::string GetConfigFileName(const std::string& aDefault = {}) const;
  virtual void SetConfigINI(rtl::IniFile* aValue) { fConfigINI = aValue; }
  virtual void SetSectionINI(const std::string& aValue) { fSectionINI = aValue; }
  virtual void SaveConfig(const std::string& aFileName);
  // The keys of the configuration object set with SetConfigINI, whose file must exist
  // (EkelConfigINIException otherwise): ReadConfigKeys of the whole chain.
  virtual void LoadConfig(const std::string& aFileName);
  virtual int CheckNomeCertificado();
  virtual void CarregarCertificado();
  virtual void SetTipoCertificado(TCertificadoKind aValue);
  virtual void VerificarCertificado();
  // Attaches the context as the request's client certificate. A refusal raises
  // EkelCertificateException when ConexaoSegura is set, else gives false.
  virtual bool AtribuirCertificadoConexao(inet::Request* aRequest);
  virtual bool RemoverCertificado(const std::string& CertificateName);
  virtual void ListarCertificados(rtl::StringList* aList);
  virtual rtl::TDateTime GetVencimentoCertificado();

  const std::string& PinCode() const { return fPinCode; }
  // Whether loading the configuration looks the configured certificate up (and fails when it
  // is not in the store); true after creation. An operation that signs nothing and calls no
  // service turns it off, and its store is then not read.
  void SetCertificadoNaCarga(bool aValue) { FCertificadoNaCarga = aValue; }
  void SetPinCode(const std::string& aValue) { fPinCode = aValue; }

  // The store number in use (the ordinal of the kind; 2 after creation).
  int CurrentStore() const { return fCurrentStore; }
  // Key data of the certificate found last (what the signer is handed).
  const std::string& HashCertificado() const { return fHashCertificado; }
  const std::string& ProviderName() const { return fProviderName; }
  const std::string& CertData() const { return fCertData; }
  const certstore::Certificate& Certificate() const { return FCertificate; }
  // The context of the first certificate found in the holder's life: the HTTPS client
  // certificate (null when none was found).
  const certstore::Certificate& Contexto() const { return FContexto; }

 // A certificate of the configured name, with its Base64 export.
  struct TCertificadoDoNome {
    certstore::Certificate Certificate;
    std::string CertData;
  };

 protected:
  // Every key of the chain from the open configuration object; each layer reads its own after
  // its ancestor's, as WriteConfigKeys writes them. The holder's: the store and the
  // certificate, looked up in the store when a name is configured.
  virtual void ReadConfigKeys();
  // A store opened at the current store number, name "MY", maximum allowed.
  certstore::Store OpenStore() const;
  std::string NameToMatch() const;
  [[noreturn]] void ThrowNotFound() const;

 private:
  void PinStep();
  // The store's certificates of that subject, in its order: from the store, or from what the
  // process kept of it while its folder has not changed.
  std::vector<TCertificadoDoNome> CertificadosDoNome(const std::string& aName);
  rtl::TDateTime RefreshKeyData(bool aRefuseExpired);

  certstore::Certificate FCertificate;
  certstore::Certificate FContexto;
  std::unique_ptr<certstore::Store> FStore;
  std::string FProxy;
  std::string FUsuario;
  std::string FSenha;
  bool FConexaoSegura = true;
  TCertificadoKind FTipoCertificado = TCertificadoKind::ckFile;
  std::string fProviderName;
  std::string fHashCertificado;
  TkelCertString fNomeCertificado;
  TOnCheckCertificateEvent fOnCheckCertificate;
  int fCurrentStore = 2;
  std::string fSectionINI;
  rtl::IniFile* fConfigINI = nullptr;

  std::string fPinCode;
  std::string fCertData;
  bool FCertificadoNaCarga = true;
  bool FLendoConfiguracao = false;
  // The certificates the last look-up found, for the verification that follows it (a call's
  // load looks the certificate up, then its operation verifies it): the store is not looked at
  // twice for one call. Only the next verification takes it, for the same store and name.
  struct TBuscaRecente {
    int Store = 0;
    std::string Nome;
    std::vector<TCertificadoDoNome> Matches;
  };
  std::optional<TBuscaRecente> FBuscaRecente;
};

}  // namespace kel
