#include "DanfeDriver.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "DanfeFiles.h"
#include "DanfeModel.h"
#include "DanfeNota.h"
#include "DanfePrinter.h"
#include "DanfeProcess.h"
#include "DanfeRenderer.h"
#include "kelNFELib.hpp"
#include "platform/rtl/Files.h"

namespace kel::danfe {

namespace {

std::string Ambiente(const char* aNome) {
  const char* v = std::getenv(aNome);
  return v ? v : "";
}

// A program argument that cannot be read as an option.
std::string Absoluto(const std::string& aArquivo) {
  if (!aArquivo.empty() && aArquivo[0] == '/') return aArquivo;
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) return std::string(buf) + "/" + aArquivo;
  return "./" + aArquivo;
}

void Gravar(const std::string& aArquivo, const std::string& aBytes, const char* aWhat) {
  // Written beside and renamed into place: a full disk never destroys the PDF that was there.
  errno = 0;
  if (!rtl::ReplaceFileBytes(aArquivo, aBytes)) {
    const int e = errno;
    throw EkelException(std::string("Não foi possível gravar ") + aWhat + " em " + aArquivo +
                        (e ? std::string(": ") + std::strerror(e) : std::string()) + ".");
  }
}

}  // namespace

std::string DanfeDriver::Pdf(std::string_view aXml) {
  const std::vector<NotaDanfe> notas = LerNotas(aXml);
  DanfeRenderer r(FParams);
  std::string pdf = r.Pdf(notas);
  FAvisos = r.Avisos();
  return pdf;
}

void DanfeDriver::Exportar(std::string_view aXml) {
  if (FParams.SalvarComo.empty())
    throw EkelException("O arquivo de destino do DANFE (SalvarComo) não foi informado.");
  const std::string arquivo = ArquivoLocal(FParams.SalvarComo);
  const std::string pasta = rtl::ExtractFilePath(arquivo);
  if (!pasta.empty() && !rtl::DirectoryExists(pasta))
    throw EkelException("A pasta " + pasta + " não existe: o DANFE não foi gravado em " + arquivo + ".");
  Gravar(arquivo, Pdf(aXml), "o DANFE");
}

void DanfeDriver::Imprimir(std::string_view aXml) {
  const std::string pdf = Pdf(aXml);
  ImprimirPdf(pdf, FParams.Impressora, FParams.QtdeCopias, "DANFE");
}

std::string DanfeDriver::Visualizar(std::string_view aXml) {
  const std::string pdf = Pdf(aXml);
  std::string pasta = Ambiente("TMPDIR");
  if (pasta.empty()) pasta = "/tmp";
  std::string arquivo = rtl::IncludeTrailingPathDelimiter(pasta) + "danfe-XXXXXX.pdf";
  const int fd = ::mkstemps(arquivo.data(), 4);
  if (fd < 0)
    throw EkelException("Não foi possível criar o arquivo temporário do DANFE em " + pasta + ": " +
                        std::strerror(errno) + ".");
  ::close(fd);
  try {
    Gravar(arquivo, pdf, "o DANFE");
  } catch (...) {
    rtl::DeleteFile(arquivo);  // no empty preview stays in the temporary folder
    throw;
  }
  // $KELNFE_VIEWER, split at blanks, names a viewer that stays while its window is open: the
  // preview is removed once it has exited, whatever its status. xdg-open may hand the file to
  // a viewer that reads it after xdg-open has returned, so the file stays for that viewer.
  std::vector<std::string> args = Palavras(Ambiente("KELNFE_VIEWER"));
  const bool aguarda = !args.empty();
  if (!aguarda) args = {"xdg-open"};
  args.push_back(arquivo);
  int rc = 0;
  try {
    rc = Executar(args);
  } catch (...) {
    rtl::DeleteFile(arquivo);
    throw;
  }
  if (aguarda || rc != 0) rtl::DeleteFile(arquivo);
  if (rc != 0)
    throw EkelException("O visualizador " + args[0] + " terminou com o código " +
                        std::to_string(rc) + " ao abrir o DANFE.");
  return arquivo;
}

std::string DanfeDriver::Editar(std::string_view aXml) {
  bool paisagem = FParams.ForcarPaisagem;
  if (!paisagem && !aXml.empty()) {
    try {
      const std::vector<NotaDanfe> notas = LerNotas(aXml);
      paisagem = notas.front().tpImp == "2";
    } catch (const Exception&) {
      // The model is edited without an invoice as well.
    }
  }
  const std::string nome = paisagem ? FParams.ModeloPaisagem : FParams.ModeloRetrato;
  if (nome.empty())
    throw EkelException(std::string("O modelo de DANFE (") +
                        (paisagem ? "ModeloPaisagem" : "ModeloRetrato") + ") não foi informado.");
  const std::string arquivo = Absoluto(LocalizarArquivo(nome));
  if (!rtl::FileExists(arquivo)) {
    const std::string pasta = rtl::ExtractFilePath(arquivo);
    if (!rtl::DirectoryExists(pasta))
      throw EkelException("A pasta " + pasta + " do modelo de DANFE não existe.");
    Gravar(arquivo, TextoModelo(ModeloInterno(paisagem)), "o modelo de DANFE");
  }
  std::vector<std::string> args = Palavras(Ambiente("VISUAL"));
  if (args.empty()) args = Palavras(Ambiente("EDITOR"));
  if (args.empty()) args = {"xdg-open"};
  args.push_back(arquivo);
  const int rc = Executar(args);
  if (rc != 0)
    throw EkelException("O editor " + args[0] + " terminou com o código " + std::to_string(rc) +
                        " ao abrir o modelo " + arquivo + ".");
  return arquivo;
}

std::vector<std::string> DanfeDriver::Paginas(std::string_view aXml, const std::string& aPasta) {
  const std::vector<NotaDanfe> notas = LerNotas(aXml);
  DanfeRenderer r(FParams);
  std::vector<std::string> files = r.Png(notas, aPasta);
  FAvisos = r.Avisos();
  return files;
}

}  // namespace kel::danfe
