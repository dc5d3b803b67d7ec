/*
 * Turns the settings record into what a service call needs: a filled request document, the
 * service's address and text that can stand inside an envelope. The GetPedido methods load a
 * template by file name and put the values in by position, so the order of the arguments must
 * match the order of the placeholders. A derived interface passes their result on to its own call,
 * which wraps it in an envelope that comes through LoadWsTemplate too. Settings are read through
 * the stored pointer at each call, so a changed state or environment takes effect with the next
 * request.
 */
#include "transport/kelNFEInterface.h"

#include <filesystem>

#include "foundation/kelEscUn.h"
#include "foundation/kelModelos.h"
#include "foundation/kelUtils.h"
#include "kelNFELib.hpp"
#include "platform/rtl/Format.h"
#include "platform/rtl/IniFile.h"

namespace kel {

TkelNFEInterface::TkelNFEInterface(const TNFeData* aNFEData) : FNFEData(aNFEData) {}
TkelNFEInterface::~TkelNFEInterface() = default;

// The folder is chosen in this order: aFolder, then PastaModelos, then UF. With aFolder "AN" the
// state's settings play no part; with both aFolder and PastaModelos empty and UF "SP" the file
// comes from the SP folder.
std::string TkelNFEInterface::LoadWsTemplate(const std::string& aFileName,
                                             const std::string& aFolder) const {
  // A folder without a drive is resolved under the program directory: this platform changes
  // no process-wide current directory.
  const std::string folder =
      IncludeTrailingBackslash(AbsolutePath(IncludeTrailingBackslash(FNFEData->DiretorioTemplates) +
                                            (!aFolder.empty()                  ? aFolder
                                             : !FNFEData->PastaModelos.empty() ? FNFEData->PastaModelos
                                                                                : FNFEData->UF)));
  const std::string path = folder + aFileName;
  std::error_code ec;
  // The error_code overload keeps a file system error from throwing its own exception: an
  // unreadable path or a directory of that name is reported as a missing template.
  if (!std::filesystem::is_regular_file(path, ec))
    throw CreateFmt<EkelTemplateNotFoundException>("Arquivo de template não encontrado: %s", {path});
  return LerModelo(path);
}

// PastaModelos has no say here: without aSection the section is UF, even when the templates come
// from another folder.
std::string TkelNFEInterface::GetServerUrl(const std::string& aServiceKey,
                                           const std::string& aSection) const {
  std::string url;
  std::string fileName;
  // Without an open servers file url stays empty, so the call ends in the exception below, which
  // then names the configured path.
  if (FNFEData->ServersIni) {
    url = FNFEData->ServersIni->ReadString(aSection.empty() ? FNFEData->UF : aSection, aServiceKey,
                                           "");
    fileName = FNFEData->ServersIni->FileName();
  } else {
    fileName = FNFEData->ArquivoServidores;
  }
  // The default value is empty, so a missing key and a key without a value end alike.
  if (url.empty())
    throw CreateFmt<EkelNFeAddressException>("Servidor para %s não definido no arquivo: %s",
                                             {aServiceKey, fileName});
  return url;
}

std::string TkelNFEInterface::StripXmlDeclaration(std::string_view aText) {
  std::string text(aText);
  static constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>";
  // Only this exact spelling matches; a declaration that also names an encoding stays.
  if (const auto at = text.find(kDeclaration); at != std::string::npos)
    text.erase(at, kDeclaration.size());
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The pair is dropped without a blank in its place, and a lone CR or LF is kept: "a\r\nb\nc"
    // becomes "ab\nc".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string TkelNFEInterface::EscapeXml(std::string_view aText) { return TkelEscUn::Escape(aText); }

std::string TkelNFEInterface::GetPedido_Status() {
  return Format(LoadWsTemplate("pedido_status.xml"), {FNFEData->AmbienteStr, FNFEData->LocalCode});
}

std::string TkelNFEInterface::GetPedido_CancelarNF(const std::string& aCancelamentoAssinado) {
  // The text is stripped after it is filled, so this covers the template and the inserted document
  // together.
  return StripXmlDeclaration(Format(LoadWsTemplate("pedido_cancelarnf.xml"), {aCancelamentoAssinado}));
}

std::string TkelNFEInterface::GetPedido_InutilizarNF(const std::string& aInutilizacaoAssinado) {
  return StripXmlDeclaration(
      Format(LoadWsTemplate("pedido_inutilizarnf.xml"), {aInutilizacaoAssinado}));
}

std::string TkelNFEInterface::GetPedido_ConsultaRecibo(const std::string& aNumRecibo) {
  return Format(LoadWsTemplate("pedido_consultarecibo.xml"), {FNFEData->AmbienteStr, aNumRecibo});
}

std::string TkelNFEInterface::GetPedido_ConsultarNF(const std::string& aNotaID) {
  return Format(LoadWsTemplate("pedido_consultanf.xml"), {FNFEData->AmbienteStr, aNotaID});
}

std::string TkelNFEInterface::GetPedido_ConsultaCadastro(const std::string& aUF,
                                                         const std::string& aXmlDocumento) {
  return Format(LoadWsTemplate("pedido_consultacadastro.xml"), {aUF, aXmlDocumento});
}

}  // namespace kel
