// kelNFeLib exceptions for C++ hosts. The library raises these across its exports; a host
// catches them by reference (kel::EkelException& or kel::Exception&) and reads Message() and
// ClassName(). Objects of these classes are made only by the library.
#ifndef KELNFELIB_HPP
#define KELNFELIB_HPP

#include "kelNFELib.h"

#include <exception>
#include <string>

namespace kel {

// The platform's base exception: a message and a virtual class name.
class KELNFE_API Exception : public std::exception {
 public:
  explicit Exception(const std::string& Msg);
  ~Exception() override;
  const std::string& Message() const noexcept { return FMessage; }
  virtual const char* ClassName() const noexcept;
  const char* what() const noexcept override;

 protected:
  std::string FMessage;
};

#define KELNFE_PLATFORM_EXCEPTION(Name, Parent)            \
  class KELNFE_API Name : public Parent {                  \
   public:                                                 \
    explicit Name(const std::string& Msg);                 \
    ~Name() override;                                      \
    const char* ClassName() const noexcept override;       \
  };

KELNFE_PLATFORM_EXCEPTION(EAbort, Exception)          // the silent abort
KELNFE_PLATFORM_EXCEPTION(EConvertError, Exception)   // a conversion or Format mismatch
KELNFE_PLATFORM_EXCEPTION(EIniFileException, Exception)  // an INI file that cannot be read as one
KELNFE_PLATFORM_EXCEPTION(EDatabaseError, Exception)  // the in-memory table's own errors
#undef KELNFE_PLATFORM_EXCEPTION

// Marks a message built from a format and arguments; the log line then uses the CreateFmt form.
struct CreateFmtTag {};

class KELNFE_API EkelException : public Exception {
 public:
  explicit EkelException(const std::string& Msg);
  EkelException(CreateFmtTag, const std::string& Msg);
  ~EkelException() override;
  const char* ClassName() const noexcept override;
  // Full name of the log file the constructor appended to; empty when it did not log.
  const std::string& LogFile() const noexcept { return FLogFile; }

 protected:
  struct Seed {
    const char* ClassName;
    const std::string& Msg;
    bool Formatted;
  };
  EkelException(const Seed& aSeed, const std::string& aLogFile);
  explicit EkelException(const Seed& aSeed);

 private:
  std::string FLogFile;
};

// Every descendant of EkelNFeException appends a line to the exception log when created.
class KELNFE_API EkelNFeException : public EkelException {
 public:
  explicit EkelNFeException(const std::string& Msg);
  EkelNFeException(CreateFmtTag, const std::string& Msg);
  ~EkelNFeException() override;
  const char* ClassName() const noexcept override;

 protected:
  explicit EkelNFeException(const Seed& aSeed);
};

#define KELNFE_EXCEPTION(Name, Parent)                     \
  class KELNFE_API Name : public Parent {                  \
   public:                                                 \
    explicit Name(const std::string& Msg);                 \
    Name(CreateFmtTag, const std::string& Msg);            \
    ~Name() override;                                      \
    const char* ClassName() const noexcept override;       \
                                                           \
   protected:                                              \
    explicit Name(const Seed& aSeed);                      \
  };
#define KELNFE_EXCEPTION_LIST(X)                                      \
  X(EkelCheckParams, EkelException)                                   \
  X(EkelFileNotFoundException, EkelException)                         \
  X(EkelTemplateNotFoundException, EkelFileNotFoundException)         \
  X(EkelDirNotFoundException, EkelException)                          \
  X(EkelSoapException, EkelException)                                 \
  X(EkelLogException, EkelException)                                  \
  X(EkelRedeException, EkelException)                                 \
  X(EkelNFeConfigException, EkelNFeException)                         \
  X(EkelNFeSchemaValidationException, EkelNFeException)               \
  X(EkelNFeLogException, EkelNFeException)                            \
  X(EkelNFeLogNotFoundException, EkelNFeException)                    \
  X(EkelNFeAddressException, EkelNFeException)                        \
  X(EkelNFeMaxSizeException, EkelNFeException)                        \
  X(EkelNFeCheckParams, EkelNFeException)                             \
  X(EkelNFeXmlDestinatario, EkelNFeException)                         \
  X(EkelNFeNotaCanceladaDestinatario, EkelNFeException)               \
  X(EkelNFeEnviarNotaCanceladaDestinatario, EkelNFeException)         \
  X(EkelNFeVersaoManualException, EkelNFeException)                   \
  X(EkelNFEConvertDateException, EkelNFeException)                    \
  X(EkelNFeCheckTXT, EkelNFeException)                                \
  X(EkelChaveNFeException, EkelNFeException)                          \
  X(EkelNFeIDInutilizacao, EkelNFeException)                          \
  X(EkelNFeRuleException, EkelNFeException)                           \
  X(EkelNFeValidadeAssinatura, EkelNFeException)                      \
  X(EkelDataSetException, EkelException)                              \
  X(EkelDataSetLoadTemplateException, EkelDataSetException)           \
  X(EkelDataSetFileNotFoundException, EkelDataSetException)           \
  X(EkelDataSetFieldNotFoundException, EkelDataSetException)          \
  X(EkelNFeDataSetException, EkelDataSetException)                    \
  X(EkelNfeDataSetConfigException, EkelNFeDataSetException)           \
  X(EkelNFeConvKM4, EkelException)                                    \
  X(EkelDependencyException, EkelException)                           \
  X(EkelSignatureException, EkelException)                            \
  X(EkelCertStoreException, EkelException)                            \
  X(EkelCertificateException, EkelException)                          \
  X(EkelConfigINIException, EkelException)                            \
  X(EkelNFeDPecException, EkelException)

KELNFE_EXCEPTION_LIST(KELNFE_EXCEPTION)
#undef KELNFE_EXCEPTION

}  // namespace kel

#endif  // KELNFELIB_HPP
