#include "FuzzEntries.h"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "DanfeBobinaModelo.h"
#include "DanfeEscPos.h"
#include "DanfeFormat.h"
#include "DanfeNota.h"
#include "component/kelNFe.h"
#include "conversion/kelNFeConvRecDataSet.h"
#include "conversion/kelNFeConvTXTDataSet.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeXMLLogs.h"
#include "foundation/kelStringStream.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/ProgramDir.h"
#include "platform/rtl/StringList.h"
#include "recipient/kelNFeXmlEventoDestinatario.h"
#include "transport/kelHTTPReqResp.h"
#include "transport/kelSOAPClient.h"

namespace kel::fuzz {

namespace {

namespace fs = std::filesystem;

// Where the entries write: a configuration of their own, the log and recipient folders, the
// INI files they rewrite, and the exception log (the program directory points here during a
// run). Made on first use, removed when the process ends.
class WorkFolder {
 public:
  static WorkFolder& Get() {
    static WorkFolder folder;
    return folder;
  }
  // The installation data: the program directory the process started with.
  const std::string& Installation() const { return FInstallation; }
  const std::string& Path() const { return FPath; }
  std::string Config() const { return FPath + "nfeConfig.ini"; }
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }

 private:
  WorkFolder() : FInstallation(rtl::ProgramDirectory()) {
    std::string pattern = (fs::temp_directory_path() / "kelnfe-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw Exception("kelnfe fuzz: no work folder in " + pattern);
    FPath = pattern + "/";
    fs::create_directories(FPath + "Log");
    fs::create_directories(FPath + "dest");
    std::ofstream(Config(), std::ios::binary)
        << "[NFE]\r\nUF=SP\r\nCNPJ=12345678000195\r\nAmbiente=2\r\nVersaoManual=4.0\r\n"
           "ValidarEsquema=1\r\nDiretorioTemplates=" << FInstallation << "Templates/\r\n"
        << "DiretorioEsquemas=" << FInstallation << "Esquemas/\r\nDiretorioLog=" << FPath
        << "Log/\r\nDiretorioXmlDestinatario=" << FPath << "dest/\r\n";
  }
  std::string FInstallation;
  std::string FPath;
};

// Points the program directory at the work folder for one run: nothing the entries do may
// write into the installation, and a test process gets its own back.
class WorkScope {
 public:
  WorkScope() : FPrevious(rtl::ProgramDirectory()) { rtl::SetProgramDirectory(WorkFolder::Get().Path()); }
  ~WorkScope() { rtl::SetProgramDirectory(FPrevious); }
  WorkScope(const WorkScope&) = delete;
  WorkScope& operator=(const WorkScope&) = delete;

 private:
  std::string FPrevious;
};

std::string ConverterTemplate() {
  return WorkFolder::Get().Installation() + "Templates/vm40/Conversor/NFeDataSets.xml";
}

// The tax authority's TXT layout; a lot that converts is converted again with the business
// rules, which read the filled note.
void TxtLot(std::string_view aInput) {
  for (const bool regras : {false, true}) {
    TkelNFeRecToDs reader;
    reader.SetVersaoEsquema(TVersaoEsquema::pl_006j);
    reader.SetXMLDicionario(ConverterTemplate());
    // The emission date of the seeds is years old: that rule would stop every note first.
    reader.Regras = {regras, regras, "GB09.1"};
    reader.SetConteudo(std::string(aInput));  // never a file name
    reader.ConverterXML();
    for (const std::string& line : reader.ErrorList().Items()) static_cast<void>(line.size());
  }
}

// The TXT layout 4.00 under pl_010: its writer visits only what a note fills and its values
// meet the template's schema patterns.
void TxtLot400(std::string_view aInput) {
  TkelNFeRecToDs reader;
  reader.SetVersaoEsquema(TVersaoEsquema::pl_010);
  reader.SetXMLDicionario(WorkFolder::Get().Installation() +
                          "Templates/vm70/Conversor/NFeDataSets.xml");
  reader.SetConteudo(std::string(aInput));  // never a file name
  reader.ConverterXML();
  for (const std::string& line : reader.ErrorList().Items()) static_cast<void>(line.size());
}

void Km4Lot(std::string_view aInput) {
  TkelNFeConvTXTDataSet reader;
  reader.SetVersaoEsquema(TVersaoEsquema::pl_006j);
  reader.SetXMLDicionario(ConverterTemplate());
  reader.SetConteudo(std::string(aInput));  // never a file name
  reader.Converter();
}

// Every value of every key read back in each form, then one key written and read again from
// the rewritten file: a write keeps the other lines, so the key reads back as written.
void Ini(std::string_view aInput) {
  const std::string file = WorkFolder::Get().Path() + "fuzz.ini";
  std::error_code ec;
  fs::remove(file, ec);
  rtl::IniFile ini(file, std::string(aInput));
  for (const std::string& section : ini.ReadSections()) {
    for (const std::string& key : ini.ReadSection(section)) {
      ini.ReadString(section, key);
      ini.ReadInteger(section, key, 7);
      ini.ReadBool(section, key, true);
      ini.ValueExists(section, key);
    }
    ini.ReadSectionValues(section);
  }
  ini.WriteString("FUZZ", "Chave", "valor escrito");
  const rtl::IniFile reread(file);
  if (reread.ReadString("FUZZ", "Chave") != "valor escrito")
    throw std::logic_error("kelnfe fuzz: a written key does not read back");
}

// The first manual's transport with the answer's text in place of the server's.
class AnsweredTransport : public THTTPReqResp {
 public:
  explicit AnsweredTransport(std::string_view aAnswer) : FAnswer(aAnswer) {}
  std::string Execute(const std::string&) override { return std::string(FAnswer); }

 private:
  std::string_view FAnswer;
};

void Soap30Answer(std::string_view aInput) {
  for (const char* name : {"NfeStatusServicoSoap", "NfeRetRecepcaoSoap"}) {
    const TkelRegisteredService* service = FindRegisteredService(name);
    if (!service) throw std::logic_error(std::string("kelnfe fuzz: no service ") + name);
    AnsweredTransport transport(aInput);
    try {
      InvokeDocumentService(transport, *service, "https://localhost/ws", "<cabec/>", "<dados/>");
    } catch (const Exception&) {
    }
  }
}

// The second manual's client with the answer's text in place of the server's.
class AnsweredClient : public TkelSOAPClient {
 public:
  explicit AnsweredClient(std::string_view aAnswer) : FAnswer(aAnswer) {}

 protected:
  const std::string& Execute(const std::string&) override { return FAnswer; }

 private:
  std::string FAnswer;
};

void Soap40Answer(std::string_view aInput) {
  for (const bool removeBom : {false, true}) {
    AnsweredClient client(aInput);
    client.SetURL("https://localhost/ws");
    client.SetTargetNamespace("http://www.portalfiscal.inf.br/nfe/wsdl/NfeRetRecepcao2");
    client.SetResultTag("nfeRetRecepcao2Result");
    client.SetRemoveBOM(removeBom);
    try {
      client.Post("<soap12:Envelope/>");
    } catch (const Exception&) {
    }
  }
}

// The first line is a name pattern and a log name, split at the first tab; the rest is a
// log's text, searched as each search of the logs does.
void Logs(std::string_view aInput) {
  const std::size_t eol = aInput.find('\n');
  const std::string_view first = aInput.substr(0, eol);
  const std::string_view log = eol == std::string_view::npos ? std::string_view() : aInput.substr(eol + 1);
  const std::size_t tab = first.find('\t');
  const std::string_view pattern = first.substr(0, tab);
  const std::string_view name = tab == std::string_view::npos ? first : first.substr(tab + 1);
  rtl::MatchesMask(name, pattern);
  for (int filter = 0; filter < 16; ++filter)
    rtl::MatchesMask(name, LogFilterPattern(static_cast<TLogFilter>(filter)));

  // An absolute name would be read as a file: the entries search text only.
  if (log.empty() || log.front() == '/') return;
  const std::string text(log), dir = WorkFolder::Get().Path() + "Log/";
  const std::string key = "35110412345678000195550010000000011123456786";
  const auto guarded = [](auto&& aSearch) {
    try {
      aSearch();
    } catch (const Exception&) {
    }
  };
  guarded([&] { TkelNFeXMLLogs::AchaNFeAssinadaLogEnvio(key, text, dir); });
  guarded([&] { TkelNFeXMLLogs::AchaInfProtLogConsRec(key, text, dir); });
  guarded([&] { TkelNFeXMLLogs::AchaInfProtLogConsNF(key, text, dir); });
  guarded([&] {
    rtl::StringList keys;
    TkelNFeXMLLogs::ListaChavesLogRecibo(text, 100, keys, dir);
  });
  guarded([&] {
    TkelStringStream keys;
    TkelNFeXMLLogs::ListaChavesLogEnv(text, keys, dir);
  });
}

// The check of a buyer's file by a component loaded as an export loads it.
void RecipientCheck(std::string_view aInput) {
  TkelNFe component;
  component.CarregarParaOperacao(WorkFolder::Get().Config());
  rtl::StringList erros;
  component.ValidarArquivoXmlDestinatario(std::string(aInput), &erros);
}

// The authority's answers to the events and to the distribution: the retEvento of an event
// found and its buyer's file built, and the distribution's documents decompressed and saved.
void EventAnswer(std::string_view aInput) {
  const std::string answer(aInput);
  const std::string id = "ID1101103526071234567800019555001000000123100001234001";
  TkelNFeXmlEventoDestinatario::RetornoDoEvento(answer, id);
  static const std::string kPedido =
      "<envEvento versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><idLote>1</idLote>"
      "<evento versao=\"1.00\"><infEvento Id=\"" + id + "\"><chNFe>"
      "35260712345678000195550010000001231000012340</chNFe></infEvento><Signature "
      "xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></evento></envEvento>";
  try {
    TkelNFeXmlEventoDestinatario b;
    b.SetLogPedido(kPedido);
    b.SetLogRetorno(answer);
    b.SetTemplate("<procEventoNFe>%s%s</procEventoNFe>");
    b.GerarXmlEventoDestinatario();
  } catch (const Exception&) {
  }
  TkelNFe component;
  component.CarregarParaOperacao(WorkFolder::Get().Config());
  component.SetDiretorioDistribuicao(WorkFolder::Get().Path() + "dist/");
  component.SalvarDocumentosDistribuicao(answer, true);
}

// The print driver's reading of the invoices and the formatting of what the page shows.
void DanfeNote(std::string_view aInput) {
  const std::vector<danfe::NotaDanfe> notas = danfe::LerNotas(aInput);
  // The roll's lines as the thermal printer gets them, at the narrow roll's columns.
  danfe::EscPosBobina(notas, danfe::ModeloBobinaInterno(58), "|");
  for (const danfe::NotaDanfe& n : notas) {
    danfe::ChaveValida(n.Chave);
    danfe::GroupDigits(n.Chave, 4);
    danfe::FormatNumeroNF(n.nNF);
    danfe::FormatData(n.dEmi);
    danfe::FormatDataHora(n.dhRecbto);
    danfe::FormatCnpjCpf(n.EmitCNPJ.empty() ? n.EmitCPF : n.EmitCNPJ);
    danfe::FormatCnpjCpf(n.DestCNPJ.empty() ? n.DestCPF : n.DestCNPJ);
    danfe::FormatCep(n.EmitEnd.CEP);
    danfe::FormatFone(n.DestEnd.fone);
    for (const std::string* v : {&n.vBC, &n.vICMS, &n.vProd, &n.vNF, &n.vDesc, &n.vLiq}) {
      danfe::FormatValor(*v);
      long long cents = 0;
      danfe::DecimalToCents(*v, cents);
    }
    for (const danfe::ItemDanfe& i : n.Itens) {
      danfe::FormatDecimal(i.qCom, 0, 4);
      danfe::FormatDecimal(i.vUnCom, 2, 10);
      long long units = 0;
      if (danfe::DecimalToUnits(i.vProd, 2, units)) danfe::UnitsToDecimal(units, 2);
    }
    for (const danfe::Duplicata& d : n.Duplicatas) {
      danfe::FormatData(d.dVenc);
      danfe::FormatValor(d.vDup);
    }
  }
}

constexpr Entry kEntries[] = {
    {"txt_lot", TxtLot},
    {"km4_lot", Km4Lot},
    {"txt_lot400", TxtLot400},
    {"ini", Ini},
    {"soap30_answer", Soap30Answer},
    {"soap40_answer", Soap40Answer},
    {"logs", Logs},
    {"recipient_check", RecipientCheck},
    {"danfe_note", DanfeNote},
    {"event_answer", EventAnswer},
};

}  // namespace

std::span<const Entry> Entries() { return kEntries; }

const Entry* FindEntry(std::string_view aName) {
  for (const Entry& e : kEntries)
    if (aName == e.Name) return &e;
  return nullptr;
}

int RunEntry(const Entry& aEntry, const uint8_t* aData, std::size_t aSize) {
  const WorkScope scope;
  try {
    aEntry.Run(std::string_view(reinterpret_cast<const char*>(aData), aSize));
  } catch (const Exception& e) {
    // Refused with the library's own message: the sound answer to bad input. Replaying one
    // input with KELNFE_FUZZ_VERBOSE set shows the message.
    static const bool verbose = getenv("KELNFE_FUZZ_VERBOSE") != nullptr;
    if (verbose) fprintf(stderr, "%s: %s: %s\n", aEntry.Name, e.ClassName(), e.Message().c_str());
  }
  return 0;
}

}  // namespace kel::fuzz
