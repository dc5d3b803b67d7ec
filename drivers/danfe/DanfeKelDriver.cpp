// The print driver library's entries: Visualizar, Imprimir, Editar and Exportar, each called
// with the parameter lines and the XML as OLE strings that stay the caller's. The entries have
// no result: every failure leaves as an EkelException with its message, and what was replaced
// by a default is written to standard error (and added to the message of a later failure).
#include <iostream>
#include <string>

#include "DanfeDriver.h"
#include "kelNFELib.h"
#include "kelNFELib.hpp"
#include "platform/rtl/Unicode.h"

namespace {

using kel::danfe::DanfeDriver;

// An OLE string: its byte length stands before the data; null reads as empty.
std::string Texto(kelBSTR aText) {
  if (!aText) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(aText) - 4;
  const uint32_t len = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                       (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return kel::rtl::Utf16ToUtf8(std::u16string_view(aText, len / 2));
}

std::string ComAvisos(const std::string& aMensagem, const std::vector<std::string>& aAvisos) {
  std::string m = aMensagem;
  for (const auto& a : aAvisos) m += " " + a;
  return m;
}

template <class Comando>
void Executar(kelBSTR aParams, kelBSTR aXml, Comando aComando) {
  std::vector<std::string> avisos;
  try {
    DanfeDriver driver(kel::danfe::DanfeParams::Parse(Texto(aParams)));
    try {
      aComando(driver, Texto(aXml));
    } catch (...) {
      avisos = driver.Avisos();
      throw;
    }
    for (const auto& a : driver.Avisos()) std::cerr << "DanfeKelDriver: " << a << "\n";
  } catch (const kel::EkelException& e) {
    if (avisos.empty()) throw;
    throw kel::EkelException(ComAvisos(e.Message(), avisos));
  } catch (const kel::Exception& e) {
    throw kel::EkelException(ComAvisos(e.Message(), avisos));
  } catch (const std::bad_alloc&) {
    throw kel::EkelException("Memória insuficiente para o DANFE.");
  } catch (const std::exception& e) {
    throw kel::EkelException(std::string("Falha no driver do DANFE: ") + e.what());
  }
}

}  // namespace

extern "C" {

KELNFE_API void Visualizar(kelBSTR aParams, kelBSTR aXml) {
  Executar(aParams, aXml, [](DanfeDriver& d, const std::string& x) { d.Visualizar(x); });
}

KELNFE_API void Imprimir(kelBSTR aParams, kelBSTR aXml) {
  Executar(aParams, aXml, [](DanfeDriver& d, const std::string& x) { d.Imprimir(x); });
}

KELNFE_API void Editar(kelBSTR aParams, kelBSTR aXml) {
  Executar(aParams, aXml, [](DanfeDriver& d, const std::string& x) { d.Editar(x); });
}

KELNFE_API void Exportar(kelBSTR aParams, kelBSTR aXml) {
  Executar(aParams, aXml, [](DanfeDriver& d, const std::string& x) { d.Exportar(x); });
}

}  // extern "C"
