// The network share of an installation that keeps its files on a server: TkelRede holds the
// share settings of "nfeconfig.ini" in the program directory (section REDE) and connects or
// disconnects the drive letter; the string list and the text-file writer below connect the
// drive, when it is missing, before they read or write a file. Not thread-safe per object;
// every wait uses its own object.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/StringList.h"

namespace kel {

class TkelRede {
 public:
  static constexpr int kEsperaPadrao = 30000;  // ms

  TkelRede() = default;
  virtual ~TkelRede() = default;

  // The share's remote name, "\\server\share" or "//server/share"; one trailing separator is
  // dropped.
  const std::string& Path() const { return fPath; }
  void SetPath(std::string_view aValue);
  // The drive letter; more than one character: EkelRedeException.
  const std::string& Unidade() const { return fUnidade; }
  void SetUnidade(std::string_view aValue);
  const std::string& Usuario() const { return fUsuario; }
  void SetUsuario(std::string_view aValue) { fUsuario = aValue; }
  const std::string& Senha() const { return fSenha; }
  void SetSenha(std::string_view aValue) { fSenha = aValue; }
  // How long the network wait waits for the drive after connecting it.
  int Espera() const { return fEspera; }
  void SetEspera(int aMilliseconds) { fEspera = aMilliseconds; }

  // Section REDE of "nfeconfig.ini" (the name in any letter case, as the platform finds it):
  // DIRETORIO, UNIDADE, USUARIO, SENHA, and ESPERA in milliseconds (30000 when absent). A
  // missing file leaves the settings empty.
  virtual void LoadConfig();
  // The drive is connected: a share is mounted on its folder (or the folder links to one).
  virtual bool CheckarUnidade();
  // Failures raise EkelRedeException "Error <code> <message>".
  virtual void Conectar();
  virtual void Desconectar();

 private:
  void CheckSettings() const;

  std::string fPath;
  std::string fUnidade;
  std::string fUsuario;
  std::string fSenha;
  int fEspera = kEsperaPadrao;
};

// Connects the configured drive when it is missing and waits until it shows, at most the
// configured time from the connection request; still missing: EkelRedeException
// "Timeout(30s)! A conexão de rede ainda não foi reestabelecida.". Without a drive or a share
// in the settings nothing happens.
void AguardarRede();

// The platform's string list whose files may live on the share.
class TkelStringList : public rtl::StringList {
 public:
  void LoadFromFile(const std::string& aFileName);
  void SaveToFile(const std::string& aFileName) const;
};

// Writes the text as lines (CR LF) in the library's text encoding through TkelStringList,
// after waiting while another writer holds the file.
void SalvarArquivoTexto(std::string_view aTexto, const std::string& aArquivo);

}  // namespace kel
