#include "platform/xml/XmlErrors.h"

#include <cstdarg>
#include <cstdio>

#include <libxml/globals.h>
#include <libxml/parser.h>

namespace kel::xml {

namespace {

// libxml2's global set-up, once per process, before a thread's first use of it: that use
// makes the thread's state from globals only xmlInitParser makes under a lock, so two threads
// starting at once without it race (the shared library's start-up has done it; the static
// library's users, such as the tests, may not have).
void PrepareLibxml2() {
  static const bool prepared = (xmlInitParser(), true);
  (void)prepared;
}

}  // namespace

ThreadErrors::ThreadErrors(xmlStructuredErrorFunc aHandler, void* aContext)
    : FHandler((PrepareLibxml2(), xmlStructuredError)),
      FContext(xmlStructuredErrorContext),
      FGeneric(xmlGenericError),
      FGenericContext(xmlGenericErrorContext) {
  // A null generic handler would bring back the default that prints; the structured one
  // is always set, so the generic one is reached only by the few direct calls of libxml2.
  xmlSetStructuredErrorFunc(aHandler ? aContext : nullptr, aHandler ? aHandler : Drop);
  xmlSetGenericErrorFunc(this, KeepGeneric);
}

ThreadErrors::~ThreadErrors() {
  xmlSetStructuredErrorFunc(FContext, FHandler);
  xmlSetGenericErrorFunc(FGenericContext, FGeneric);
}

void ThreadErrors::KeepGeneric(void* aSelf, const char* aFormat, ...) {
  auto* self = static_cast<ThreadErrors*>(aSelf);
  if (!self || !aFormat) return;
  va_list args;
  va_start(args, aFormat);
  char piece[512];
  const int n = std::vsnprintf(piece, sizeof piece, aFormat, args);
  va_end(args);
  // Bounded: a run of messages must not grow without end.
  if (n > 0 && self->FGenericText.size() < 4096) self->FGenericText += piece;
}

void ThreadErrors::KeepFirst(void* aMessage, xmlErrorPtr aError) {
  auto* message = static_cast<std::string*>(aMessage);
  if (!message->empty() || !aError) return;
  if (aError->message) {
    *message = aError->message;
    while (!message->empty() && (message->back() == '\n' || message->back() == ' '))
      message->pop_back();
  }
  if (message->empty()) *message = "libxml2 error " + std::to_string(aError->code);
}

std::string ThreadErrors::Generic() const {
  std::string r = FGenericText;
  while (!r.empty() && (r.back() == '\n' || r.back() == ' ')) r.pop_back();
  return r;
}

}  // namespace kel::xml
