/*
 * Returns a web-service call's answer unchanged; either SOAP failure caught here is logged before
 * it goes on to the host, and other exceptions pass straight through.
 */
#include "component/kelChamadaServico.h"

#include "foundation/kelException.h"
#include "platform/rtl/Format.h"
#include "transport/kelSoapAnswer.h"

namespace kel {

namespace {

void Registrar(const std::string& aMensagem, const std::string& aLog) {
  AppendExceptionLog("EkelSoapException",
                     aLog.empty() ? aMensagem : aMensagem + " - Log do pedido: " + aLog);
}

}  // namespace

std::string ChamarServico(const std::function<std::string()>& aCall, const std::string& aLogPedido,
                          const std::function<std::string()>& aGravarPedido) {
  try {
    return aCall();
  } catch (const EAnswerLost& e) {
    // A log name given by the caller wins; the callback runs only when that name is empty.
    const std::string log = aLogPedido.empty() && aGravarPedido ? aGravarPedido() : aLogPedido;
    const std::string mensagem = Format(
        "A resposta da SEFAZ se perdeu depois do envio do pedido (log %s): ela pode tê-lo "
        "recebido. Consulte as chaves (ConsultarNF) ou o recibo antes de enviar de novo. %s",
        {log, e.Message()});
    Registrar(mensagem, log);
    // Thrown inside a handler, so the next catch does not see it and log it twice.
    throw EkelSoapException(mensagem);
  } catch (const EkelSoapException& e) {
    Registrar(e.Message(), aLogPedido);
    // A bare throw keeps the exception's own derived class.
    throw;
  }
}

}  // namespace kel
