#include "DanfeDriver.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "DanfeBobina.h"
#include "DanfeEscPos.h"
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

// The roll model's file beside the portrait model, and where the program installs it.
constexpr const char* kModeloNFCe = "nfce80.rtm";
constexpr const char* kModeloNFCeInstalado = "Templates\\vm70\\Danfe\\nfce80.rtm";

// A program argument that cannot be read as an option.
std::string Absoluto(const std::string& aArquivo) {
  // In /srv, the name "-modelo" becomes "/srv/-modelo". If getcwd fails, the "./" prefix still
  // keeps the dash from coming first.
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

// The roll model the settings name for consumer's notes: ModeloNFCe, else nfce80.rtm in the
// portrait model's folder, else the program's templates; empty for the built-in one.
std::string DanfeDriver::ArquivoBobina() const {
  if (!FParams.ModeloNFCe.empty()) return LocalizarArquivo(FParams.ModeloNFCe);
  if (!FParams.ModeloRetrato.empty()) {
    const std::string pasta = rtl::ExtractFilePath(LocalizarArquivo(FParams.ModeloRetrato));
    if (const std::string f = LocalizarArquivo(pasta + kModeloNFCe); rtl::FileExists(f)) return f;
  }
  const std::string f = LocalizarArquivo(kModeloNFCeInstalado);
  return rtl::FileExists(f) ? f : std::string();
}

bool DanfeDriver::Bobina(const std::vector<NotaDanfe>& aNotas, ModeloBobina& aModelo,
                         bool aExigir) {
  std::string arquivo;
  if (const std::string r = FParams.ModeloRetrato.empty() ? "" : LocalizarArquivo(FParams.ModeloRetrato);
      EhModeloBobina(r)) {
    arquivo = r;
  } else {
    std::size_t nfce = 0;
    for (const NotaDanfe& n : aNotas) nfce += n.mod == "65";
    if (nfce == 0) return false;
    if (nfce < aNotas.size())
      throw EkelException(
          "O XML mistura NFC-e (modelo 65), impressa em bobina, e NF-e, impressa em folha: gere o "
          "DANFE de cada modelo à parte.");
    arquivo = ArquivoBobina();
  }
  std::string motivo;
  aModelo = CarregarModeloBobina(arquivo, motivo);
  if (motivo.empty()) return true;
  // The built-in model prints a PDF: a thermal printer's raw queue would print its bytes as text.
  if (aExigir)
    throw EkelException("Modelo de DANFE NFC-e " + arquivo + " não utilizado (" + motivo +
                        "): o DANFE NFC-e não foi impresso, pois o modelo diz se a impressora "
                        "recebe PDF ou comandos ESC/POS.");
  FAvisos.push_back(AvisoModeloBobina(arquivo, motivo, aModelo));
  return true;
}

std::string DanfeDriver::Pdf(const std::vector<NotaDanfe>& aNotas) {
  ModeloBobina modelo;
  if (Bobina(aNotas, modelo)) {
    DanfeBobina b(modelo, FParams);
    std::string pdf = b.Pdf(aNotas);
    FAvisos.insert(FAvisos.end(), b.Avisos().begin(), b.Avisos().end());
    return pdf;
  }
  DanfeRenderer r(FParams);
  std::string pdf = r.Pdf(aNotas);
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
  Gravar(arquivo, Pdf(LerNotas(aXml)), "o DANFE");
}

void DanfeDriver::Imprimir(std::string_view aXml) {
  const std::vector<NotaDanfe> notas = LerNotas(aXml);
  ModeloBobina modelo;
  if (Bobina(notas, modelo, true) && modelo.Impressao == FormatoImpressao::EscPos) {
    // The copies are in the stream: a raw queue hands the printer the bytes once.
    DanfeBobina::Verificar(notas, FParams);
    ImprimirBruto(EscPosBobina(notas, modelo, FParams.LineDelimiter, FParams.QtdeCopias),
                  FParams.Impressora, "DANFE NFC-e");
    return;
  }
  FAvisos.clear();
  ImprimirPdf(Pdf(notas), FParams.Impressora, FParams.QtdeCopias, "DANFE");
}

std::string DanfeDriver::Visualizar(std::string_view aXml) {
  const std::string pdf = Pdf(LerNotas(aXml));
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
  bool paisagem = FParams.ForcarPaisagem, bobina = false;
  if (!aXml.empty()) {
    try {
      const std::vector<NotaDanfe> notas = LerNotas(aXml);
      paisagem = paisagem || notas.front().tpImp == "2";
      bobina = notas.front().mod == "65";
    } catch (const Exception&) {
      // The model is edited without an invoice as well.
    }
  }
  std::string nome = paisagem ? FParams.ModeloPaisagem : FParams.ModeloRetrato;
  const std::string retrato = FParams.ModeloRetrato.empty() ? "" : LocalizarArquivo(FParams.ModeloRetrato);
  bobina = bobina && !EhModeloBobina(retrato);
  if (bobina) {
    // The consumer's note edits its roll model, made beside the portrait one when missing.
    nome = ArquivoBobina();
    if (nome.empty())
      nome = !FParams.ModeloNFCe.empty() ? FParams.ModeloNFCe
             : retrato.empty()           ? std::string(kModeloNFCeInstalado)
                                         : rtl::ExtractFilePath(retrato) + kModeloNFCe;
  }
  if (nome.empty())
    throw EkelException(std::string("O modelo de DANFE (") +
                        (paisagem ? "ModeloPaisagem" : "ModeloRetrato") + ") não foi informado.");
  const std::string arquivo = Absoluto(LocalizarArquivo(nome));
  if (!rtl::FileExists(arquivo)) {
    const std::string pasta = rtl::ExtractFilePath(arquivo);
    if (!rtl::DirectoryExists(pasta))
      throw EkelException("A pasta " + pasta + " do modelo de DANFE não existe.");
    Gravar(arquivo,
           bobina ? TextoModeloBobina(ModeloBobinaInterno()) : TextoModelo(ModeloInterno(paisagem)),
           "o modelo de DANFE");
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
  ModeloBobina modelo;
  if (Bobina(notas, modelo)) {
    DanfeBobina b(modelo, FParams);
    std::vector<std::string> files = b.Png(notas, aPasta);
    FAvisos.insert(FAvisos.end(), b.Avisos().begin(), b.Avisos().end());
    return files;
  }
  DanfeRenderer r(FParams);
  std::vector<std::string> files = r.Png(notas, aPasta);
  FAvisos = r.Avisos();
  return files;
}

}  // namespace kel::danfe
