// What every export shares: the start-up check, argument and result conversion, the component
// of each export built, loaded and freed on every path, and the second form's guard.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "component/kelNFe.h"
#include "kelNFELib.h"
#include "kelNFELib.hpp"
#include "platform/rtl/StringList.h"

namespace kel::library {

// Raises EkelSignatureException "can not initialize COM Lib" when start-up failed at load.
void CheckStarted();
// A null pointer reads as an empty text; a lone surrogate raises EConvertError.
std::string Arg(const kelOLECHAR* aText);
std::u16string_view ArgUtf16(const kelOLECHAR* aText);
// An empty result is a null pointer.
kelBSTR Result(const std::string& aText);
kelBSTR Result(std::u16string_view aText);

// The component of the emission type: 1 TkelNFe, 2 TkelNFeSCAN; any other value raises
// EkelNFeCheckParams before anything is built or read.
std::unique_ptr<TkelNFe> ComponentePorTipo(int32_t aTipoEmissao);

// Runs aOperation on a fresh component of the export. With a configuration argument the
// component loads it first (an empty one is the program directory's nfeConfig.ini); the
// component lives only inside the call and is freed also when anything raises.
template <class TComponent = TkelNFe, class Operation>
decltype(auto) ComComponente(Operation&& aOperation) {
  CheckStarted();
  const auto componente = std::make_unique<TComponent>();
  return aOperation(*componente);
}
template <class TComponent = TkelNFe, class Operation>
decltype(auto) ComConfiguracao(const kelOLECHAR* aConfigFile, Operation&& aOperation) {
  return ComComponente<TComponent>([&](TComponent& aComponente) -> decltype(auto) {
    // The NF-e components' operations fill their settings record themselves.
    if constexpr (std::is_base_of_v<TkelNFe, TComponent>)
      aComponente.CarregarParaOperacao(Arg(aConfigFile));
    else
      aComponente.LoadConfig(Arg(aConfigFile));
    return aOperation(aComponente);
  });
}
// The same for an operation that signs nothing and calls no service: the configured
// certificate is not looked up, so its store is not read.
template <class Operation>
decltype(auto) SemCertificado(const kelOLECHAR* aConfigFile, Operation&& aOperation) {
  return ComComponente([&](TkelNFe& aComponente) -> decltype(auto) {
    aComponente.SetCertificadoNaCarga(false);
    aComponente.CarregarParaOperacao(Arg(aConfigFile));
    return aOperation(aComponente);
  });
}
// The dispatcher exports: the component chosen by aTipoEmissao, then as above.
template <class Operation>
decltype(auto) PorTipo(int32_t aTipoEmissao, const kelOLECHAR* aConfigFile,
                       Operation&& aOperation) {
  CheckStarted();
  const std::unique_ptr<TkelNFe> componente = ComponentePorTipo(aTipoEmissao);
  componente->CarregarParaOperacao(Arg(aConfigFile));
  return aOperation(*componente);
}

// A list's lines joined with "|"; a line with a blank, a control character, a double quote
// or "|" is enclosed in double quotes with its double quotes doubled. No lines give an empty
// text, one empty line two double quotes (what hosts split the text back with expects).
std::string JuntarLista(const rtl::StringList& aList);

// ---- The second form ----
// Its definitions (kelc_X runs X under Guarded) are written from the export table into
// kelNFELibSecondForm.cpp of the build; the files of src/library/ define the first forms.

// Fills aError with the failure (new OLE strings; null members when memory runs out) and
// gives its status. Never raises.
int32_t StatusOfCurrentException(kelError* aError) noexcept;
void ClearError(kelError* aError) noexcept;

// Runs the first form of an export: KELNFE_OK and its result through aResult, or the status
// and the failure through aError. Nothing leaves by an exception. A result the caller gave no
// pointer for is freed.
template <class Call>
int32_t Guarded(kelError* aError, Call&& aCall) noexcept {
  ClearError(aError);
  try {
    aCall();
    return KELNFE_OK;
  } catch (...) {
    return StatusOfCurrentException(aError);
  }
}
template <class R, class Call>
int32_t Guarded(R* aResult, kelError* aError, Call&& aCall) noexcept {
  if (aResult) *aResult = R{};
  return Guarded(aError, [&] {
    R value = aCall();
    if (aResult) {
      *aResult = value;
    } else if constexpr (std::is_same_v<R, kelBSTR>) {
      SysFreeString(value);
    }
  });
}

}  // namespace kel::library
