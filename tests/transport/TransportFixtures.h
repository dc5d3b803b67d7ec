// What the transport tests share: a templates folder laid out for one state from the
// project's resources, a servers file pointing at a test server, and NF-e documents filled
// from the shipped templates (signatures hold placeholder values the schemas accept).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace kel::test {

// Copies resources/Templates/<aVersion>/estado/* and signature_info.xml into
// <aDir>/Templates/<aVersion>/<aUF>/; returns <aDir>/Templates/<aVersion>/.
std::string LayOutTemplates(const TempDir& aDir, const std::string& aVersion,
                            const std::string& aUF);
// A file of resources/ as text.
std::string ResourceText(const std::string& aRelative);
std::string TemplateText(const std::string& aVersion, const std::string& aFile);
// The fixture NF-e without its XML declaration, its access key, and its infNFe element.
std::string FixtureNFe();
std::string FixtureKey();
std::string FixtureInfNFe();
// signature_info.xml filled with aReference and placeholder digest, signature and certificate.
std::string PlaceholderSignature(const std::string& aReference);
// Writes a servers file with section aUF: every key of both generations and of layout 4.00
// (model 65's with "_65") at aBase + key + ".asmx".
std::string WriteServersFile(const TempDir& aDir, const std::string& aUF, const std::string& aBase);

// The errors of aXml against the schema file aSchema of resources/Esquemas/<aVersion>/ (one
// naming the schema when it does not compile), and errors one a line.
std::vector<std::string> SchemaErrors(const std::string& aVersion, const std::string& aSchema,
                                      const std::string& aXml);
std::string Joined(const std::vector<std::string>& aErrors);

// The message of the exception aCall raises (its class name in aClass), or "(no exception)".
std::string FailureOf(const std::function<void()>& aCall, std::string* aClass = nullptr);

}  // namespace kel::test
