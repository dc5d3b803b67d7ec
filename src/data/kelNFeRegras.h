// The business rules the dataset container runs around a note's save, as the container sees
// them: one call per kind over its dataset object. The rule engine above implements it
// (rules/kelRegrasDoContainer.h); whoever builds a container that runs rules hands it one.
#pragma once

#include <functional>
#include <string>

#include "foundation/kelNFeType.h"
#include "foundation/kelType.h"
#include "platform/rtl/DateTime.h"

namespace kel {

class TkelNFeCustomDataSet;

// Where the rules that read the current date and time take it from.
using TkelRelogio = std::function<rtl::TDateTime()>;

class TkelNFeRegras {
 public:
  virtual ~TkelNFeRegras() = default;

  // Runs the rules of the kind over the note the dataset object holds, skipping the rule
  // codes that occur in aExcecoes; the first failing rule raises. An empty clock is the
  // system's.
  virtual void Aplicar(TTipoRegraKind aKind, TkelNFeCustomDataSet& aDataSet, TVersaoEsquema aVersao,
                       const std::string& aExcecoes, const TkelRelogio& aRelogio) = 0;
};

}  // namespace kel
