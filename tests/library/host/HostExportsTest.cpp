// Every export called as a host calls it: through dlopen of the built library over a program
// directory of the test's own, arguments in the declared order, results freed with
// SysFreeString. Failures are read from what() here; their classes cross in HostCxxTest and
// in the second form.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "library/host/HostProgram.h"

namespace kel::host {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Both tests that use this text compare it whole, not as a part, so a change of a single character
// in the library's message shows up in each of them.
constexpr const char* kTipos = "Tipos de Emissão (1-Normal / 2-SCAN)";

// The 43 digits of a key and its check digit (modulo 11, weights 2 to 9 from the right).
std::string WithCheckDigit(const std::string& a43) {
  // For 3511041234567800019555007000000123312345678 the products add up to 635. 635 modulo 11 is
  // 8, so the digit is 11 - 8 = 3.
  int sum = 0, weight = 2;
  for (auto it = a43.rbegin(); it != a43.rend(); ++it) {
    sum += (*it - '0') * weight;
    // The rightmost digit has weight 2, the eighth from the right has 9, and the ninth starts
    // again at 2.
    weight = weight == 9 ? 2 : weight + 1;
  }
  // A rest of 0 or 1 would give 11 or 10, which is not a single digit. Both become 0, so the key
  // is always 44 characters long for 43 digits given.
  const int rest = sum % 11;
  return a43 + std::to_string(rest < 2 ? 0 : 11 - rest);
}

// GoogleTest builds a new fixture for each test, so each one starts with its own HostProgram and
// an imported certificate, and what a test writes or removes is not seen by the next. P is a
// member and therefore complete before the constructor's body runs Import on it.
class Exports : public ::testing::Test {
 protected:
  Exports() { Import(); }
  void Import() {
    const std::u16string file = U16(Pfx().File), senha = U16(Pfx().Password);
    EXPECT_EQ(Take(P, KEL_EXPORT(P, ImportarCertificado)(file.c_str(), senha.c_str(), 0)),
              Pfx().Thumbprint);
  }
  static const HostPfx& Pfx() { return HostProgram::Pfx(); }
  // Returns a new string each time. Tests keep it in a local variable because the exports take a
  // bare pointer, which must stay valid while the lambdas run.
  std::u16string Cfg() const { return U16(P.Config()); }

  HostProgram P;
};

// Every dispatcher export refuses a type but 1 and 2 before it reads any configuration: the
// configuration named does not exist, so reading it would fail otherwise.
TEST_F(Exports, TheDispatcherRefusesOtherTypesBeforeReadingTheConfiguration) {
  const std::u16string none = U16(P.Dir() + "nenhum/nada.ini"), x = u"x";
  const kelOLECHAR* c = none.c_str();
  const kelOLECHAR* a = x.c_str();
  // 0 and 3 are the neighbours of the accepted range, -1 and 1000 lie well outside it.
  for (int tipo : {0, 3, -1, 1000}) {
    // The table is built anew for each type because its lambdas hold tipo by reference. The
    // returned strings are not taken, since the refusal is raised before there is one to free.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"StatusDoServico", [&] { KEL_EXPORT(P, StatusDoServico)(c, tipo); }},
        {"EnviarNF", [&] { KEL_EXPORT(P, EnviarNF)(a, a, c, tipo); }},
        {"ConsultarRecibo", [&] { KEL_EXPORT(P, ConsultarRecibo)(a, c, tipo); }},
        {"CancelarNF", [&] { KEL_EXPORT(P, CancelarNF)(a, a, a, c, tipo); }},
        {"ConsultarNF", [&] { KEL_EXPORT(P, ConsultarNF)(a, c, tipo); }},
        {"InutilizarNF", [&] { KEL_EXPORT(P, InutilizarNF)(a, a, a, a, a, a, a, a, c, tipo); }},
        {"ConsultarCadastro", [&] { KEL_EXPORT(P, ConsultarCadastro)(a, a, a, c, tipo); }},
        {"AssinarNota", [&] { KEL_EXPORT(P, AssinarNota)(a, c, tipo); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(Failure(call), kTipos) << name << " " << tipo;
  }
}

// Each web-service export hands its arguments to the operation in its order: a distinctive
// argument reaches the check that names it. The services are unreachable, so a call that
// passes its checks ends in the transport's failure for its own endpoint.
TEST_F(Exports, WebServiceExportsHandTheirArgumentsInOrder) {
  const std::u16string cfg = Cfg();
  const kelOLECHAR* c = cfg.c_str();
  const auto u = [](const char* s) { return U16(s); };
  struct Case {
    const char* Name;
    std::function<void()> Call;
    std::string Expected;
  };
  // These values are shared between the cases: the good ones carry a call past the earlier checks,
  // the bad ones (an accent, a length too short, a document type that is not listed) each stop at
  // one check. The recibo "123" serves twice, as a short receipt and as a short protocol.
  const std::u16string lote = u("<NFe/>"), acento = u("Lóte"), recibo = u("123"),
                       id = u("NFe35110412345678000195550010000000011123456786"),
                       idAcento = u("Açao"), protocolo = u("123456789012345"),
                       justificativa = u("Justificativa bem longa"), curta = u("curta"),
                       serie = u("Sé"), ano = u("1"), vazio = u(""), cnpj = u("12345678000195"),
                       modelo = u("55"), um = u("1"), doc = u("123"), tipoDoc = u("CNPJ"),
                       outroTipo = u("RG"), uf = u("SP");
  // Exports with several texts have more than one case, each with the bad value in another
  // position. CancelarNF gets a good protocol with a short reason, then a short protocol with a
  // good reason, which together fix the places of both.
  const std::vector<Case> cases = {
      {"EnviarNF", [&] { KEL_EXPORT(P, EnviarNF)(acento.c_str(), lote.c_str(), c, 1); },
       "Numero do Lote não pode conter acento: Lóte"},
      {"ConsultarRecibo", [&] { KEL_EXPORT(P, ConsultarRecibo)(recibo.c_str(), c, 1); },
       "Número do Recibo deve ter exatamente 15 dígitos: 123"},
      {"CancelarNF justificativa",
       [&] { KEL_EXPORT(P, CancelarNF)(id.c_str(), protocolo.c_str(), curta.c_str(), c, 1); },
       "Justificativa deve conter no mínimo 15 caracteres: curta"},
      {"CancelarNF protocolo",
       [&] { KEL_EXPORT(P, CancelarNF)(id.c_str(), recibo.c_str(), justificativa.c_str(), c, 1); },
       "Protocolo deve ter exatamente 15 dígitos: 123"},
      {"ConsultarNF", [&] { KEL_EXPORT(P, ConsultarNF)(idAcento.c_str(), c, 1); },
       "ID da Nota não pode conter acentos: Açao"},
      {"InutilizarNF ano",
       [&] {
         // The year "1" has one digit where two are required. The first argument is empty here,
         // and the call still gets as far as the year's check.
         KEL_EXPORT(P, InutilizarNF)(vazio.c_str(), ano.c_str(), cnpj.c_str(), modelo.c_str(),
                                     um.c_str(), um.c_str(), um.c_str(), justificativa.c_str(), c,
                                     1);
       },
       "O Ano informado na Inutilização deve possuir exatamente 2 dígitos."},
      {"InutilizarNF série",
       [&] {
         // The model "55" is passed a second time in the year's place because it has the two
         // digits that check asks for. The call then goes on to the series, where "Sé" is refused
         // for its accent.
         KEL_EXPORT(P, InutilizarNF)(id.c_str(), modelo.c_str(), cnpj.c_str(), modelo.c_str(),
                                     serie.c_str(), um.c_str(), um.c_str(), justificativa.c_str(),
                                     c, 1);
       },
       "O Série não pode conter acento: Sé"},
      {"ConsultarCadastro documento",
       [&] { KEL_EXPORT(P, ConsultarCadastro)(doc.c_str(), tipoDoc.c_str(), uf.c_str(), c, 1); },
       "O CNPJ 123 deve conter exatamente 14 dígitos."},
      {"ConsultarCadastro tipo",
       [&] { KEL_EXPORT(P, ConsultarCadastro)(doc.c_str(), outroTipo.c_str(), uf.c_str(), c, 1); },
       "Tipo de Documento: RG inválido. Informe: [CNPJ, CPF ou IE]"},
      {"AssinarNota", [&] { KEL_EXPORT(P, AssinarNota)(lote.c_str(), c, 1); },
       "Não foi possível encontrar notas fiscais no arquivo"},
      {"StatusDoServico normal", [&] { KEL_EXPORT(P, StatusDoServico)(c, 1); }, "/normal/"},
      {"StatusDoServico SCAN", [&] { KEL_EXPORT(P, StatusDoServico)(c, 2); }, "/scan/"},
  };
  // A part of the message is enough, because the transport's failures for the two status calls are
  // recognised only by "/normal/" or "/scan/" in their text, which shows that types 1 and 2 go to
  // different endpoints.
  for (const Case& k : cases) EXPECT_THAT(Failure(k.Call), HasSubstr(k.Expected)) << k.Name;
}

TEST_F(Exports, AccessKeyTakesItsArgumentsInOrderAndTheProgramDirectorysLayout) {
  const auto u = [](const char* s) { return U16(s); };
  const std::u16string data = u("2011-04-15"), uf = u("35"), cnpj = u("12345678000195"),
                       modelo = u("55"), serie = u("7"), numero = u("123"), codigo = u("12345678"),
                       tpEmis = u("3");
  // Both calls pass exactly the same arguments, so a different key can come only from the
  // configuration written between them. The export therefore has to read that file on each call
  // and not keep the first one.
  const auto chave = [&] {
    return Take(P, KEL_EXPORT(P, CalculaChaveNFe)(data.c_str(), uf.c_str(), cnpj.c_str(),
                                                  modelo.c_str(), serie.c_str(), numero.c_str(),
                                                  codigo.c_str(), tpEmis.c_str()));
  };
  // The parts are 35, 1104 from the date, the CNPJ, 55, the series 7 as 007, the number 123 as
  // 000000123, the emission type 3 and the code 12345678. That makes 43 digits, and the check
  // digit 3 follows.
  EXPECT_EQ(chave(), WithCheckDigit("3511041234567800019555007000000123312345678"));
  // The first manual's layout, from the program directory's nfeConfig.ini, has no emission type.
  P.Write("nfeConfig.ini", "[NFE]\r\nVersaoManual=3.0\r\nUF=SP\r\n");
  // A 0 now stands where the emission type 3 was, so the length stays the same. The weighted sum
  // falls by 3 * 2 to 629, the rest is 2 and the check digit changes from 3 to 9.
  EXPECT_EQ(chave(), WithCheckDigit("3511041234567800019555007000000123012345678"));
}

TEST(ExportsWithoutConfiguration, AccessKeyFailsWithTheMissingFileWhateverTheArguments) {
  // The false leaves the program directory without its nfeConfig.ini, the file the expected
  // message names.
  HostProgram p({}, false);
  const std::u16string text = U16("x");
  // The cast gives both list elements one type; a plain nullptr beside a pointer would leave the
  // loop's list without a type that can be deduced. Null and "x" bring the same message, so the
  // file is looked for before any argument is judged.
  for (const kelOLECHAR* a : {static_cast<const kelOLECHAR*>(nullptr), text.c_str()}) {
    const std::string message =
        Failure([&] { KEL_EXPORT(p, CalculaChaveNFe)(a, a, a, a, a, a, a, a); });
    EXPECT_EQ(message, "Arquivo " + p.Dir() + "nfeConfig.ini não foi encontrado");
  }
}

TEST_F(Exports, ConversionLayoutsAndSchemaVersions) {
  // vazio is an empty string, not a null pointer: its c_str() points to a terminator. Layout 1 is
  // given the km4 file and layout 2 the txt one, since each layout reads its own text format.
  const std::u16string cfg = Cfg(), km4 = U16(KELNFE_FIXTURES "/km4_rich.txt"),
                       txt = U16(KELNFE_FIXTURES "/txt_real_2.00.txt"), vazio, pl = U16("pl_006j"),
                       nenhuma = U16("pl_999");
  const auto converter = [&](const std::u16string& aLote, int aLayout, const std::u16string& aVersao) {
    return Take(P, KEL_EXPORT(P, ConverterLoteParaXml)(aLote.c_str(), cfg.c_str(), aLayout,
                                                       aVersao.c_str()));
  };
  const std::string deKm4 = converter(km4, 1, vazio);
  EXPECT_THAT(deKm4, HasSubstr("<infNFe"));
  EXPECT_THAT(deKm4, HasSubstr("<natOp>VENDA DE PRODUCAO DO ESTABELECIMENTO</natOp>"));
  EXPECT_THAT(converter(txt, 2, pl), HasSubstr("FIMATEC TEXTIL LTDA"));
  // A layout outside the known ones is not a failure: 3 and -1 return a null string, which Take
  // shows as "(null)". Layout 0 is different and raises a message of its own, so a host has to
  // expect both ways.
  EXPECT_EQ(converter(km4, 3, vazio), "(null)");
  EXPECT_EQ(converter(km4, -1, vazio), "(null)");
  EXPECT_EQ(Failure([&] { converter(km4, 0, vazio); }),
            "Modalidade de conversão está obsoleta Utilize: [1] Km4 - Brivanta / [2] Rec - Sefaz");
  // The name of a schema version that does not exist must appear in the failure, which shows that
  // the last argument arrives.
  EXPECT_THAT(Failure([&] { converter(km4, 1, nenhuma); }), HasSubstr("pl_999"));
  // Layout 0 raises after the configuration was read: a broken one fails first.
  P.Write("broken.ini", "[NFE]\r\nUF=XX\r\n");
  const std::u16string broken = U16(P.Dir() + "broken.ini");
  EXPECT_THAT(Failure([&] {
                KEL_EXPORT(P, ConverterLoteParaXml)(km4.c_str(), broken.c_str(), 0, nullptr);
              }),
              HasSubstr("XX"));
}

TEST_F(Exports, ObsoleteExportsRaiseTheirMessagesAfterTheConfiguration) {
  const std::u16string cfg = Cfg(), x = U16("x"), cnpj = U16("12345678000195");
  EXPECT_EQ(Failure([&] { KEL_EXPORT(P, GerarNotasAleatorias)(3, cnpj.c_str(), cfg.c_str()); }),
            "Este método está obsoleto.");
  EXPECT_EQ(Failure([&] { KEL_EXPORT(P, EmailDanfe)(x.c_str(), x.c_str(), x.c_str(), cfg.c_str()); }),
            "Este método está obsoleto. Utilize: EnviarNotaDestinatario ou "
            "EnviarNotaDestinatarioAnexos");
  P.Write("broken.ini", "[NFE]\r\nUF=XX\r\n");
  const std::u16string broken = U16(P.Dir() + "broken.ini");
  // UF=XX makes reading the configuration fail, and that has to happen before the obsolete message
  // is raised. Only the absence of that message is asserted, not the wording of the
  // configuration's failure.
  EXPECT_THAT(Failure([&] { KEL_EXPORT(P, GerarNotasAleatorias)(3, cnpj.c_str(), broken.c_str()); }),
              Not(HasSubstr("obsoleto")));
}

// The DANFE exports hand the lot, the model, the printer and the export file to the driver.
TEST_F(Exports, DanfeExportsHandTheirArgumentsToTheDriver) {
  const std::u16string cfg = Cfg(), lote = U16("12"), modelo = U16("/modelos/m.rtm"),
                       nota = U16("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe "
                                  "Id=\"NFe1\"/></NFe>"),
                       impressora = U16("HP LaserJet"), arquivo = U16("/saida/danfe.pdf");
  const kelOLECHAR* c = cfg.c_str();
  // The order of these five calls matters: the driver's records come back in the order they were
  // made, and the checks below find them by index.
  KEL_EXPORT(P, VisualizarDanfe)(lote.c_str(), nota.c_str(), modelo.c_str(), c);
  // PreverDanfe takes no lot, but it reaches the driver as the same command as VisualizarDanfe.
  // That is why "Visualizar" stands twice in the expected list.
  KEL_EXPORT(P, PreverDanfe)(nota.c_str(), modelo.c_str(), c);
  KEL_EXPORT(P, ImprimirDanfe)(lote.c_str(), nota.c_str(), modelo.c_str(), c, impressora.c_str());
  KEL_EXPORT(P, EditarModeloDanfe)(lote.c_str(), nota.c_str(), modelo.c_str(), c);
  KEL_EXPORT(P, ExportarDanfe)(lote.c_str(), nota.c_str(), modelo.c_str(), 1, c, arquivo.c_str());
  const auto calls = P.DriverCalls();
  // An ASSERT, because the lines below index calls and commands up to 4 and would read past the
  // end if a record were missing or added.
  ASSERT_EQ(calls.size(), 5u);
  const std::vector<std::string> commands = {"Visualizar", "Visualizar", "Imprimir", "Editar",
                                             "Exportar"};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].Command, commands[i]);
    EXPECT_THAT(calls[i].Xml, HasSubstr("Id=\"NFe1\""));
    EXPECT_THAT(calls[i].Lines, ::testing::Contains(HasSubstr("/modelos/m.rtm"))) << i;
  }
  // The printer belongs only to the third call and the export file only to the fifth, so these two
  // are checked outside the loop.
  EXPECT_THAT(calls[2].Lines, ::testing::Contains(HasSubstr("HP LaserJet")));
  EXPECT_THAT(calls[4].Lines, ::testing::Contains(HasSubstr("/saida/danfe.pdf")));
}

TEST_F(Exports, LogsAreListedJoinedAndQuotedAndReadWhole) {
  const std::u16string cfg = Cfg();
  // With no log written yet the answer is a null string, not an empty one.
  EXPECT_EQ(Take(P, KEL_EXPORT(P, ListarLogs)(0, nullptr, cfg.c_str())), "(null)");
  P.Write("Log dir/2011-04-15-10-00-00-1-35-sta.xml", "<retConsStatServ/>");
  P.Write("Log dir/2011-04-15-10-00-01-2-1\"2-rec.xml", "<retConsReciNFe/>");
  // The folder's name holds a blank: every entry is quoted; a double quote inside is doubled.
  const std::string sta = P.LogDir() + "2011-04-15-10-00-00-1-35-sta.xml";
  // The file name holds 1"2, which the list must show as 1""2. A host that splits the list has to
  // undo this doubling before it opens the file.
  const std::string rec = P.LogDir() + "2011-04-15-10-00-01-2-1\"\"2-rec.xml";
  // Entries are joined with a bar and no blank around it, the file of 10:00:00 before the one of
  // 10:00:01.
  EXPECT_EQ(Take(P, KEL_EXPORT(P, ListarLogs)(0, nullptr, cfg.c_str())),
            "\"" + sta + "\"|\"" + rec + "\"");
  const std::u16string rechoice = U16("2");
  // The first argument picks the kind of log: 0 lists both files, 3 leaves only the one ending in
  // -rec. Kind 15 together with the text "2" matches neither, and the answer is null again.
  EXPECT_EQ(Take(P, KEL_EXPORT(P, ListarLogs)(3, nullptr, cfg.c_str())), "\"" + rec + "\"");
  EXPECT_EQ(Take(P, KEL_EXPORT(P, ListarLogs)(15, rechoice.c_str(), cfg.c_str())), "(null)");

  // LerLog takes the bare path, without the quotes that ListarLogs puts around an entry. Its
  // answer ends with a line break that the text written above does not have.
  const std::u16string file = U16(P.LogDir() + "2011-04-15-10-00-00-1-35-sta.xml");
  EXPECT_EQ(Take(P, KEL_EXPORT(P, LerLog)(file.c_str())), "<retConsStatServ/>\r\n");
  // Failure returns "(no failure)" when the call comes back normally, so this demands that a null
  // name raises something, whatever its text.
  EXPECT_THAT(Failure([&] { KEL_EXPORT(P, LerLog)(nullptr); }), Not(HasSubstr("no failure")));
}

TEST_F(Exports, LotLogDanfeReachesTheDriver) {
  const std::u16string cfg = Cfg();
  // The fixture is copied into this program's own log folder under a name ending in -env-lot, and
  // the export is then given that full path.
  P.Write("Log dir/lote-env-lot.xml", P.Read(KELNFE_FIXTURES "/log_env_lot.xml"));
  const std::u16string log = U16(P.LogDir() + "lote-env-lot.xml");
  KEL_EXPORT(P, VisualizarDanfeLog)(log.c_str(), cfg.c_str());
  const auto calls = P.DriverCalls();
  // Stops here if the driver was not called exactly once, since calls[0] is read next.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Command, "Visualizar");
  const std::u16string missing = U16(P.LogDir() + "nada.xml");
  // A log that is not there must fail with its file name in the message, so that the user can tell
  // which one was meant.
  EXPECT_THAT(Failure([&] { KEL_EXPORT(P, VisualizarDanfeLog)(missing.c_str(), cfg.c_str()); }),
              HasSubstr("nada.xml"));
}

TEST_F(Exports, CertificatesListedDatedAndRemovedWithMinusOne) {
  // The blanks around the subject are deliberate: the removal below still has to find the
  // certificate, so the export must ignore them.
  const std::u16string cfg = Cfg(), subject = U16("  " + Pfx().Subject + " ");
  // The subject holds blanks: the one line is quoted.
  EXPECT_EQ(Take(P, KEL_EXPORT(P, ObterCertificados)(cfg.c_str())),
            "\"" + Pfx().Subject + "\"");
  // The C locale's short date is the Brazilian one.
  EXPECT_EQ(Take(P, KEL_EXPORT(P, GetVencimentoCertificado)(cfg.c_str())), "31/10/2036");
  // -1 means that a certificate was removed and 0 that none was. The same subject gives 0 the
  // second time because the first call took it away, and null matches nothing. The list and the
  // expiry date are read above, before this removal, as they need the certificate.
  EXPECT_EQ(KEL_EXPORT(P, RemoverCertificado)(subject.c_str()), -1);
  EXPECT_EQ(KEL_EXPORT(P, RemoverCertificado)(subject.c_str()), 0);
  EXPECT_EQ(KEL_EXPORT(P, RemoverCertificado)(nullptr), 0);
}

TEST_F(Exports, ImportRefusesWrongPasswordsFilesAndStores) {
  const std::u16string file = U16(Pfx().File), wrong = U16("errada"),
                       password = U16(Pfx().Password), missing = U16(P.Dir() + "nada.pfx");
  // Turns each import into its failure text, so that good and bad imports are compared in the same
  // way. The pointers stay valid because the strings are held by the caller for the whole call.
  const auto importar = [&](const std::u16string& aFile, const std::u16string& aSenha, int aLocal) {
    return Failure([&] {
      Take(P, KEL_EXPORT(P, ImportarCertificado)(aFile.c_str(), aSenha.c_str(), aLocal));
    });
  };
  EXPECT_EQ(importar(file, wrong, 2), "Senha do arquivo PKCS#12 incorreta.");
  EXPECT_THAT(importar(missing, password, 2), HasSubstr("nada.pfx"));
  // The program directory exists but is not a file, and the answer is the same kind of "not found"
  // as for a missing file.
  EXPECT_THAT(importar(U16(P.Dir()), password, 2), HasSubstr("não encontrado"));
  // The accepted stores are 0, 1 and 2, all used in this file. -1 and 3 are the values next to
  // that range. File and password are good here, so only the store can be the reason for the
  // failure.
  for (int local : {-1, 3, 4})
    EXPECT_THAT(importar(file, password, local), HasSubstr("Local do repositório inválido")) << local;
  // The good import comes last and uses store 1, which lies in store-machine below the program
  // directory. The folder check that follows proves that the number chose the place.
  EXPECT_EQ(importar(file, password, 1), "(no failure)");
  EXPECT_TRUE(fs::exists(P.Dir() + "store-machine/MY"));
}

TEST_F(Exports, RecipientFileChecksStoreTheirListThroughTheOutParameter) {
  const std::u16string cfg = Cfg(), xml = U16("<nfeProc/>");
  // The pointer starts with a value that is no string. The export must overwrite it without
  // reading or freeing it, and the list it stores there belongs to the caller, who frees it
  // through Take.
  kelBSTR errors = reinterpret_cast<kelBSTR>(this);
  // 0 is the answer for a file that did not pass. It is a normal return, not an exception; the
  // reasons are in the list, separated by line breaks.
  EXPECT_EQ(KEL_EXPORT(P, ValidarArquivoXmlDestinatario)(xml.c_str(), &errors, cfg.c_str()), 0);
  const std::string list = Take(P, errors);
  EXPECT_THAT(list, HasSubstr("\r\n"));
  // No pointer for the list: the answer alone.
  EXPECT_EQ(KEL_EXPORT(P, ValidarArquivoXmlDestinatario)(xml.c_str(), nullptr, cfg.c_str()), 0);
}

TEST_F(Exports, RecipientExportsHandTheirArgumentsInOrder) {
  // The two paths name files that do not exist. A message that contains such a name shows which
  // argument the export tried to open, without a complete note or a mail server being needed.
  const std::u16string cfg = Cfg(), id = U16("NFe1"), nada = U16(P.Dir() + "nada-log.xml"),
                       outro = U16(P.Dir() + "outro.pdf"), destino = U16("dest@example.com");
  const kelOLECHAR* c = cfg.c_str();
  EXPECT_THAT(Failure([&] {
                Take(P, KEL_EXPORT(P, GerarXMLEnvioDestinatario)(id.c_str(), nada.c_str(),
                                                                 nada.c_str(), nullptr, c));
              }),
              HasSubstr("nada-log.xml"));
  EXPECT_THAT(Failure([&] {
                KEL_EXPORT(P, EnviarNotaDestinatario)(id.c_str(), nada.c_str(), nada.c_str(), c);
              }),
              HasSubstr("nada-log.xml"));
  // Here the attachment comes first and the note's file second. Both are missing, and the message
  // must name outro.pdf, so the attachment is looked at before the other file.
  EXPECT_THAT(Failure([&] {
                KEL_EXPORT(P, EnviarNotaDestinatarioAnexos)(outro.c_str(), nada.c_str(), nullptr, c);
              }),
              HasSubstr("outro.pdf"));
  EXPECT_THAT(Failure([&] {
                Take(P, KEL_EXPORT(P, GerarXMLCancelamentoDestinatario)(id.c_str(), nullptr,
                                                                        nullptr, nullptr, c));
              }),
              Not(HasSubstr("no failure")));
  // The recipient is given, but the missing log is what the failure must name.
  EXPECT_THAT(Failure([&] {
                KEL_EXPORT(P, EnviarNotaCanceladaDestinatario)(id.c_str(), nada.c_str(),
                                                               nada.c_str(), destino.c_str(), c);
              }),
              HasSubstr("nada-log.xml"));
}

}  // namespace
}  // namespace kel::host

namespace kel::host {
namespace {

// Null pointers for every text argument: each export returns or raises the library's
// exception, none crashes.
TEST_F(Exports, NullTextArgumentsNeverCrash) {
  // A typed null pointer, so that each call passes the pointer type the export declares.
  const kelOLECHAR* n = nullptr;
  // Starts as null, so that the Take after the validation has a defined value to work on. If the
  // export raises, that Take is not reached.
  kelBSTR list = nullptr;
  // Only the texts are null. The numbers are ones the exports accept, such as type 1 or 2 and
  // layout 1; with a type of 0 the dispatcher would refuse the call before it looked at a text,
  // and the test would prove nothing about nulls.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"StatusDoServico", [&] { Take(P, KEL_EXPORT(P, StatusDoServico)(n, 1)); }},
      {"EnviarNF", [&] { Take(P, KEL_EXPORT(P, EnviarNF)(n, n, n, 1)); }},
      {"ConsultarRecibo", [&] { Take(P, KEL_EXPORT(P, ConsultarRecibo)(n, n, 2)); }},
      {"CancelarNF", [&] { Take(P, KEL_EXPORT(P, CancelarNF)(n, n, n, n, 1)); }},
      {"ConsultarNF", [&] { Take(P, KEL_EXPORT(P, ConsultarNF)(n, n, 1)); }},
      {"InutilizarNF", [&] { Take(P, KEL_EXPORT(P, InutilizarNF)(n, n, n, n, n, n, n, n, n, 1)); }},
      {"ConsultarCadastro", [&] { Take(P, KEL_EXPORT(P, ConsultarCadastro)(n, n, n, n, 1)); }},
      {"AssinarNota", [&] { Take(P, KEL_EXPORT(P, AssinarNota)(n, n, 1)); }},
      {"CalculaChaveNFe", [&] { Take(P, KEL_EXPORT(P, CalculaChaveNFe)(n, n, n, n, n, n, n, n)); }},
      {"ConverterLoteParaXml", [&] { Take(P, KEL_EXPORT(P, ConverterLoteParaXml)(n, n, 1, n)); }},
      {"GerarNotasAleatorias", [&] { Take(P, KEL_EXPORT(P, GerarNotasAleatorias)(0, n, n)); }},
      {"VisualizarDanfe", [&] { KEL_EXPORT(P, VisualizarDanfe)(n, n, n, n); }},
      {"PreverDanfe", [&] { KEL_EXPORT(P, PreverDanfe)(n, n, n); }},
      {"ImprimirDanfe", [&] { KEL_EXPORT(P, ImprimirDanfe)(n, n, n, n, n); }},
      {"EditarModeloDanfe", [&] { KEL_EXPORT(P, EditarModeloDanfe)(n, n, n, n); }},
      {"ExportarDanfe", [&] { KEL_EXPORT(P, ExportarDanfe)(n, n, n, 0, n, n); }},
      {"EmailDanfe", [&] { KEL_EXPORT(P, EmailDanfe)(n, n, n, n); }},
      {"ListarLogs", [&] { Take(P, KEL_EXPORT(P, ListarLogs)(0, n, n)); }},
      {"LerLog", [&] { Take(P, KEL_EXPORT(P, LerLog)(n)); }},
      {"VisualizarDanfeLog", [&] { KEL_EXPORT(P, VisualizarDanfeLog)(n, n); }},
      {"ObterCertificados", [&] { Take(P, KEL_EXPORT(P, ObterCertificados)(n)); }},
      {"RemoverCertificado", [&] { KEL_EXPORT(P, RemoverCertificado)(n); }},
      {"GetVencimentoCertificado", [&] { Take(P, KEL_EXPORT(P, GetVencimentoCertificado)(n)); }},
      {"RemoverAcentos", [&] { Take(P, KEL_EXPORT(P, RemoverAcentos)(n)); }},
      {"ImportarCertificado", [&] { Take(P, KEL_EXPORT(P, ImportarCertificado)(n, n, 0)); }},
      {"GerarXMLEnvioDestinatario",
       [&] { Take(P, KEL_EXPORT(P, GerarXMLEnvioDestinatario)(n, n, n, n, n)); }},
      {"EnviarNotaDestinatario", [&] { KEL_EXPORT(P, EnviarNotaDestinatario)(n, n, n, n); }},
      {"EnviarNotaDestinatarioAnexos",
       [&] { KEL_EXPORT(P, EnviarNotaDestinatarioAnexos)(n, n, n, n); }},
      {"GerarXMLCancelamentoDestinatario",
       [&] { Take(P, KEL_EXPORT(P, GerarXMLCancelamentoDestinatario)(n, n, n, n, n)); }},
      {"EnviarNotaCanceladaDestinatario",
       [&] { KEL_EXPORT(P, EnviarNotaCanceladaDestinatario)(n, n, n, n, n); }},
      {"ValidarArquivoXmlDestinatario", [&] {
         KEL_EXPORT(P, ValidarArquivoXmlDestinatario)(n, &list, n);
         Take(P, list);
       }},
  };
  // A normal return and any std::exception both pass. A crash would end the whole test program, so
  // the name printed on failure helps only with exceptions of another kind.
  for (const auto& [name, call] : calls)
    EXPECT_NE(Failure(call), "(not a std::exception)") << name;
}

// Ten megabytes of text pass the boundary whole; a lot that size meets the size limit.
TEST_F(Exports, TenMegabyteTexts) {
  // 10 * 1024 * 1024 is 10,485,760 UTF-16 units, which take twice as many bytes.
  const std::u16string big(10 * 1024 * 1024, u'á'), cfg = Cfg(), lote = U16("1");
  // Take is not used here because the length and the last unit are read from the raw string. The
  // test therefore has to free it itself, with the library's own SysFreeString.
  kelBSTR r = KEL_EXPORT(P, RemoverAcentos)(big.c_str());
  ASSERT_NE(r, nullptr);
  // Each á becomes one a, so the length must not change. The last unit is checked as well, to show
  // that the text was converted to its very end.
  EXPECT_EQ(KEL_EXPORT(P, SysStringLen)(r), big.size());
  EXPECT_EQ(r[big.size() - 1], u'a');
  KEL_EXPORT(P, SysFreeString)(r);
  // The x run alone has the full ten megabytes, and the two tags come on top of that.
  const std::u16string bigLot = u"<enviNFe>" + std::u16string(10 * 1024 * 1024, u'x') + u"</enviNFe>";
  EXPECT_THAT(Failure([&] { Take(P, KEL_EXPORT(P, EnviarNF)(lote.c_str(), bigLot.c_str(), cfg.c_str(), 1)); }),
              Not(HasSubstr("no failure")));
  EXPECT_THAT(Failure([&] { Take(P, KEL_EXPORT(P, AssinarNota)(bigLot.c_str(), cfg.c_str(), 1)); }),
              Not(HasSubstr("no failure")));
}

// A lone surrogate in any text argument, the configuration's name included, is the platform's
// conversion error, and the next call starts clean.
TEST_F(Exports, LoneSurrogatesAreConversionErrors) {
  // 0xD800 opens a surrogate pair, but the b after it is no second half. It stands in the middle,
  // so a check of only the first or last unit would miss it.
  const kelOLECHAR bad[] = {u'a', 0xD800, u'b', 0};
  const std::u16string cfg = Cfg(), x = U16("1");
  // The bad text goes into a different role each time: configuration name, plain argument, last
  // argument, file name and password.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"config", [&] { Take(P, KEL_EXPORT(P, ConsultarRecibo)(x.c_str(), bad, 1)); }},
      {"argument", [&] { Take(P, KEL_EXPORT(P, ConsultarNF)(bad, cfg.c_str(), 1)); }},
      {"key", [&] {
         // Seven arguments are just "1", which is no usable date or CNPJ, yet the conversion error
         // of the eighth is what must come out.
         Take(P, KEL_EXPORT(P, CalculaChaveNFe)(x.c_str(), x.c_str(), x.c_str(), x.c_str(),
                                                x.c_str(), x.c_str(), x.c_str(), bad));
       }},
      {"log", [&] { Take(P, KEL_EXPORT(P, LerLog)(bad)); }},
      {"password", [&] { Take(P, KEL_EXPORT(P, ImportarCertificado)(U16(Pfx().File).c_str(), bad, 2)); }},
  };
  for (const auto& [name, call] : calls)
    EXPECT_THAT(Failure(call), HasSubstr("surrogate")) << name;
  // An ordinary call straight after the failures has to work. Its null answer also shows that none
  // of them left an entry in the log list.
  EXPECT_EQ(Take(P, KEL_EXPORT(P, ListarLogs)(0, nullptr, cfg.c_str())), "(null)");
}

// A configuration name that is a folder reads the nfeConfig.ini of the folder (with a final
// separator) or of its parent (without one).
TEST_F(Exports, AConfigurationFolderReadsItsNfeConfig) {
  // The two configurations differ in their outcome: this one has the state XX and fails, the one
  // in the program directory works. The result of a call therefore tells which file was read.
  P.Write("sub/nfeConfig.ini", "[NFE]\r\nUF=XX\r\n");
  const std::u16string folder = U16(P.Dir() + "sub/"), parent = U16(P.Dir() + "sub"),
                       km4 = U16(KELNFE_FIXTURES "/km4_rich.txt");
  // "sub/" leads to sub/nfeConfig.ini, so the failure names XX. "sub" without the separator counts
  // as a name inside the program directory, whose own nfeConfig.ini is used, and the conversion
  // succeeds.
  EXPECT_THAT(Failure([&] { Take(P, KEL_EXPORT(P, ConverterLoteParaXml)(km4.c_str(), folder.c_str(), 1, nullptr)); }),
              HasSubstr("XX"));
  EXPECT_THAT(Take(P, KEL_EXPORT(P, ConverterLoteParaXml)(km4.c_str(), parent.c_str(), 1, nullptr)),
              HasSubstr("<infNFe"));
}

// A program directory that does not exist: the library's exception (the exception log cannot
// be written there), never a crash.
TEST(ExportsWithoutProgramDirectory, FailuresStayTheLibrarysExceptions) {
  // The third argument sets the program directory, here one that does not exist.
  HostProgram p({}, true, "/nonexistent/kelnfe-home");
  const std::u16string x = U16("1");
  // Type 3 is refused, and the failure to write the exception log must not replace that refusal
  // with something a host could not catch as a std::exception.
  EXPECT_THAT(Failure([&] { Take(p, KEL_EXPORT(p, StatusDoServico)(nullptr, 3)); }),
              Not(HasSubstr("not a std::exception")));
  EXPECT_THAT(Failure([&] {
                Take(p, KEL_EXPORT(p, CalculaChaveNFe)(x.c_str(), x.c_str(), x.c_str(), x.c_str(),
                                                       x.c_str(), x.c_str(), x.c_str(), x.c_str()));
              }),
              HasSubstr("/nonexistent/kelnfe-home/"));
  // Removing accents needs neither configuration nor log, so it works even here. The temporary
  // string lives until the end of the full expression, which is long enough for the call.
  EXPECT_EQ(Take(p, KEL_EXPORT(p, RemoverAcentos)(U16("é").c_str())), "e");
}

// The second form over the same program: status, class and message of a failure; the result of
// a call that worked; a driver's failure outside the library's tree, which the component
// wraps in its own exception.
TEST_F(Exports, SecondFormReportsStatusClassAndMessage) {
  const std::u16string cfg = Cfg(), lote = U16("1"),
                       falha = U16("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe "
                                   "Id=\"NFe1\"/><falhar-std/></NFe>");
  // All three pointers start with a value that is no string. After the failing call the result
  // must be null and both error fields must hold real strings, so the exports treat these places
  // as output only.
  kelError error{reinterpret_cast<kelBSTR>(this), reinterpret_cast<kelBSTR>(this)};
  kelBSTR result = reinterpret_cast<kelBSTR>(this);
  EXPECT_EQ(KEL_EXPORT(P, kelc_StatusDoServico)(cfg.c_str(), 5, &result, &error), KELNFE_ERROR);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(U8(error.ClassName), "EkelNFeCheckParams");
  EXPECT_EQ(U8(error.Message), kTipos);
  // Frees both strings and sets the fields back to null, which lets the same struct serve the next
  // call without a leak or a double free.
  KEL_EXPORT(P, kelFreeError)(&error);
  EXPECT_EQ(error.ClassName, nullptr);
  EXPECT_EQ(error.Message, nullptr);

  // An empty list is a success with a null result. The status, not the result, tells a host
  // whether the call failed.
  EXPECT_EQ(KEL_EXPORT(P, kelc_ListarLogs)(0, nullptr, cfg.c_str(), &result, &error), KELNFE_OK);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(error.ClassName, nullptr);
  P.Write("Log dir/a-sta.xml", "<a/>");
  // The error pointer may be null in a call that succeeds. The result belongs to the caller, who
  // frees it through Take on the next line.
  EXPECT_EQ(KEL_EXPORT(P, kelc_ListarLogs)(0, nullptr, cfg.c_str(), &result, nullptr), KELNFE_OK);
  EXPECT_EQ(Take(P, result), "\"" + P.LogDir() + "a-sta.xml\"");


  // The <falhar-std/> element in the note makes the driver raise an exception of its own. It must
  // arrive with the class EkelException and its message kept.
  EXPECT_EQ(KEL_EXPORT(P, kelc_VisualizarDanfe)(lote.c_str(), falha.c_str(), nullptr, cfg.c_str(),
                                                &error),
            KELNFE_ERROR);
  EXPECT_EQ(U8(error.ClassName), "EkelException");
  EXPECT_THAT(U8(error.Message), HasSubstr("falha fora da biblioteca"));
  KEL_EXPORT(P, kelFreeError)(&error);

  kelBSTR list = reinterpret_cast<kelBSTR>(this);
  // 7 is an answer the export does not give, so the 0 expected afterwards must have been written
  // by the call. The status is KELNFE_OK all the same, because a file that does not pass is an
  // answer and not a failure.
  int32_t valid = 7;
  const std::u16string xml = U16("<nfeProc/>");
  EXPECT_EQ(KEL_EXPORT(P, kelc_ValidarArquivoXmlDestinatario)(xml.c_str(), &list, cfg.c_str(),
                                                              &valid, nullptr),
            KELNFE_OK);
  EXPECT_EQ(valid, 0);
  EXPECT_NE(Take(P, list), "(null)");
  // Freeing a null error does nothing, so a host can call it without testing its pointer first.
  KEL_EXPORT(P, kelFreeError)(nullptr);

  // The count arrives through its own parameter, since the return value is taken by the status.
  // The -1 is the same answer the first form returns directly.
  int32_t removed = 7;
  const std::u16string subject = U16(Pfx().Subject);
  EXPECT_EQ(KEL_EXPORT(P, kelc_RemoverCertificado)(subject.c_str(), &removed, &error), KELNFE_OK);
  EXPECT_EQ(removed, -1);
}

}  // namespace
}  // namespace kel::host

namespace kel::host {
namespace {

// The DPEC exports: a query type but 1 and 2 asks nothing; the declaration's checks and the
// driver see each argument where it belongs.
TEST_F(Exports, DpecExportsTakeTheirArgumentsInOrder) {
  const std::u16string cfg = Cfg(), chave = U16("35110412345678000195550010000000011123456786"),
                       curto = U16("123"), x = U16("<x/>");
  const kelOLECHAR* c = cfg.c_str();
  // Other types give a null string and no exception here, unlike the dispatcher's exports, which
  // refuse them with a message.
  for (int tipo : {0, 3, -1}) {
    EXPECT_EQ(Take(P, KEL_EXPORT(P, ConsultarDPEC)(tipo, chave.c_str(), c)), "(null)") << tipo;
  }
  // The folder may not have been created yet, and asking whether a missing folder is empty would
  // throw. The existence check therefore has to come first.
  EXPECT_TRUE(!fs::exists(P.LogDir()) || fs::is_empty(P.LogDir()))
      << "nothing was asked, nothing was logged";
  // <x/> has no Id, which the signature needs to know what it signs, so the message must name that
  // field.
  EXPECT_THAT(Failure([&] { Take(P, KEL_EXPORT(P, AssinarDPEC)(x.c_str(), c)); }),
              HasSubstr("Campo Id não encontrado para o DPEC"));
  EXPECT_THAT(Failure([&] { Take(P, KEL_EXPORT(P, EnviarDPEC)(x.c_str(), c)); }),
              Not(HasSubstr("no failure")));
  // Type 1 is accepted, so this time "123" is really looked at and the call has to fail.
  EXPECT_THAT(Failure([&] { Take(P, KEL_EXPORT(P, ConsultarDPEC)(1, curto.c_str(), c)); }),
              Not(HasSubstr("no failure")));

  const std::u16string nota = U16("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe "
                                  "Id=\"NFe1\"/></NFe>"),
                       protocolo = U16("135110000000001"), hora = U16("2011-04-15T10:00:00"),
                       modelo = U16("/modelos/m.rtm"), impressora = U16("HP LaserJet"),
                       arquivo = U16("/saida/dpec.pdf");
  // The order counts again: commands and records are compared by index below. Protocol and time
  // are two neighbouring texts, and all four calls must bring both of them to the driver along
  // with the model.
  KEL_EXPORT(P, VisualizarDanfeDPEC)(nota.c_str(), protocolo.c_str(), hora.c_str(), modelo.c_str(), c);
  KEL_EXPORT(P, ImprimirDanfeDPEC)(nota.c_str(), protocolo.c_str(), hora.c_str(), modelo.c_str(), c,
                                   impressora.c_str());
  KEL_EXPORT(P, EditarModeloDanfeDPEC)(nota.c_str(), protocolo.c_str(), hora.c_str(), modelo.c_str(), c);
  KEL_EXPORT(P, ExportarDanfeDPEC)(nota.c_str(), protocolo.c_str(), hora.c_str(), modelo.c_str(), 1, c,
                                   arquivo.c_str());
  const auto calls = P.DriverCalls();
  // Guards the indexing below, which goes up to calls[3].
  ASSERT_EQ(calls.size(), 4u);
  const std::vector<std::string> commands = {"Visualizar", "Imprimir", "Editar", "Exportar"};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].Command, commands[i]);
    EXPECT_THAT(calls[i].Xml, HasSubstr("Id=\"NFe1\""));
    EXPECT_THAT(calls[i].Lines, ::testing::Contains(HasSubstr("135110000000001"))) << i;
    EXPECT_THAT(calls[i].Lines, ::testing::Contains(HasSubstr("2011-04-15T10:00:00"))) << i;
    EXPECT_THAT(calls[i].Lines, ::testing::Contains(HasSubstr("/modelos/m.rtm"))) << i;
  }
  // Only printing has a printer and only exporting has a target file, at index 1 and 3.
  EXPECT_THAT(calls[1].Lines, ::testing::Contains(HasSubstr("HP LaserJet")));
  EXPECT_THAT(calls[3].Lines, ::testing::Contains(HasSubstr("/saida/dpec.pdf")));

  // Both DPEC lines are required: the second form reports the component's refusal.
  kelError error;
  // The protocol is null and the time is given, which is enough for the refusal. The class is
  // EkelCheckParams, not the EkelNFeCheckParams of the type check, so a host that compares class
  // names must know both.
  EXPECT_EQ(KEL_EXPORT(P, kelc_VisualizarDanfeDPEC)(nota.c_str(), nullptr, hora.c_str(), nullptr,
                                                    c, &error),
            KELNFE_ERROR);
  EXPECT_EQ(U8(error.ClassName), "EkelCheckParams");
  KEL_EXPORT(P, kelFreeError)(&error);
  kelBSTR result = reinterpret_cast<kelBSTR>(this);
  // Type 0 asks nothing in this form either: the status is KELNFE_OK and the result, preset to a
  // value that is no string, must come back null.
  EXPECT_EQ(KEL_EXPORT(P, kelc_ConsultarDPEC)(0, chave.c_str(), c, &result, &error), KELNFE_OK);
  EXPECT_EQ(result, nullptr);
}

}  // namespace
}  // namespace kel::host
