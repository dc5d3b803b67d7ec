// A string list that reports when its whole text is replaced (the certificate holder loads the
// certificate from it).
#pragma once

#include <functional>
#include <string>

#include "platform/rtl/StringList.h"

namespace kel {

using TOnSetTextEvent = std::function<void(const std::string& aText)>;

class TkelCertString : public rtl::StringList {
 public:
  void SetText(std::string_view aText) override;
  void SetOnSetText(TOnSetTextEvent aEvent) { FOnSetText = std::move(aEvent); }

 private:
  TOnSetTextEvent FOnSetText;
};

}  // namespace kel
