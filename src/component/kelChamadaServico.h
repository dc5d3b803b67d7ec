// A web-service call of an operation, with its failures as the host must read them: an answer
// lost after the request left names the request's log and says what to do before sending
// again; a SOAP fault or a lost answer leaves a line in the exception log with that log's name.
// Stateless; any thread.
#pragma once

#include <functional>
#include <string>

namespace kel {

// aCall posts the request; aLogPedido names its log when it was written before the call ("" for
// a request logged with its answer). When the answer of such a request is lost, aGravarPedido
// (if given) writes its log and returns the name, so the host still has the request.
std::string ChamarServico(const std::function<std::string()>& aCall, const std::string& aLogPedido,
                          const std::function<std::string()>& aGravarPedido = nullptr);

}  // namespace kel
