/*
 * Makes sure a configured network drive is connected before files on it are used. AguardarRede
 * loads the settings into a local TkelRede, requests the mapping and polls until the drive shows
 * or the time is up. TkelStringList calls it ahead of each load and save, and SalvarArquivoTexto
 * writes through that list to get the same wait. Result codes of the share service become
 * EkelRedeException through one message table.
 */
#include "foundation/kelRede.h"

#include <chrono>
#include <thread>

#include "foundation/kelException.h"
#include "foundation/kelUtils.h"
#include "platform/netshare/NetShare.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Unicode.h"

namespace kel {

namespace {

// A null result tells RaiseOnFailure to stay quiet, so adding a case here turns an ignored code
// into an exception.
const char* MensagemDoErro(int aCode) {
  switch (aCode) {
    case 5: return "Acesso Negado.";
    case 53: return "Caminho não encontrado ou inválido ou computador da rede desligado.";
    case 66: return "Tipo de dispositivo local ou recurso inválido.";
    case 170: return "Rede congestionada.";
    case 1200: return "Letra atribuída a unidade já é reservada ou inválida.";
    case 1202: return "Um mapeamento com esta letra já existe.";
    case 1203: return "Rede ou caminho não encontrado ou inválido.";
    case 1204: return "Provedor não encontrado ou inválido.";
    case 1205: return "Não foi possível abrir o perfil.";
    case 1206: return "Perfil do usuário não encontrado ou inválido.";
    case 1208: return "Ocorreu um Erro específico na rede.";
    case 1326: return "Usuario ou Senha incorretos.";
    case 2138: return "Rede não encontrada ou fora do ar.";
    default: return nullptr;
  }
}

// Codes outside the table are not reported, as the platform's callers never did.
void RaiseOnFailure(int aCode) {
  if (aCode == netshare::kNoError) return;
  if (const char* message = MensagemDoErro(aCode))
    throw EkelRedeException("Error " + std::to_string(aCode) + " " + message);
}

// "nfeconfig.ini" in the program directory; on a platform whose names ignore letter case
// "nfeConfig.ini" is the same file, so any spelling is found (the exact one first).
std::string ArquivoConfig() {
  const std::string dir = GetProgramDir();
  constexpr const char* kNome = "nfeconfig.ini";
  if (rtl::FileExists(dir + kNome)) return dir + kNome;
  const auto found = rtl::FindFiles(dir, kNome);
  // An empty result means no configuration file, which LoadConfig takes as "leave the settings
  // alone".
  return found.empty() ? std::string() : dir + found.front();
}

// Formats the wait for the timeout message: 30000 gives "30s", while 1500 is not a whole number of
// seconds and gives "1500ms".
std::string Segundos(int aMilliseconds) {
  return aMilliseconds % 1000 == 0 ? std::to_string(aMilliseconds / 1000) + "s"
                                   : std::to_string(aMilliseconds) + "ms";
}

}  // namespace

void TkelRede::SetPath(std::string_view aValue) {
  if (!aValue.empty() && (aValue.back() == '\\' || aValue.back() == '/')) aValue.remove_suffix(1);
  fPath = aValue;
}

void TkelRede::SetUnidade(std::string_view aValue) {
  // Length is counted in UTF-16 units, so an accented letter of two UTF-8 bytes passes here; the
  // size() == 1 tests further down then keep it from being used as a drive letter. An empty value
  // is accepted and means no drive.
  if (rtl::Utf16Length(aValue) > 1)
    throw EkelRedeException("Informe somente uma letra para mapear a unidade.");
  fUnidade = aValue;
}

void TkelRede::LoadConfig() {
  const std::string file = ArquivoConfig();
  if (file.empty()) return;
  const rtl::IniFile ini(file);
  // Going through the setters applies their rules to the file's values: a trailing separator is
  // dropped, and a UNIDADE that is too long raises from here with the path already stored.
  SetPath(ini.ReadString("REDE", "DIRETORIO"));
  SetUnidade(ini.ReadString("REDE", "UNIDADE"));
  SetUsuario(ini.ReadString("REDE", "USUARIO"));
  SetSenha(ini.ReadString("REDE", "SENHA"));
  SetEspera(ini.ReadInteger("REDE", "ESPERA", kEsperaPadrao));
}

bool TkelRede::CheckarUnidade() {
  // The size test must come first, since it keeps the index off an empty string.
  return fUnidade.size() == 1 && netshare::DriveMapped(fUnidade[0]);
}

void TkelRede::CheckSettings() const {
  if (fUnidade.empty()) throw EkelRedeException("A unidade nao foi informada.");
  if (fPath.empty()) throw EkelRedeException("O caminho da rede nao foi informado.");
}

void TkelRede::Conectar() {
  CheckSettings();
  // A letter that is not one byte is no drive letter: the service refuses it.
  const char letter = fUnidade.size() == 1 ? fUnidade[0] : '\0';
  // User and password go together or not at all: if either is empty, both are passed as empty
  // strings.
  const bool credenciais = !fUsuario.empty() && !fSenha.empty();
  RaiseOnFailure(netshare::AddConnection(fPath, letter, credenciais ? fUsuario : std::string(),
                                         credenciais ? fSenha : std::string()));
}

void TkelRede::Desconectar() {
  CheckSettings();
  RaiseOnFailure(netshare::CancelConnection(fUnidade.size() == 1 ? fUnidade[0] : '\0'));
}

void AguardarRede() {
  TkelRede rede;
  rede.LoadConfig();
  // Leaving here when the drive or path is empty also keeps Conectar from raising its settings
  // errors on an installation without a share.
  if (rede.Unidade().empty() || rede.Path().empty() || rede.CheckarUnidade()) return;
  const auto inicio = std::chrono::steady_clock::now();
  // The limit is fixed before Conectar, so time spent inside that call uses up part of the wait. A
  // steady clock keeps it unaffected by changes to the system time.
  const auto limite = inicio + std::chrono::milliseconds(rede.Espera());
  // A code in the message table raises at once; one outside it goes on to the polling below, where
  // the timeout reports a drive that never shows.
  rede.Conectar();
  while (!rede.CheckarUnidade()) {
    // The drive is tested before the clock in each round, so even a wait of 0 checks it once after
    // connecting.
    if (std::chrono::steady_clock::now() >= limite)
      throw EkelRedeException("Timeout(" + Segundos(rede.Espera()) +
                              ")! A conexão de rede ainda não foi reestabelecida.");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void TkelStringList::LoadFromFile(const std::string& aFileName) {
  AguardarRede();
  // The qualified name is needed: without it the method would call itself.
  rtl::StringList::LoadFromFile(aFileName);
}

void TkelStringList::SaveToFile(const std::string& aFileName) const {
  AguardarRede();
  rtl::StringList::SaveToFile(aFileName);
}

void SalvarArquivoTexto(std::string_view aTexto, const std::string& aArquivo) {
  while (FileInUse(aArquivo)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The list must be a TkelStringList, because its SaveToFile connects the drive first.
  TkelStringList lines;
  lines.SetText(aTexto);
  lines.SaveToFile(aArquivo);
}

}  // namespace kel
