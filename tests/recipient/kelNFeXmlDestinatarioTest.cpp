// The buyer's files of authorised invoices: by receipt and by key through the markers, the
// digest check and its "Erro-" file, the file's form, and bad logs and markers.
#include "recipient/kelNFeXmlDestinatario.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "foundation/kelException.h"
#include "recipient/RecipientFixtures.h"
#include "transport/TransportFixtures.h"
#include "support/MessageOf.h"

namespace kel {
namespace {

using test::Chave;
using test::Digest;
using test::NFeAssinada;
using test::Protocolo;
using test::RecipientFolders;

// A marker in the recipient folder, named after a receipt or a key, tells the builder which lot
// log holds the invoice. The answer log supplies the protocol, and the template joins the two into
// one file per authorised key, after which the marker is removed. Most tests prepare this through
// Builder, run one generation by number and then compare the folder's full listing, since what
// remains there matters as much as what was written.
const std::string kRecibo = "351000000012345";
const std::string kLote = "2011-10-31-14-05-10-0-12-env-lot.xml";

std::string Template() {
  return test::TemplateText("vm40", "envioxml_dest.xml");
}

// The callback keeps a pointer to this object, so a Builder must stay where it was constructed and
// not be copied or moved. The folders are declared before the component because the constructor
// passes their paths on.
struct Builder {
  RecipientFolders F;
  TkelNFeXmlDestinatario B;
  std::vector<std::string> Written;
  Builder() {
    B.SetDiretorioLog(F.Log);
    B.SetDiretorioXmlDestinatario(F.Dest);
    B.SetTemplate(Template());
    B.SetOnXmlDestinatario([this](const std::string& f) { Written.push_back(f); });
  }
  // A lot of n invoices in the log folder, with their markers and the receipt's.
  void Lote(int n) {
    // Lote(4) leaves one log and five markers, four for the keys and one for the receipt. Invoice
    // i carries Digest(i), which a protocol has to repeat unless a mismatch is wanted.
    std::vector<std::string> nfes;
    for (int i = 1; i <= n; ++i) {
      nfes.push_back(NFeAssinada(Chave(i), Digest(i)));
      F.Marker(Chave(i), kLote);
    }
    F.Dir.Write("Log/" + kLote, test::LogLote(nfes));
    F.Marker(kRecibo, kLote);
  }
};

// Drops each CR and keeps the LF, which brings files with CR LF and texts with plain LF to the
// same form for comparing.
std::string NoCrLf(std::string s) {
  std::string r;
  for (char c : s)
    if (c != '\r') r += c;
  return r;
}

TEST(XmlDestinatarioTest, ReceiptWritesTheAuthorisedKeysAndConsumesTheirMarkers) {
  Builder b;
  b.Lote(4);
  b.F.Dir.Write("Log/rec.xml", test::LogRecibo({{Chave(1), "100", Digest(1)},
                                                {Chave(2), "100", Digest(2)},
                                                {Chave(3), "204", ""},
                                                {Chave(4), "100", Digest(4)}}));
  b.B.SetLogConsRec("rec.xml");
  // Each log is read once for all keys: after the first file neither is needed any more.
  b.B.SetOnXmlDestinatario([&b](const std::string& f) {
    b.Written.push_back(f);
    std::remove((b.F.Log + kLote).c_str());
    std::remove((b.F.Log + "rec.xml").c_str());
  });
  EXPECT_EQ(b.B.GerarXmlDestinatario(kRecibo), "");

  // Key 3 was refused with 204, so its bare marker remains among the files, while the receipt's
  // marker is gone.
  EXPECT_EQ(b.F.DestFiles(), (std::vector<std::string>{Chave(1) + "-nfe.xml", Chave(2) + "-nfe.xml",
                                                       Chave(3), Chave(4) + "-nfe.xml"}));
  EXPECT_EQ(b.Written, (std::vector<std::string>{b.F.Dest + Chave(1) + "-nfe.xml",
                                                 b.F.Dest + Chave(2) + "-nfe.xml",
                                                 b.F.Dest + Chave(4) + "-nfe.xml"}));
  for (int i : {1, 2, 4}) {
    SCOPED_TRACE(i);
    const std::string file = b.F.Read("XmlDestinatario/" + Chave(i) + "-nfe.xml");
    EXPECT_EQ(file.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"2.00\"", 0), 0u);
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
    // Holds when there are as many CRs as LFs. "a\r\nb\r\n" has 6 characters: 4 without CR plus 2
    // LFs give 6. With one bare LF, "a\nb\r\n" has 5, but the sum is still 6.
    EXPECT_EQ(NoCrLf(file).size() + std::count(file.begin(), file.end(), '\n'), file.size())
        << "every line break is CR LF";
    EXPECT_EQ(test::SchemaErrors("procNFe_v2.00.xsd", file), "");
    // The signed invoice is carried as it was signed, and with its own protocol.
    EXPECT_NE(NoCrLf(file).find(NFeAssinada(Chave(i), Digest(i)).substr(50)), std::string::npos);
    EXPECT_NE(file.find("<chNFe>" + Chave(i) + "</chNFe>"), std::string::npos);
  }
}

TEST(XmlDestinatarioTest, ReceiptWithoutAuthorisationKeepsItsMarker) {
  Builder b;
  b.Lote(1);
  b.F.Dir.Write("Log/rec.xml", test::LogRecibo({{Chave(1), "204", ""}}));
  b.B.SetLogConsRec("rec.xml");
  b.B.GerarXmlDestinatario(kRecibo);
  // No key was built, so the receipt's marker stays as well, and a later answer can still be
  // applied.
  EXPECT_EQ(b.F.DestFiles(), (std::vector<std::string>{kRecibo, Chave(1)}));

  // Without a marker nothing is read at all: a receipt log that is not there does not matter.
  TkelNFeXmlDestinatario other;
  // Gets no template either, so an empty result for both the receipt and the key shows that the
  // marker is looked for before anything else is needed.
  other.SetDiretorioXmlDestinatario(b.F.Dest);
  other.SetDiretorioLog(b.F.Log);
  other.SetLogConsRec("falta.xml");
  EXPECT_EQ(other.GerarXmlDestinatario("351000000099999"), "");
  EXPECT_EQ(other.GerarXmlDestinatario(Chave(9)), "");
}

// A run by key handles that key's marker alone: the receipt's marker is still there in all three
// cases. A differing digest uses up the key's marker and leaves the "Erro-" file in its place,
// while a status of 101 changes nothing.
TEST(XmlDestinatarioTest, ByKeyFromTheSituationAnswer) {
  struct Case {
    const char* Name;
    std::string CStat, DigVal;
    std::vector<std::string> Files;
  } cases[] = {
      {"authorised", "100", Digest(1), {kRecibo, Chave(1) + "-nfe.xml"}},
      {"cancelled: nothing, marker kept", "101", Digest(1), {kRecibo, Chave(1)}},
      {"digest differs: the Erro- file", "100", Digest(7), {kRecibo, "Erro-" + Chave(1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Builder b;
    b.Lote(1);
    b.F.Dir.Write("Log/sit.xml", test::LogSituacao({Chave(1), c.CStat, c.DigVal}));
    // Given with its folder here and as a bare name further down; a bare name is looked up in the
    // log folder.
    b.B.SetLogConsChave(b.F.Log + "sit.xml");
    b.B.GerarXmlDestinatario(Chave(1));
    EXPECT_EQ(b.F.DestFiles(), c.Files);
  }
  Builder b;
  b.Lote(1);
  b.F.Dir.Write("Log/sit.xml", test::LogSituacao({Chave(1), "100", Digest(1)}));
  b.B.SetLogConsChave("sit.xml");
  b.B.GerarXmlDestinatario(Chave(1));
  const std::string file = b.F.Read("XmlDestinatario/" + Chave(1) + "-nfe.xml");
  EXPECT_EQ(test::SchemaErrors("procNFe_v2.00.xsd", file), "");
  // The protocol of a situation answer has to come out as a protNFe of version 2.00, with an
  // infProt that carries no attributes.
  EXPECT_NE(file.find("<protNFe versao=\"2.00\"><infProt><tpAmb>2</tpAmb>"), std::string::npos);
}

TEST(XmlDestinatarioTest, DigestMismatchWritesTheErrorTextAndConsumesTheMarker) {
  Builder b;
  b.Lote(2);
  b.F.Dir.Write("Log/rec.xml", test::LogRecibo({{Chave(1), "100", Digest(1)},
                                                {Chave(2), "100", Digest(5)}}));
  b.B.SetLogConsRec("rec.xml");
  b.B.GerarXmlDestinatario(kRecibo);
  // The mismatch of key 2 does not undo key 1 or stop the run, and all three markers are used up.
  EXPECT_EQ(b.F.DestFiles(), (std::vector<std::string>{Chave(1) + "-nfe.xml", "Erro-" + Chave(2)}));
  EXPECT_EQ(b.F.Read("XmlDestinatario/Erro-" + Chave(2)),
            "O digVal encontrado no Xml de Envio " + Digest(2) +
                " difere do digVal de processamento " + Digest(5) + "\r\n");
  // The callback is told of the error file as well, so a handler must tell the two kinds apart by
  // the "Erro-" prefix.
  EXPECT_EQ(b.Written.back(), b.F.Dest + "Erro-" + Chave(2));
}

// Direct use: no file asked for, the text comes back and the marker still goes.
TEST(XmlDestinatarioTest, WithoutSalvarComoReturnsTheTextAndRemovesTheMarker) {
  Builder b;
  b.Lote(1);
  b.B.SetLogEnvio(test::LogLote({NFeAssinada(Chave(1), Digest(1))}));  // the log's text itself
  b.B.SetLogConsRec(test::LogRecibo({{Chave(1), "100", Digest(1)}}));
  // The overload without a number takes its key from here, and its lot from SetLogEnvio instead of
  // from a marker.
  b.B.SetChaveNFe(Chave(1));
  const std::string text = b.B.GerarXmlDestinatario();
  EXPECT_EQ(test::SchemaErrors("procNFe_v2.00.xsd", text), "");
  EXPECT_EQ(b.F.DestFiles(), (std::vector<std::string>{kRecibo}));
  EXPECT_TRUE(b.Written.empty());
}

TEST(XmlDestinatarioTest, BadNumbersLogsAndMarkersLeaveNothingWritten) {
  // The number has 14 digits, one fewer than the receipts used here and far from the 44 of a key,
  // so it is refused before any folder is set.
  EXPECT_EQ(test::MessageOf<EkelNFeXmlDestinatario>(
                [] { TkelNFeXmlDestinatario().GerarXmlDestinatario("35100000001234"); }),
            "O Número informado: 35100000001234 não se refere nem a um Recibo e nem a uma Chave de NFe");

  // Only the receipt has a marker in these cases. Expected is a fragment of the message, because
  // the failures arise in different places and some texts carry more around it.
  struct Case {
    const char* Name;
    std::string Lot;      // "" leaves the lot log out of the log folder
    std::string Receipt;
    std::string Expected;
  } cases[] = {
      {"lot log that is not XML", "não é XML", test::LogRecibo({{Chave(1), "100", Digest(1)}}),
       "Arquivo de Log Vazio"},
      {"marker naming a missing log", "", test::LogRecibo({{Chave(1), "100", Digest(1)}}),
       "não existe"},
      {"receipt log that is not XML", test::LogLote({NFeAssinada(Chave(1), Digest(1))}),
       "<retConsReciNFe", "could not load xml"},
      {"key of the receipt not in the lot", test::LogLote({NFeAssinada(Chave(2), Digest(2))}),
       test::LogRecibo({{Chave(1), "100", Digest(1)}}), "NFe Id: " + Chave(1) + " não encontrada"},
      {"key that names a path", test::LogLote({NFeAssinada(Chave(1), Digest(1))}),
       test::LogRecibo({{"../../" + Chave(1), "100", Digest(1)}}), "inválido"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Builder b;
    b.F.Marker(kRecibo, kLote);
    if (!c.Lot.empty()) b.F.Dir.Write("Log/" + kLote, c.Lot);
    b.F.Dir.Write("Log/rec.xml", c.Receipt);
    b.B.SetLogConsRec("rec.xml");
    // Catches the base class and searches the message, since the exception types differ between
    // cases. ADD_FAILURE only records the failure, so the folder checks below still run.
    try {
      b.B.GerarXmlDestinatario(kRecibo);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(c.Expected), std::string::npos) << e.Message();
    }
    // A failed run keeps the receipt's marker and leaves no partial file, so it can be repeated
    // once the logs are right.
    EXPECT_EQ(b.F.DestFiles(), (std::vector<std::string>{kRecibo}));
    EXPECT_FALSE(b.F.Has(Chave(1) + "-nfe.xml"));
  }
}

TEST(XmlDestinatarioTest, InfNFeStartTagReassembly) {
  // What stands between Id and versao is dropped: with xmlns:x="u" between them, the tag comes out
  // as Id followed directly by versao. A tag without versao, or already in that form, is returned
  // unchanged.
  const std::string id = "Id=\"NFe" + Chave(1) + "\"";
  struct Case {
    std::string In, Out;
  } cases[] = {
      {"<NFe><infNFe " + id + " versao=\"2.00\"><ide/>", "<NFe><infNFe " + id + " versao=\"2.00\"><ide/>"},
      {"<NFe><infNFe " + id + " xmlns:x=\"u\" versao=\"2.00\"><ide/>",
       "<NFe><infNFe " + id + " versao=\"2.00\"><ide/>"},
      // versao first: left alone rather than copying a piece of the invoice twice
      {"<NFe><infNFe versao=\"2.00\" " + id + "><ide/>", "<NFe><infNFe versao=\"2.00\" " + id + "><ide/>"},
      {"<NFe><infNFe " + id + "><ide/>", "<NFe><infNFe " + id + "><ide/>"},
  };
  for (const Case& c : cases) EXPECT_EQ(AjustarInfNFe(c.In), c.Out) << c.In;
}

}  // namespace
}  // namespace kel
