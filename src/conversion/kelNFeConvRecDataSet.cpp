#include "conversion/kelNFeConvRecDataSet.h"

#include <unordered_map>

#include "conversion/kelConvUtils.h"
#include "data/kelNFeDataSetContainer.h"
#include "foundation/kelException.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

namespace kel {

namespace {

using ds::TDataSetState;

// What a record does to the container before its values are written. Nenhuma opens and closes
// nothing.
enum class Acao { Nenhuma, Nota, Referencia, FimReferencias, Item, FimItem, Parte };

// Parte is filled only for Acao::Parte and names the group given to IncluirPart, which can differ
// from the record: "Y07" opens "DUP".
struct Estrutura {
  Acao Tipo;
  std::string_view Parte;  // the repeated group a record opens
};

// Identifiers are one to four characters: a plain multiplicative hash is enough.
struct IdentifierHash {
  std::size_t operator()(std::string_view s) const {
    // Seeded with the length: "A" gives 1 * 131 + 65 = 196.
    std::size_t h = s.size();
    for (char c : s) h = h * 131 + static_cast<unsigned char>(c);
    return h;
  }
};

// The records that open or close something; every other identifier only carries values.
const std::unordered_map<std::string_view, Estrutura, IdentifierHash>& Estruturas() {
  // Built once. The keys are views of string literals, so they stay valid for the life of the
  // program, and lookups need no string copy.
  static const std::unordered_map<std::string_view, Estrutura, IdentifierHash> kTable = {
      {"A", {Acao::Nota, ""}},           {"B13", {Acao::Referencia, ""}},
      {"B14", {Acao::Referencia, ""}},   {"B20A", {Acao::Referencia, ""}},
      {"B20B", {Acao::Referencia, ""}},  {"B20I", {Acao::Referencia, ""}},
      {"B20J", {Acao::Referencia, ""}},  {"C", {Acao::FimReferencias, ""}},
      {"H", {Acao::Item, ""}},           {"W", {Acao::FimItem, ""}},
      {"I18", {Acao::Parte, "DI"}},      {"I25", {Acao::Parte, "ADI"}},
      {"K", {Acao::Parte, "K"}},         {"L", {Acao::Parte, "L"}},
      {"L01", {Acao::Parte, "L1"}},      {"X22", {Acao::Parte, "REBOQUE"}},
      {"X26", {Acao::Parte, "VOL"}},     {"X33", {Acao::Parte, "LACRE"}},
      {"Y07", {Acao::Parte, "DUP"}},     {"Z04", {Acao::Parte, "OBSCONT"}},
      {"Z07", {Acao::Parte, "OBSFISCO"}}, {"Z10", {Acao::Parte, "PROCREF"}},
      {"ZC01", {Acao::Parte, "CANA"}},   {"ZC04", {Acao::Parte, "FORDIA"}},
      {"ZC10", {Acao::Parte, "DEDUC"}},
  };
  return kTable;
}

// The same for the records of layout 4.00: references after the BA marker (BA13 and BA14 finish
// a producer's note), the repeating groups of the item, the downloaders, the payments.
const std::unordered_map<std::string_view, Estrutura, IdentifierHash>& Estruturas400() {
  static const std::unordered_map<std::string_view, Estrutura, IdentifierHash> kTable = {
      {"A", {Acao::Nota, ""}},            {"BA02", {Acao::Referencia, ""}},
      {"BA03", {Acao::Referencia, ""}},   {"BA10", {Acao::Referencia, ""}},
      {"BA19", {Acao::Referencia, ""}},   {"B19", {Acao::Referencia, ""}},
      {"BA20", {Acao::Referencia, ""}},   {"C", {Acao::FimReferencias, ""}},
      {"BB01", {Acao::Parte, "PAGANTEC"}}, {"BB02", {Acao::Parte, "PAGANTEC"}},
      {"GA02", {Acao::Parte, "AUTXML"}},  {"GA03", {Acao::Parte, "AUTXML"}},
      {"H", {Acao::Item, ""}},            {"W", {Acao::FimItem, ""}},
      {"I05A", {Acao::Parte, "NVE"}},     {"I05G", {Acao::Parte, "GCRED"}},
      {"I18", {Acao::Parte, "DI"}},       {"I25", {Acao::Parte, "ADI"}},
      {"I50", {Acao::Parte, "DETEXPORT"}}, {"I80", {Acao::Parte, "RASTRO"}},
      {"L", {Acao::Parte, "L"}},          {"X22", {Acao::Parte, "REBOQUE"}},
      {"X26", {Acao::Parte, "VOL"}},      {"X33", {Acao::Parte, "LACRE"}},
      {"Y07", {Acao::Parte, "DUP"}},      {"YA", {Acao::Parte, "DETPAG"}},
      {"Z04", {Acao::Parte, "OBSCONT"}},  {"Z07", {Acao::Parte, "OBSFISCO"}},
      {"Z10", {Acao::Parte, "PROCREF"}},  {"ZC04", {Acao::Parte, "FORDIA"}},
      {"ZC10", {Acao::Parte, "DEDUC"}},
  };
  return kTable;
}

// "...T10:15:00-03:00": a date-time that ends with its offset from UTC.
bool ComOffset(std::string_view v) {
  return v.size() >= 6 && (v[v.size() - 6] == '+' || v[v.size() - 6] == '-') && v[v.size() - 3] == ':';
}

bool Inserting(const TXmlDataSet& t) { return t.State() == TDataSetState::dsInsert; }

// The record that opens a repeated group (the first in the table), or the group's name.
std::string_view Abertura(std::string_view aParte) {
  for (const auto& [id, e] : Estruturas())
    if (e.Tipo == Acao::Parte && e.Parte == aParte) return id;
  return aParte;
}

// Clears the container pointer however the conversion ends.
struct DatasetScope {
  // A reference to the pointer itself, so the destructor resets the member and not a copy, also
  // when an exception leaves Converter.
  TkelNFeDataSets*& Ref;
  ~DatasetScope() { Ref = nullptr; }
};

}  // namespace

TkelNFeRecToDs::TkelNFeRecToDs() {
  // The callback holds this, which is one reason the reader must not be copied: a copied callback
  // would still drive the first object.
  FRecParser.OnGroupSelected = [this](std::string_view g, const std::vector<TRecElements>& e, int last) {
    OnRecord(g, e, last);
  };
  FIgnoreTags.Add("NOTA FISCAL");
  FIgnoreTags.Add("NOTAFISCAL");
}

TkelNFeRecToDs::~TkelNFeRecToDs() = default;

void TkelNFeRecToDs::Erro(std::string_view aClass, const std::string& aMessage, int aLinha) {
  FErros.Add(aClass, aMessage, aLinha < 0 ? FRecParser.Linha() : aLinha);
}

void TkelNFeRecToDs::SalvarNota() {
  // The schema wants one det at least: a note without items is written, but not silently.
  if (FItensNota == 0)
    Erro("EkelNFeCheckTXT",
         Format("A NF-e %d do lote não tem item: falta o registro H, e o seu infNFe sai sem det.", {FNotas}),
         FLinhaNota);
  FDataset->Salvar();
  // The dataset keeps a note it cannot write open and out of the lot; opening the next one
  // would drop it without a word.
  if (FDataset->State() == TDataSetState::dsInsert)
    throw CreateFmt<EkelNFeDataSetException>(
        "NFe não foi Salva: a nota iniciada na linha %d não pôde ser gerada. Verifique o registro B "
        "(identificação da NF-e).",
        {FLinhaNota});
  if (FOut) FDataset->MoverLote(*FOut);
}

bool TkelNFeRecToDs::Posicionar(std::string_view aGroup, const TXmlDataSet& aTable) {
  const std::string_view fechado = LugarFechado(*FDataset, aTable);
  if (fechado.empty()) return true;
  if (fechado == "H")
    Erro("EkelNFeCheckTXT", Format("O registro %s está fora de um item (cada item começa pelo registro H): "
                                   "os seus valores não entraram na NF-e.",
                                   {aGroup}));
  else
    Erro("EkelNFeCheckTXT", Format("O registro %s veio antes do registro %s a que pertence: os seus valores "
                                   "não entraram na NF-e.",
                                   {aGroup, Abertura(fechado)}));
  return false;
}

bool TkelNFeRecToDs::Structure(std::string_view aGroup, const std::vector<TkelNFeXMLField*>* aFields) {
  const auto& table =
      FDataset->VersaoEsquema() == TVersaoEsquema::pl_010 ? Estruturas400() : Estruturas();
  const auto it = table.find(aGroup);
  const Acao tipo = it == table.end() ? Acao::Nenhuma : it->second.Tipo;
  if (tipo != Acao::Nota && FDataset->State() != TDataSetState::dsInsert)
    throw CreateFmt<EkelNFeDataSetException>(
        "O registro %s da linha %d está fora de uma NF-e: cada nota começa pelo registro A.",
        {aGroup, FRecParser.Linha()});
  switch (tipo) {
    case Acao::Nenhuma:
      // A record of values only: the group of its fields must have its place open.
      if (aFields)
        for (const TkelNFeXMLField* f : *aFields)
          if (f) return Posicionar(aGroup, static_cast<const TXmlDataSet&>(*f->Owner()));
      break;
    case Acao::Nota:
      if (FDataset->State() == TDataSetState::dsInsert) SalvarNota();
      FDataset->Incluir();
      ++FNotas;
      FItensNota = 0;
      FLinhaNota = FRecParser.Linha();
      break;
    case Acao::Referencia:
      if (Inserting(FDataset->FindDataSet("NREF"))) FDataset->SalvarPart("NREF");
      FDataset->IncluirPart("NREF");
      break;
    case Acao::FimReferencias:
      if (Inserting(FDataset->FindDataSet("NREF"))) FDataset->SalvarPart("NREF");
      break;
    case Acao::Item:
      if (Inserting(FDataset->FindDataSet("H"))) FDataset->SalvarItem();
      FDataset->IncluirItem();
      ++FItensNota;
      break;
    case Acao::FimItem:
      FDataset->SalvarItem();
      break;
    case Acao::Parte:
      if (!Posicionar(aGroup, FDataset->FindDataSet(it->second.Parte))) return false;
      FDataset->IncluirPart(it->second.Parte);
      break;
  }
  return true;
}

void TkelNFeRecToDs::OnRecord(std::string_view aGroup, const std::vector<TRecElements>& aElements,
                              int aLast) {
  if (!FDataset) throw Exception("Não foi definido um dataset para executar a conversão.");
  // The lot's header ("NOTAFISCAL|n|"); the identifier is in upper case.
  if (aGroup.starts_with('N') && FIgnoreTags.IndexOf(aGroup) >= 0) {
    int64_t n = 0;
    if (aLast >= 1 && rtl::TryStrToInt64(rtl::Trim(aElements[1].Value), n)) {
      FAnunciadas = static_cast<long>(n);
      FLinhaCabecalho = FRecParser.Linha();
    }
    return;
  }
  bool anyValue = false;
  for (int i = 1; i <= aLast && !anyValue; ++i) anyValue = !aElements[static_cast<std::size_t>(i)].Value.empty();
  if (aGroup.empty()) {
    // A line of "|" only carries nothing; values without an identifier have no field.
    if (anyValue) Erro("EkelNFeCheckParams", "O Grupo deve ser informado para encontrar o campo desejado.");
    return;
  }
  // The placeholder at position 0 is no value of the record: it is not written.
  const std::vector<TkelNFeXMLField*>* fields = FDataset->CamposDoRegistro(aGroup);
  if (!Structure(aGroup, fields)) return;
  if (FRecParser.NaoLidos() > 0)
    Erro("EkelNFeCheckTXT", Format("O registro %s tem %d valores depois da posição %d, que não foram lidos.",
                                   {aGroup, FRecParser.NaoLidos(), TkelRecParser::kMaxPosicao}));

  const bool v400 = FDataset->VersaoEsquema() == TVersaoEsquema::pl_010;
  // UB109 (the presumed credit of the free-trade zone without competApur, an older form of
  // UB131) has no published fields, and the group it would fill now requires competApur: its
  // values are one entry that names the record to use.
  if (v400 && rtl::SameText(aGroup, "UB109")) {
    std::string values;
    for (int i = 1; i <= aLast; ++i)
      values.append(aElements[static_cast<std::size_t>(i)].Value).append("|");
    if (anyValue)
      Erro("EkelNFeCheckTXT", Format("O registro UB109 não tem campos publicados no leiaute TXT "
                                     "4.00 e os seus valores (%s) não "
                                     "entraram na NF-e: o grupo gCredPresIBSZFM vem do registro "
                                     "UB131|competApur|tpCredPresIBSZFM|vCredPresIBSZFM|.",
                                     {values}));
    return;
  }
  for (int i = 1; i <= aLast; ++i) {
    const TRecElements& e = aElements[static_cast<std::size_t>(i)];
    TkelNFeXMLField* f = fields && static_cast<std::size_t>(e.Index) < fields->size()
                             ? (*fields)[static_cast<std::size_t>(e.Index)]
                             : nullptr;
    if (!f) {
      if (!e.Value.empty())
        Erro("EkelDataSetFieldNotFoundException",
             Format("Não foi encontrado campo configurado para o Grupo %s na posição %d", {aGroup, e.Index}));
      continue;
    }
    try {
      f->SetAsString(e.Value);
      if (e.Value.size() > static_cast<std::size_t>(f->Size()) &&
          CodePoints(e.Value) > static_cast<std::size_t>(f->Size()))
        Erro("EkelDataSetException",
             Format("O conteúdo do campo %s (grupo %s, posição %d) tem %d caracteres e foi cortado em %d.",
                    {f->FieldName(), aGroup, e.Index, static_cast<long>(CodePoints(e.Value)), f->Size()}));
      // A value outside the field's list still fails the note when its group is posted,
      // which does not know the line: its entry does.
      f->ValidarConteudo();
      // The 4.00 date-times carry their offset from UTC; one without it makes a note the
      // schema refuses.
      if (v400 && f->Tag().starts_with("dh") && !e.Value.empty() && !ComOffset(e.Value))
        Erro("EkelNFeCheckTXT",
             Format("O campo %s (grupo %s, posição %d) não traz a diferença para o UTC "
                    "(AAAA-MM-DDThh:mm:ss-03:00): %s.",
                    {f->FieldName(), aGroup, e.Index, e.Value}));
      // A value the schema's pattern refuses would make a note the authority rejects.
      else if (const std::string fora = FDataset->NFeDataSet().ForaDoPadrao(*f, f->Text());
               !fora.empty())
        Erro("EkelNFeCheckTXT", Format("O campo %s (grupo %s, posição %d) %s: %s.",
                                       {f->FieldName(), aGroup, e.Index, fora, f->Text()}));
    } catch (const Exception& ex) {
      // An empty value that cannot be set loses nothing.
      if (!e.Value.empty()) Erro(ex.ClassName(), ex.Message());
    }
  }
  // The layout of the note against the layout the schema version writes: the records of one
  // read by the positions of the other would put every value in a wrong place.
  if (aGroup == "A" && aLast >= 1) {
    const std::string versao = rtl::Trim(aElements[1].Value);
    if (v400 ? !versao.empty() && versao != "4.00" : versao == "4.00")
      throw CreateFmt<EkelNFeVersaoManualException>(
          "A NF-e da linha %d é do leiaute %s e a versão de esquema %s escreve o leiaute %s: utilize %s.",
          {FRecParser.Linha(), versao, VersaoEsquemaToStr(FDataset->VersaoEsquema()), v400 ? "4.00" : "2.00",
           v400 ? "pl_006j (manual 4.0)" : "pl_010 (manual 7.0)"});
  }
}

void TkelNFeRecToDs::Converter(TkelNFeDataSets& aDataSet) {
  FDataset = &aDataSet;
  DatasetScope scope{FDataset};
  FErros.Clear();
  FNotas = 0;
  FItensNota = 0;
  FAnunciadas = -1;
  if (!FSoTexto && NomeDeArquivo(FTXT))
    FRecParser.SetREC(FTXT);
  else
    FRecParser.SetView(FTXT);  // a lot of many notes is not copied
  FRecParser.Execute();
  if (FNotas == 0) throw EkelNFeDataSetException("Conteúdo a ser convertido é inválido.");
  if (aDataSet.State() == TDataSetState::dsInsert) SalvarNota();
  if (FAnunciadas >= 0 && FAnunciadas != FNotas)
    Erro("EkelNFeCheckTXT", Format("O cabeçalho anuncia %d notas e o texto traz %d.", {FAnunciadas, FNotas}),
         FLinhaCabecalho);
}

std::string TkelNFeRecToDs::ConverterXML() {
  TkelNFeDataSets container;
  container.SetVersaoEsquema(FVersaoEsquema);
  container.SetXMLDicionario(FXMLDicionario);
  Regras.AplicarEm(container);
  std::string out;
  // An infNFe takes up to four times the bytes of its records: one allocation instead of
  // copies that double (pages not written are not resident).
  if (FSoTexto || !NomeDeArquivo(FTXT)) out.reserve(FTXT.size() * 4 + 4096);
  FOut = &out;
  // Resets FOut on every exit, since it points to a local string and a later Converter would write
  // through it.
  struct OutScope {
    std::string*& Ref;
    ~OutScope() { Ref = nullptr; }
  } outScope{FOut};
  Converter(container);
  container.MoverLote(out);
  return out;
}

}  // namespace kel
