// A print driver for the component's tests: each entry appends what it was handed to the file
// named by KELNFE_RECORDING_DRIVER_FILE, as one record "command US parameters US xml RS" in a
// single write, so records of calls on several threads never interleave. An XML holding
// "<falhar/>" makes the entry fail as a driver does, by an exception of the library's tree;
// "<falhar-std/>" by a standard one.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "kelNFELib.h"
#include "kelNFELib.hpp"
#include "platform/rtl/Unicode.h"

namespace {

// An OLE string as UTF-8: its byte length stands before the data.
std::string Utf8(kelBSTR aText) {
  if (!aText) return {};
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const char*>(aText) - 4, 4);
  return kel::rtl::Utf16ToUtf8(std::u16string_view(aText, bytes / 2));
}

void Record(const char* aCommand, kelBSTR aParams, kelBSTR aXml) {
  const std::string xml = Utf8(aXml);
  if (xml.find("<falhar/>") != std::string::npos)
    throw kel::EkelCheckParams(std::string(aCommand) + ": falha pedida pelo teste");
  if (xml.find("<falhar-std/>") != std::string::npos)
    throw std::runtime_error(std::string(aCommand) + ": falha fora da biblioteca");
  const char* file = std::getenv("KELNFE_RECORDING_DRIVER_FILE");
  if (!file) throw std::runtime_error("KELNFE_RECORDING_DRIVER_FILE não definido");
  const std::string record = std::string(aCommand) + '\x1f' + Utf8(aParams) + '\x1f' + xml + '\x1e';
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("não foi possível abrir o registro");
  const bool whole = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  ::close(fd);
  if (!whole) throw std::runtime_error("registro incompleto");
}

}  // namespace

extern "C" {

KELNFE_API void Visualizar(kelBSTR aParams, kelBSTR aXml) { Record("Visualizar", aParams, aXml); }
KELNFE_API void Imprimir(kelBSTR aParams, kelBSTR aXml) { Record("Imprimir", aParams, aXml); }
#ifndef RECORDING_DRIVER_WITHOUT_EDITAR
KELNFE_API void Editar(kelBSTR aParams, kelBSTR aXml) { Record("Editar", aParams, aXml); }
#endif
KELNFE_API void Exportar(kelBSTR aParams, kelBSTR aXml) { Record("Exportar", aParams, aXml); }

}  // extern "C"
