#include "component/kelDanfeDriver.h"

#include <cxxabi.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "foundation/kelException.h"
#include "kelNFELib.h"
#include "platform/rtl/DynamicLibrary.h"
#include "platform/rtl/OleString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

namespace kel {

namespace {

constexpr std::array<const char*, 4> kEntradas = {"Visualizar", "Imprimir", "Editar", "Exportar"};

// An entry takes the parameter text and the XML; both stay the caller's.
using Entrada = void (*)(kelBSTR, kelBSTR);

// The libraries loaded so far, by the name they were asked under. One name is one library
// for the process; a name asked for the first time is loaded beside the others, so a
// component given another driver never calls the first one by mistake. Released when the
// library is unloaded (static destruction), but kept mapped: the shipped driver's text stack
// (pango, cairo) registers types with GObject, which is never unmapped, and those would point
// into unmapped code once a host loads the library again.
struct Drivers {
  std::mutex Lock;
  std::map<std::string, std::unique_ptr<rtl::DynamicLibrary>> PorNome;
};

Drivers& LoadedDrivers() {
  static Drivers drivers;
  return drivers;
}

// The entry of the command, or null with the reason in aErro.
Entrada Localizar(const std::string& aDriverFile, const std::string& aCommand, std::string& aErro) {
  Drivers& d = LoadedDrivers();
  const std::lock_guard lock(d.Lock);
  std::unique_ptr<rtl::DynamicLibrary>& lib = d.PorNome[aDriverFile];
  if (!lib) lib = std::make_unique<rtl::DynamicLibrary>();
  if (!lib->Loaded() && !lib->Load(aDriverFile, true)) {
    aErro = lib->ErrorMessage();
    return nullptr;
  }
  for (const char* nome : kEntradas) {
    if (!rtl::SameText(aCommand, nome)) continue;
    void* p = lib->Entry(nome);
    if (!p) aErro = lib->ErrorMessage();
    return reinterpret_cast<Entrada>(p);
  }
  aErro = "Comando desconhecido para o driver de impressão: " + aCommand;
  return nullptr;
}

struct OleFree {
  void operator()(char16_t* p) const { rtl::OleFree(p); }
};
using OleText = std::unique_ptr<char16_t, OleFree>;

// The text as an OLE string. The ANSI code page is UTF-8 here, so the round trip through it
// that the parameter text takes changes nothing.
OleText Ole(const std::string& aText) {
  const std::u16string u = rtl::Utf8ToUtf16(aText);
  OleText s(rtl::OleAlloc(u.data(), static_cast<uint32_t>(u.size())));
  if (!s) throw std::bad_alloc();
  return s;
}

}  // namespace

void ExecutarDriverDanfe(const std::string& aDriverFile, const std::string& aCommand,
                         const std::string& aParametros, const std::string& aXml) {
  const OleText params = Ole(aParametros);
  const OleText xml = Ole(aXml);
  if (aDriverFile.empty()) throw EkelCheckParams("Driver de impressão não está configurado.");
  std::string erro;
  const Entrada entrada = Localizar(aDriverFile, aCommand, erro);
  if (!entrada) throw EkelException(erro);
  // The entries have no result: a failure inside the driver leaves it as an exception, which
  // reaches the caller as the library's own with the driver's message.
  try {
    entrada(params.get(), xml.get());
  } catch (const Exception& e) {
    throw EkelException(e.Message());
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& e) {
    throw EkelException(e.what());
  } catch (...) {
    throw EkelException("O driver de impressão falhou sem informar o motivo.");
  }
}

}  // namespace kel
