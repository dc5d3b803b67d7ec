// libxml2 reports errors through two handlers that it keeps per thread (the generic one of
// printf-style pieces and the structured one); where none is set, or where an error is raised
// without a parser context (an input conversion failure, a schema include read by a parser of
// its own), the default prints to the process's standard error. A library must never write to
// its host's terminal, so every call of this layer that runs libxml2 holds a ThreadErrors for
// its length. For the files of this layer only.
#pragma once

#include <string>

#include <libxml/xmlerror.h>

namespace kel::xml {

class ThreadErrors {
 public:
  // Structured errors of this thread go to aHandler with aContext (null: they are dropped;
  // the library's last error still records them). Generic messages are kept in Generic().
  explicit ThreadErrors(xmlStructuredErrorFunc aHandler = nullptr, void* aContext = nullptr);
  ~ThreadErrors();
  ThreadErrors(const ThreadErrors&) = delete;
  ThreadErrors& operator=(const ThreadErrors&) = delete;

  // The text of the generic messages raised meanwhile, without the final line break.
  std::string Generic() const;
  // A structured handler that keeps the first message in the std::string aMessage points to.
  static void KeepFirst(void* aMessage, xmlErrorPtr aError);

 private:
  static void Drop(void*, xmlErrorPtr) {}
  static void KeepGeneric(void* aSelf, const char* aFormat, ...);
  xmlStructuredErrorFunc FHandler;
  void* FContext;
  xmlGenericErrorFunc FGeneric;
  void* FGenericContext;
  std::string FGenericText;
};

}  // namespace kel::xml
