// The platform's exception classes declared in the public header.
#include "kelNFELib.hpp"

namespace kel {

Exception::Exception(const std::string& Msg) : FMessage(Msg) {}
Exception::~Exception() = default;
const char* Exception::ClassName() const noexcept { return "Exception"; }
// The pointer leads into FMessage, so it is valid only while the exception object lives.
const char* Exception::what() const noexcept { return FMessage.c_str(); }

// Defines the three members of a class that adds only its name; #Name turns the class name into
// the string that ClassName returns.
#define KELNFE_DEFINE_PLATFORM(Name, Parent)                          \
  Name::Name(const std::string& Msg) : Parent(Msg) {}                 \
  Name::~Name() = default;                                            \
  const char* Name::ClassName() const noexcept { return #Name; }

KELNFE_DEFINE_PLATFORM(EAbort, Exception)
KELNFE_DEFINE_PLATFORM(EConvertError, Exception)
KELNFE_DEFINE_PLATFORM(EIniFileException, Exception)
KELNFE_DEFINE_PLATFORM(EDatabaseError, Exception)

}  // namespace kel
