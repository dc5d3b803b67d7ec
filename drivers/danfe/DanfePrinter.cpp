/*
 * Submits one in-memory document as one CUPS job, either a PDF or raw printer commands. Both
 * public functions end in Enviar, which finds the destination, connects, reads its capabilities,
 * creates the job, streams the bytes and closes the document, in that order because each call
 * needs the result of the one before. A failed step raises EkelException with CUPS's last error
 * text, except the raw queue refusal, which explains itself. The CUPS handles belong to the call
 * and are released on every way out.
 */
#include "DanfePrinter.h"

#include <cups/cups.h>

#include <memory>
#include <string_view>

#include "kelNFELib.hpp"
#include "platform/rtl/SysUtils.h"

namespace kel::danfe {

namespace {

// cupsFreeDests takes an array and its length; a single looked-up destination is an array of one.
struct DestFree {
  void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
struct InfoFree {
  void operator()(cups_dinfo_t* i) const { cupsFreeDestInfo(i); }
};
struct HttpFree {
  void operator()(http_t* h) const { httpClose(h); }
};

constexpr int kEspera = 30000;  // milliseconds to reach the printer

bool EhUri(const std::string& s) {
  return rtl::StartsText("ipp://", s) || rtl::StartsText("ipps://", s) ||
         rtl::StartsText("http://", s) || rtl::StartsText("https://", s);
}

[[noreturn]] void Falha(const std::string& aImpressora, const std::string& aPasso) {
  throw EkelException("Impressora " + aImpressora + ": " + aPasso + " (" + cupsLastErrorString() + ").");
}

// cupsd's queue without a driver, or an IPP printer that lists a raw document format.
const char* FormatoBruto(http_t* aHttp, cups_dest_t* aDest, cups_dinfo_t* aInfo, bool aUri) {
  // Null when the queue does not report a model; the test below then treats it as not raw.
  const char* modelo =
      cupsGetOption("printer-make-and-model", aDest->num_options, aDest->options);
  if (!aUri) return modelo && std::string_view(modelo) == "Local Raw Printer" ? CUPS_FORMAT_RAW : nullptr;
  // Not application/octet-stream: printers list it for documents they type by their content.
  return cupsCheckDestSupported(aHttp, aDest, aInfo, "document-format", CUPS_FORMAT_RAW)
             ? CUPS_FORMAT_RAW
             : nullptr;
}

// One document to the printer: aBruto sends aDados as they are, to a raw queue only.
void Enviar(const std::string& aDados, const std::string& aImpressora, int aCopias,
            const std::string& aTitulo, bool aBruto) {
  const bool uri = EhUri(aImpressora);
  // Declared before the connection and the printer information, so it is destroyed after them.
  std::unique_ptr<cups_dest_t, DestFree> dest(
      uri ? cupsGetDestWithURI(nullptr, aImpressora.c_str())
          : cupsGetNamedDest(CUPS_HTTP_DEFAULT, aImpressora.empty() ? nullptr : aImpressora.c_str(),
                             nullptr));
  if (!dest) {
    if (aImpressora.empty())
      throw EkelException(std::string("Nenhuma impressora padrão está configurada (") +
                          cupsLastErrorString() + ").");
    throw EkelException("Impressora " + aImpressora + " não encontrada (" + cupsLastErrorString() + ").");
  }
  // For the default queue this is the name CUPS found, so later messages name a real printer
  // instead of an empty text.
  const std::string nome = aImpressora.empty() ? dest->name : aImpressora;
  char resource[1024];
  // The DEVICE flag connects a URI to the printer itself; a named queue is reached through its
  // server. The resource buffer is required by the call and not read afterwards.
  std::unique_ptr<http_t, HttpFree> http(cupsConnectDest(
      dest.get(), uri ? CUPS_DEST_FLAGS_DEVICE : CUPS_DEST_FLAGS_NONE, kEspera, nullptr, resource,
      sizeof resource, nullptr, nullptr));
  if (!http) Falha(nome, "sem conexão");
  std::unique_ptr<cups_dinfo_t, InfoFree> info(cupsCopyDestInfo(http.get(), dest.get()));
  if (!info) Falha(nome, "não respondeu");
  const char* formato = CUPS_FORMAT_PDF;
  // The assignment inside the condition runs only for raw data, so a PDF keeps CUPS_FORMAT_PDF.
  // The test must stay ahead of cupsCreateDestJob for the message's "nada foi enviado" to hold.
  if (aBruto && !(formato = FormatoBruto(http.get(), dest.get(), info.get(), uri)))
    throw EkelException("Impressora " + nome +
                        ": não é uma fila raw (sem driver), que os comandos ESC/POS do DANFE "
                        "NFC-e pedem; nada foi enviado. Use uma fila raw (lpadmin -m raw) ou "
                        "Formato=PDF no modelo da bobina.");

  cups_option_t* options = nullptr;
  int count = 0;
  // cupsAddOption copies the value, so the temporary string may die here. It may also move the
  // array, hence the pointer to options.
  count = cupsAddOption(CUPS_COPIES, std::to_string(aCopias).c_str(), count, &options);
  int job = 0;
  const ipp_status_t created =
      cupsCreateDestJob(http.get(), dest.get(), info.get(), &job, aTitulo.c_str(), count, options);
  // Statuses up to OK_CONFLICTING mean the job was accepted, perhaps with options substituted. The
  // options are a plain pointer, so they are freed by hand before Falha throws.
  if (created > IPP_STATUS_OK_CONFLICTING || job <= 0) {
    cupsFreeOptions(count, options);
    Falha(nome, "trabalho recusado");
  }
  // The final 1 marks this as the job's last document. No options are passed because the copies
  // went with the job.
  const http_status_t started = cupsStartDestDocument(http.get(), dest.get(), info.get(), job,
                                                      aTitulo.c_str(), formato, 0,
                                                      nullptr, 1);
  cupsFreeOptions(count, options);
  if (started != HTTP_STATUS_CONTINUE) Falha(nome, "documento recusado");
  if (cupsWriteRequestData(http.get(), aDados.data(), aDados.size()) != HTTP_STATUS_CONTINUE) {
    cupsFinishDestDocument(http.get(), dest.get(), info.get());
    Falha(nome, "falha ao enviar o documento");
  }
  // The printer's verdict on the document arrives only here, after all the bytes were written.
  if (cupsFinishDestDocument(http.get(), dest.get(), info.get()) > IPP_STATUS_OK_CONFLICTING)
    Falha(nome, "documento não aceito");
}

}  // namespace

void ImprimirPdf(const std::string& aPdf, const std::string& aImpressora, int aCopias,
                 const std::string& aTitulo) {
  Enviar(aPdf, aImpressora, aCopias, aTitulo, false);
}

// Always asks for one copy; a caller wanting more has to repeat the call or the commands.
void ImprimirBruto(const std::string& aBytes, const std::string& aImpressora,
                   const std::string& aTitulo) {
  Enviar(aBytes, aImpressora, 1, aTitulo, true);
}

}  // namespace kel::danfe
