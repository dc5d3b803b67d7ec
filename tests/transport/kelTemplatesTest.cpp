// The shipped request templates, filled the way the component and the interfaces fill them,
// give documents the official schemas accept; envelopes carry them whole; every state of the
// servers files has the services of both generations.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/rtl/Format.h"
#include "platform/rtl/IniFile.h"
#include "platform/xml/XPath.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlSchema.h"
#include "transport/TransportFixtures.h"
#include "transport/kelNFEInterface.h"

namespace kel {
namespace {

using test::FixtureInfNFe;
using test::FixtureKey;
using test::FixtureNFe;
using test::PlaceholderSignature;
using test::TemplateText;

std::vector<std::string> Validate(const std::string& aSchema, const std::string& aXml) {
  return test::SchemaErrors("vm40", aSchema, aXml);
}
using test::Joined;

const char* kJust = "Cancelamento por erro de digitacao na nota";

// Filled in two steps, as the values go in by position: first the inner element, then the signed
// document around it. The signature refers to "#ID" plus the key, which must match the "ID" plus
// key given as the first value.
std::string Cancelamento() {
  const std::string key = FixtureKey();
  const std::string inf = Format(TemplateText("vm40", "infcanc_cancelarnf.xml"),
                                 {"ID" + key, "2", key, "135110000000001", kJust});
  return Format(TemplateText("vm40", "assinar_cancelamento.xml"),
                {inf, PlaceholderSignature("#ID" + key)});
}

std::string Inutilizacao() {
  // Joins the values passed below, with the last three padded by zeros: 35, 11, 12345678000195,
  // 55, then 1 as 001, 1 as 000000001 and 10 as 000000010, 41 digits in all. Change one of them
  // and the identifier must change with it.
  const std::string id = "35111234567800019555001000000001000000010";
  const std::string inf = Format(TemplateText("vm40", "infinut_inutilizarnf.xml"),
                                 {"ID" + id, "2", "35", "11", "12345678000195", "55", "1", "1",
                                  "10", "Numeracao pulada por falha no sistema"});
  return Format(TemplateText("vm40", "assinar_inutilizacao.xml"),
                {inf, PlaceholderSignature("#ID" + id)});
}

// A fragment without a namespace of its own: it takes the default namespace of the place where
// envioxml_dest.xml puts it. It names the same key as the fixture invoice it is paired with.
std::string InfProt() {
  return "<infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_006j</verAplic><chNFe>" + FixtureKey() +
         "</chNFe><dhRecbto>2011-04-15T10:00:00</dhRecbto><nProt>135110000000001</nProt>"
         "<digVal>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</digVal><cStat>100</cStat><xMotivo>Autorizado o "
         "uso da NF-e</xMotivo></infProt>";
}

std::string RetCancNFe() {
  // Unlike InfProt, this is a complete document and declares its own namespace.
  return "<retCancNFe versao=\"2.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infCanc>"
         "<tpAmb>2</tpAmb><verAplic>SP_NFE_PL_006j</verAplic><cStat>101</cStat><xMotivo>"
         "Cancelamento de NF-e homologado</xMotivo><cUF>35</cUF><chNFe>" + FixtureKey() +
         "</chNFe><dhRecbto>2011-04-16T16:18:18</dhRecbto><nProt>135110000000002</nProt>"
         "</infCanc></retCancNFe>";
}

// Name is the template's file name, by which the envelope test finds its request; Schema is a file
// in the folder that Validate reads from.
struct Filled {
  const char* Name;
  std::string Xml;
  const char* Schema;
};

// Values are given in the order of the placeholders. Some are whole elements, such as the CNPJ for
// the registry query or the complete invoice, and the third value of pedido_enviarnota.xml is left
// empty. The signed cancellation and number-voiding documents appear twice, alone and inside their
// request, and must meet the same schema both times. The cancellation request loses its XML
// declaration, which could not stand inside an envelope.
std::vector<Filled> FilledRequests() {
  return {
      {"pedido_status.xml", Format(TemplateText("vm40", "pedido_status.xml"), {"2", "35"}),
       "consStatServ_v2.00.xsd"},
      {"pedido_consultarecibo.xml",
       Format(TemplateText("vm40", "pedido_consultarecibo.xml"), {"2", "351000023700471"}),
       "consReciNFe_v2.00.xsd"},
      {"pedido_consultanf.xml",
       Format(TemplateText("vm40", "pedido_consultanf.xml"), {"2", FixtureKey()}),
       "consSitNFe_v2.01.xsd"},
      {"pedido_consultacadastro.xml",
       Format(TemplateText("vm40", "pedido_consultacadastro.xml"),
              {"SP", "<CNPJ>12345678000195</CNPJ>"}),
       "consCad_v2.00.xsd"},
      {"pedido_enviarnota.xml",
       Format(TemplateText("vm40", "pedido_enviarnota.xml"), {"1", FixtureNFe(), ""}),
       "enviNFe_v2.00.xsd"},
      {"assinar_cancelamento.xml", Cancelamento(), "cancNFe_v2.00.xsd"},
      {"pedido_cancelarnf.xml",
       TkelNFEInterface::StripXmlDeclaration(
           Format(TemplateText("vm40", "pedido_cancelarnf.xml"), {Cancelamento()})),
       "cancNFe_v2.00.xsd"},
      {"assinar_inutilizacao.xml", Inutilizacao(), "inutNFe_v2.00.xsd"},
      {"pedido_inutilizarnf.xml",
       Format(TemplateText("vm40", "pedido_inutilizarnf.xml"), {Inutilizacao()}),
       "inutNFe_v2.00.xsd"},
      {"assinar_nota.xml",
       Format(TemplateText("vm40", "assinar_nota.xml"),
              {FixtureInfNFe(), PlaceholderSignature("#NFe" + FixtureKey())}),
       "nfe_v2.00.xsd"},
      {"envioxml_dest.xml",
       Format(TemplateText("vm40", "envioxml_dest.xml"), {FixtureNFe(), InfProt()}),
       "procNFe_v2.00.xsd"},
      {"cancxml_dest.xml",
       Format(TemplateText("vm40", "cancxml_dest.xml"), {Cancelamento(), RetCancNFe()}),
       "procCancNFe_v2.00.xsd"},
  };
}

TEST(TemplatesTest, FilledSecondManualDocumentsValidate) {
  // GoogleTest evaluates the streamed text just when the check fails, so the second validation
  // costs nothing on a pass. The excerpt is cut at 400 characters, and a shorter document is shown
  // whole.
  for (const auto& f : FilledRequests())
    EXPECT_TRUE(Validate(f.Schema, f.Xml).empty())
        << f.Name << ":\n" << Joined(Validate(f.Schema, f.Xml)) << f.Xml.substr(0, 400);
}

// Fills each envelope, reads it back with the XML parser and validates the request found inside
// against the schema it met on its own. The table pairs the files because their names can differ:
// pedido_enviarnfe.soap carries pedido_enviarnota.xml.
TEST(TemplatesTest, EnvelopesCarryTheRequestDocumentWhole) {
  struct Case {
    const char* Envelope;
    const char* Request;
    const char* Service;
  } cases[] = {
      {"pedido_status.soap", "pedido_status.xml", "NfeStatusServico2"},
      {"pedido_consultarecibo.soap", "pedido_consultarecibo.xml", "NfeRetRecepcao2"},
      {"pedido_consultanf.soap", "pedido_consultanf.xml", "NfeConsulta2"},
      {"pedido_consultacadastro.soap", "pedido_consultacadastro.xml", "CadConsultaCadastro2"},
      {"pedido_enviarnfe.soap", "pedido_enviarnota.xml", "NfeRecepcao2"},
      {"pedido_cancelarnf.soap", "pedido_cancelarnf.xml", "NfeCancelamento2"},
      {"pedido_inutilizarnf.soap", "pedido_inutilizarnf.xml", "NfeInutilizacao2"},
  };
  // Must stay alive through the loop, since request points into this vector.
  const auto requests = FilledRequests();
  for (const auto& k : cases) {
    const Filled* request = nullptr;
    for (const auto& f : requests)
      if (std::string(f.Name) == k.Request) request = &f;
    // A name in the table that matches no filled request stops the test here, before the pointer
    // is used.
    ASSERT_NE(request, nullptr);
    // EscapeXml has to leave the request's tags as markup: the query below looks for a real
    // element under nfeDadosMsg and would find none in escaped text.
    const std::string envelope = Format(TemplateText("vm40", k.Envelope),
                                        {"35", TkelNFEInterface::EscapeXml(request->Xml)});
    xml::XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(envelope)) << k.Envelope << ": " << doc.Error();
    // The prefix w is bound to the namespace of this one service, so an envelope that names
    // another service fails both queries below.
    const std::string ns = std::string("xmlns:s='http://www.w3.org/2003/05/soap-envelope' "
                                       "xmlns:w='http://www.portalfiscal.inf.br/nfe/wsdl/") +
                           k.Service + "'";
    EXPECT_EQ(xml::SelectSingleNode(doc, "/s:Envelope/s:Header/w:nfeCabecMsg/w:cUF", ns).Text(),
              "35") << k.Envelope;
    // The star takes the first child element whatever its name or namespace; the schema then
    // decides whether it is the right document.
    const xml::XmlNode data =
        xml::SelectSingleNode(doc, "/s:Envelope/s:Body/w:nfeDadosMsg/*", ns);
    // Ends the test if the body is empty, because data.Xml() is read next.
    ASSERT_FALSE(data.IsNull()) << k.Envelope;
    EXPECT_TRUE(Validate(request->Schema, data.Xml()).empty())
        << k.Envelope << ":\n" << Joined(Validate(request->Schema, data.Xml()));
  }
}

// Checks well-formedness, not a schema. The placeholder count is checked exactly: with too few the
// search inside the loop fails, and with too many one is left over for the check after it.
TEST(TemplatesTest, FirstManualAndContingencyTemplatesAreWellFormedWhenFilled) {
  struct Case {
    const char* Path;
    int Placeholders;
  } cases[] = {
      {"Templates/vm30/estado/cabec_status.xml", 0},
      {"Templates/vm30/estado/cabec_enviarnota.xml", 0},
      {"Templates/vm30/estado/cabec_consultarecibo.xml", 0},
      {"Templates/vm30/estado/cabec_cancelarnf.xml", 0},
      {"Templates/vm30/estado/cabec_inutilizarnf.xml", 0},
      {"Templates/vm30/estado/cabec_consultanf.xml", 0},
      {"Templates/vm30/estado/cabec_consultacadastro.xml", 0},
      {"Templates/vm30/estado/pedido_status.xml", 2},
      {"Templates/vm30/estado/pedido_consultarecibo.xml", 2},
      {"Templates/vm30/estado/pedido_consultanf.xml", 2},
      {"Templates/vm30/estado/pedido_consultacadastro.xml", 2},
      {"Templates/vm30/estado/pedido_enviarnota.xml", 3},
      {"Templates/vm40/DPEC/pedido_consultadpecnfe.xml", 2},
      {"Templates/vm40/DPEC/pedido_consultadpecreg.xml", 2},
      {"Templates/vm40/DPEC/pedido_enviardpecnfe.soap", 1},
      {"Templates/vm40/DPEC/pedido_consultadpecnfe.soap", 1},
      {"Templates/vm40/DPEC/assinar_dpec.xml", 2},
  };
  for (const auto& k : cases) {
    // Numbers where a request takes a value, an element where it takes a document.
    std::string text = test::ResourceText(k.Path);
    for (int i = 0; i < k.Placeholders; ++i) {
      // Each search starts from the beginning again, which works because the filler texts contain
      // no placeholder themselves.
      const auto at = text.find("%s");
      ASSERT_NE(at, std::string::npos) << k.Path;
      // The element goes into a lone placeholder and into the third of three; the others get the
      // number. So pedido_enviarnota.xml receives 1, 1 and <x>1</x>, while both places in
      // assinar_dpec.xml receive 1. The 2 is the length of the placeholder.
      text.replace(at, 2, k.Placeholders == 1 || i == 2 ? "<x>1</x>" : "1");
    }
    EXPECT_EQ(text.find("%s"), std::string::npos) << k.Path;
    xml::XmlDocument doc;
    EXPECT_TRUE(doc.LoadXml(text)) << k.Path << ": " << doc.Error();
  }
}

TEST(ServersFilesTest, EveryStateHasBothGenerationsAndTheNationalSection) {
  const char* states[] = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA",
                          "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR", "RJ", "RN",
                          "RO", "RR", "RS", "SC", "SE", "SP", "TO"};
  const char* keys[] = {"NfeStatusServico", "NfeRecepcao", "NfeRetRecepcao", "NfeCancelamento",
                        "NfeInutilizacao", "NfeConsulta"};
  for (const char* file : {"nfeServidoresHom.ini", "nfeServidoresProd.ini"}) {
    rtl::IniFile ini(std::string(KELNFE_SOURCE_DIR) + "/resources/" + file);
    for (const char* uf : states)
      for (const char* key : keys)
        for (const std::string& k : {std::string(key), std::string(key) + "2"})
          EXPECT_EQ(ini.ReadString(uf, k).rfind("https://", 0), 0u) << file << " " << uf << " " << k;
    // The registry query is checked for SP alone, and just for not being empty.
    EXPECT_NE(ini.ReadString("SP", "CadConsulta2"), "");
    // In the ordinary files the AN section is checked for two services, each by a part of its
    // address.
    EXPECT_NE(ini.ReadString("AN", "NfeRecepcao").find("SCERecepcaoRFB"), std::string::npos);
    EXPECT_NE(ini.ReadString("AN", "NfeConsulta").find("SCEConsultaRFB"), std::string::npos);
  }
  for (const char* file : {"nfeServidoresHomSCAN.ini", "nfeServidoresProdSCAN.ini"}) {
    rtl::IniFile ini(std::string(KELNFE_SOURCE_DIR) + "/resources/" + file);
    for (const char* key : keys)
      for (const std::string& k : {std::string(key), std::string(key) + "2"})
        EXPECT_TRUE(ini.ReadString("AN", k).find("/SCAN/") != std::string::npos ||
                    ini.ReadString("AN", k).find("//www.scan.") != std::string::npos)
            << file << " " << k;
  }
}

// MG names its second-generation status service differently in each environment.
TEST(ServersFilesTest, MinasGeraisStatusAddressOfEachEnvironment) {
  const std::string dir = std::string(KELNFE_SOURCE_DIR) + "/resources/";
  EXPECT_EQ(rtl::IniFile(dir + "nfeServidoresProd.ini").ReadString("MG", "NfeStatusServico2"),
            "https://nfe.fazenda.mg.gov.br/nfe2/services/NfeStatusServico2");
  EXPECT_EQ(rtl::IniFile(dir + "nfeServidoresHom.ini").ReadString("MG", "NfeStatusServico2"),
            "https://hnfe.fazenda.mg.gov.br/nfe2/services/NfeStatus2");
}

}  // namespace
}  // namespace kel
