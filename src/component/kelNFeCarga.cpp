// The load of a component for one operation, a function a step, in the order an export runs
// them (the steps are listed in kelNFe.h). What each step reads is pinned by the host tests of
// the files each kind of export opens: the access key reads the configuration file only.
#include "component/kelNFe.h"

#include "foundation/kelException.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/ProgramDir.h"
#include "platform/rtl/SysUtils.h"

namespace kel {

// Step 2 for every component of the chain.
void TkelCustomNFe::LoadConfig(const std::string& aConfigFile) {
  LerArquivoConfig(aConfigFile);
  ReadConfigKeys();
}

void TkelCustomNFe::LerArquivoConfig(const std::string& aConfigFile) {
  FecharConfig();
  // A file that reads is the one the resolution would give (it exists as a file): the named
  // one, or with no name the program directory's nfeConfig.ini. It is not looked at before its
  // open, and one read from the program directory shows that the directory exists, which the
  // resolution checks first otherwise.
  const std::string& programa = rtl::ProgramDirectory();
  std::string file = aConfigFile.empty() ? programa + GetDefaultConfigFile() : aConfigFile,
              bytes;
  bool read = ReadConfigBytes(file, bytes);
  if (read && rtl::ExtractFilePath(file) != programa) GetProgramDir();
  if (!read) {
    file = ResolveConfigFile(aConfigFile);
    read = ReadConfigBytes(file, bytes);
  }
  if (!read && !rtl::FileExists(file))
    throw CreateFmt<EkelConfigINIException>("Arquivo %s não foi encontrado", {file});
  // The bytes just read are the ones parsed: the file is not read again.
  OpenConfigINI(file, read ? &bytes : nullptr);
}

void TkelNFe::CarregarParaOperacao(const std::string& aConfigFile) {
  // The operation fills the settings record as its first step: filling it here too would
  // resolve every folder twice per call.
  TkelCustomNFe::LoadConfig(aConfigFile);
}

void TkelNFe::LoadConfig(const std::string& aConfigFile) {
  CarregarParaOperacao(aConfigFile);
  AtualizarNFeData();
}

// Step 3.
void TkelNFe::AtualizarNFeData() {
  TNFeData& d = MutableNFeData();
  ResolverServidores(d);
  d.Ambiente = GetAmbiente();
  d.ValidarEsquemaAntesEnvio = GetValidarEsquemaAntesEnvio();
  d.IgnoreInvalidCertificates = GetIgnoreInvalidCertificates();
  d.TimeOut = GetTimeOut();
  d.DiretorioTemplates = GetDiretorioTemplates();
  d.NomeCeritificado = GetNomeCertificado().Text();
  d.VersaoManual = GetVersaoManual();
  d.AmbienteStr = GetAmbienteStr();
  d.LocalCode = GetLocalCode();
  d.UF = GetLocal();
  d.PastaModelos.clear();
  d.CNPJ = GetCNPJ();
  d.Modelo = fModelo;
}

// Step 4 is prepared here: the holder of the environment's servers file is made, and reads the
// file when the interface first looks up an address. A missing servers file surfaces then, as
// a missing server address. Only the selected environment's file is looked at.
void TkelNFe::ResolverServidores(TNFeData& d) {
  const TAmbienteKind ambiente = GetAmbiente();
  const bool producao = ambiente == TAmbienteKind::akProducao;
  bool isFile = false;
  d.ArquivoServidores = ArquivoServidoresResolvido(
      producao ? TAmbienteKind::akProducao : TAmbienteKind::akHomologacao, isFile);
  if (!producao && ambiente != TAmbienteKind::akHomologacao) return;
  const std::string& servers = d.ArquivoServidores;
  if (servers.empty()) return;
  // The name just resolved is the one GetServersIni would resolve again, and an absolute one
  // seen as a file needs no second look.
  const std::string name =
      AbsolutePath(rtl::ExtractFilePath(servers)) + rtl::ExtractFileName(servers);
  const bool seen = isFile && rtl::HasDrive(servers);
  if (seen || rtl::FileExists(name)) d.ServersIni = AbrirServidoresExistente(name);
}

}  // namespace kel
