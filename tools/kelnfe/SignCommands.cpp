// kelnfe assinar: signs an NF-e as the component does, with the signature template after
// its infNFe element and the certificate of a store.
#include <iostream>
#include <memory>

#include "Commands.h"
#include "foundation/kelException.h"
#include "foundation/kelUtils.h"
#include "platform/certstore/CertStore.h"
#include "platform/rtl/Format.h"
#include "security/kelXMLExtension.h"

namespace kelnfe {

namespace {

struct SignArgs {
  std::string Arquivo;
  std::string Certificado;
  int Local = 2;
};

// The only certificate of the store whose key is at hand, when the user named none.
std::string SoleCertificate(int aLocation) {
  kel::certstore::Store store;
  store.Open(aLocation, "MY", kel::certstore::omReadOnly);
  std::string found;
  int count = 0;
  for (const auto& cert : store.Certificates()) {
    if (!cert.HasPrivateKey()) continue;
    found = cert.SubjectName();
    ++count;
  }
  if (count == 1) return found;
  throw kel::EkelCheckParams(count == 0
                                 ? kel::Format("Nenhum certificado com chave privada no repositório %d.", {aLocation})
                                 : kel::Format("O repositório %d tem %d certificados: informe --certificado.", {aLocation, count}));
}

// Puts the filled template right after the first infNFe element, in place of a signature
// already there.
std::string PlaceTemplate(const std::string& aXml, const std::string& aTemplate) {
  const std::size_t open = aXml.find("<infNFe");
  const std::size_t close = aXml.find("</infNFe>");
  if (open == std::string::npos || close == std::string::npos)
    throw kel::EkelCheckParams("O documento não possui o elemento infNFe.");
  const std::size_t idAt = aXml.find("Id=\"", open);
  if (idAt == std::string::npos || idAt > aXml.find('>', open))
    throw kel::EkelCheckParams("O elemento infNFe não possui o atributo Id.");
  const std::size_t idEnd = aXml.find('"', idAt + 4);
  const std::string id = aXml.substr(idAt + 4, idEnd - (idAt + 4));
  const std::size_t after = close + 9;
  std::size_t rest = after;
  const std::size_t next = aXml.find_first_not_of(" \t\r\n", after);
  if (next != std::string::npos && aXml.compare(next, 10, "<Signature") == 0) {
    const std::size_t end = aXml.find("</Signature>", next);
    if (end != std::string::npos) rest = end + 12;
  }
  return aXml.substr(0, after) + kel::Format(aTemplate, {"#" + id}) + aXml.substr(rest);
}

}  // namespace

void AddSignCommands(CLI::App& aApp, Commands& aCommands) {
  auto a = std::make_shared<SignArgs>();
  auto* assinar = aApp.add_subcommand("assinar", "Sign an NF-e (the signed document goes to standard output)");
  assinar->add_option("arquivo", a->Arquivo, "The NF-e XML file")->required();
  assinar->add_option("--certificado", a->Certificado,
                      "Subject of the certificate (default: the store's only one with a key)");
  assinar->add_option("--local", a->Local, "Store location: 0 memory, 1 local machine, 2 current user, 4 smart card")
      ->check(CLI::Range(0, 4))
      ->capture_default_str();
  aCommands.push_back({assinar, [a] {
                         kel::TkelXMLExtension signer;
                         signer.SetTipoCertificado(static_cast<kel::TCertificadoKind>(a->Local));
                         const std::string subject =
                             a->Certificado.empty() ? SoleCertificate(a->Local) : a->Certificado;
                         signer.GetNomeCertificado().SetText(subject);
                         signer.VerificarCertificado();
                         const std::string templ =
                             signer.LoadTemplate(kel::GetProgramDir() + "Templates/signature_info.xml");
                         std::string xml = PlaceTemplate(kel::ReadTextFile(a->Arquivo), templ);
                         signer.AssinarXml(xml);
                         std::cout << xml << "\n";
                         return 0;
                       }});
}

}  // namespace kelnfe
