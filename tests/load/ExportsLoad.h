// A host that calls the exports of the built library many times over, from many threads: its
// program directory (tests/library/host/HostProgram.h) with the test PKI's issuer imported
// through the library itself and a servers file that reaches the local test authority, and a
// table of mixed calls (keys, accents, conversions, signing, status queries, and failures that
// do and do not write the exception log), each giving its outcome as text.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/host/HostProgram.h"
#include "support/TestAuthority.h"

namespace kel::load {

struct Call {
  std::string Kind;
  // "ok " and the result, or "ClassName: message" when the export reported a failure.
  std::function<std::string()> Run;
  // Writes an exception-log line (a failure of the NF-e family).
  bool LogsException = false;
  // Queries the authority: the transaction log gets a request and an answer.
  bool QueriesStatus = false;
};

class ExportsLoad {
 public:
  ExportsLoad();
  ~ExportsLoad();
  ExportsLoad(const ExportsLoad&) = delete;
  ExportsLoad& operator=(const ExportsLoad&) = delete;

  const std::vector<Call>& Calls() const { return FCalls; }
  // The outcome with what differs between two equal calls taken out (the authority's times).
  static std::string Comparable(const std::string& aOutcome);
  // The call that thread aThread makes in its aIndex-th turn: every thread walks the whole
  // table, each from its own starting point, so different kinds meet at any moment.
  const Call& Turn(int aThread, int aIndex) const;

  const host::HostProgram& Program() const { return *FProgram; }
  std::string ExceptionLog() const { return FProgram->Dir() + "nfe_exception.log"; }

 private:
  std::string Outcome(int32_t aStatus, kelBSTR aResult, kelError& aError) const;
  // A UTF-16 copy that lives as long as the table (the calls read it on every thread).
  const kelOLECHAR* Text(const std::string& aUtf8);

  test::TrustTestRootScope FTrust;
  test::TestAuthority FAuthority;
  std::unique_ptr<host::HostProgram> FProgram;
  std::deque<std::u16string> FTexts;
  std::vector<Call> FCalls;
};

}  // namespace kel::load
