/*
 * Replays a command text, line by line, against the dataset container. SetTXT and SetConteudo
 * store the text, and Run reads it in one pass, passing each command or assignment on to FDataSet.
 * Converter and ConverterDataSet both go through Run and differ in whether it is given a string to
 * move the saved notes into. The container and the error list are members that Run prepares before
 * the first line, so the text, rules, dictionary and schema version must be set beforehand. Cut
 * values, values outside the field's pattern and notes without items are collected in the list;
 * other faults throw and end the run.
 */
#include "conversion/kelNFeConvTXTDataSet.h"

#include "conversion/kelConvUtils.h"
#include "foundation/kelException.h"
#include "platform/rtl/SysUtils.h"

namespace kel {

namespace {

using ds::TDataSetState;

bool Editing(TDataSetState s) { return s == TDataSetState::dsInsert || s == TDataSetState::dsEdit; }

}  // namespace

TkelNFeConvTXTDataSet::TkelNFeConvTXTDataSet() = default;
TkelNFeConvTXTDataSet::~TkelNFeConvTXTDataSet() = default;

void TkelNFeConvTXTDataSet::SetConteudo(std::string aTexto) {
  // The trimmed copy serves the test only. The text is stored with its leading blank lines, so
  // line numbers match what the caller passed in.
  if (rtl::Trim(aTexto).empty()) throw EkelNFeDataSetException("Conteúdo a ser convertido é inválido.");
  FTXT = std::move(aTexto);
}

void TkelNFeConvTXTDataSet::SetTXT(const std::string& aTXT) { SetConteudo(TextoOuArquivo(aTXT)); }

void TkelNFeConvTXTDataSet::Run(std::string* aOut) {
  // The container outlives a run, so the lot of the previous conversion is dropped before the new
  // one starts.
  FDataSet.LoteNFe().Clear();
  FDataSet.SetVersaoEsquema(FVersaoEsquema);
  FDataSet.SetXMLDicionario(FXMLDicionario);
  Regras.AplicarEm(FDataSet);
  FErros.Clear();
  // notas counts the INCLUIR commands, cancelled notes included; linhaNota keeps the line of the
  // last one, so that a fault found at SALVAR can point to where the note began.
  int notas = 0, itens = 0, linhaNota = 0;
  TkelLineReader lines(FTXT);
  std::string_view line;
  for (int i = 0; lines.Next(line); ++i) {
    // Only the first "=" splits the line, so a value may contain others: "xProd_I04=A=B" gives the
    // value "A=B". Without one the whole line is the key and rest is empty.
    const std::size_t eq = line.find('=');
    const std::string_view key = line.substr(0, eq);
    const std::string_view rest = eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
    // Every command but INCLUIR and CANCELAR works on an open note: one given outside a note
    // would fill records the next INCLUIR clears, or save the last note a second time.
    auto needNote = [&] {
      if (FDataSet.State() != TDataSetState::dsInsert)
        throw CreateFmt<EkelNFeDataSetException>(
            "O comando %s da linha %d está fora de uma NF-e: a nota começa pelo comando INCLUIR.",
            {key, i});
    };
    if (key == "INCLUIR") {
      FDataSet.Incluir();
      ++notas;
      itens = 0;
      linhaNota = i + 1;
    } else if (key == "INCLUIRITEM") {
      needNote();
      FDataSet.IncluirItem();
      ++itens;
    } else if (key == "SALVARITEM") {
      needNote();
      FDataSet.SalvarItem();
    } else if (key == "INCLUIRCOBRANCA") {
      needNote();
      FDataSet.IncluirCobranca();
    } else if (key == "SALVARCOBRANCA") {
      needNote();
      FDataSet.SalvarCobranca();
    } else if (key == "INCLUIRPARTE") {
      needNote();
      // A part of an item, a declaration or a volume added where none is open would be
      // written nowhere.
      const std::string_view fechado = LugarFechado(FDataSet, FDataSet.FindDataSet(rest));
      // An empty answer means the parent is open. The item gets its own message because it is
      // opened by INCLUIRITEM, not by INCLUIRPARTE.
      if (fechado == "H")
        throw CreateFmt<EkelNFeDataSetException>(
            "O comando %s da linha %d está fora de um item: o item começa pelo comando INCLUIRITEM.", {line, i});
      if (!fechado.empty())
        throw CreateFmt<EkelNFeDataSetException>("O comando %s da linha %d veio antes da parte %s a que pertence.",
                                                 {line, i, fechado});
      FDataSet.IncluirPart(rest);
    } else if (key == "SALVARPARTE") {
      needNote();
      FDataSet.SalvarPart(rest);
    } else if (key == "SALVAR") {
      needNote();
      // This is recorded, not thrown: the note is still saved and the lot goes on.
      if (itens == 0)
        FErros.Add("EkelNFeDataSetException",
                   Format("A NF-e %d do lote não tem item: falta o comando INCLUIRITEM, e o seu infNFe sai "
                          "sem det.",
                          {notas}),
                   linhaNota);
      FDataSet.Salvar();
      // A note the dataset cannot write stays open: the next INCLUIR would drop it.
      if (Editing(FDataSet.State())) throw EkelNFeDataSetException("NFe não foi Salva.");
      // With a null aOut the saved notes stay in the container for the caller of ConverterDataSet.
      if (aOut) FDataSet.MoverLote(*aOut);
    } else if (key == "CANCELAR") {
      FDataSet.Cancelar();
    } else if (!line.empty()) {
      try {
        TkelNFeXMLField& campo = FDataSet.Campo(eq == std::string_view::npos ? std::string_view() : key);
        campo.SetAsString(rest);
        // Refused here, the value's line is named; at the post it would not be.
        campo.ValidarConteudo();
        // The value stays in the field as given; the entry only reports it.
        if (const std::string fora = FDataSet.NFeDataSet().ForaDoPadrao(campo, campo.Text());
            !fora.empty())
          FErros.Add("EkelNFeCheckTXT",
                     Format("O campo %s %s: %s.", {campo.FieldName(), fora, campo.Text()}), i + 1);
        // Bytes are compared first because a text never has more characters than bytes, so short
        // values skip the count. With a size of 5, "ação" has 6 bytes but 4 characters and is not
        // reported.
        if (rest.size() > static_cast<std::size_t>(campo.Size()) &&
            CodePoints(rest) > static_cast<std::size_t>(campo.Size()))
          FErros.Add("EkelDataSetException",
                     Format("O conteúdo do campo %s tem %d caracteres e foi cortado em %d.",
                            {campo.FieldName(), static_cast<long>(CodePoints(rest)), campo.Size()}),
                     i + 1);
      } catch (const Exception& e) {
        throw CreateFmt<EkelNFeConvKM4>("Não foi possível converter a Linha: [%s] %s\rErro: %s",
                                        {std::to_string(i), line, e.Message()});
      }
    }
  }
  // Catches a text that ends before the SALVAR of its last note.
  if (Editing(FDataSet.State())) throw EkelNFeDataSetException("NFe não foi Salva.");
}

std::string TkelNFeConvTXTDataSet::Converter() {
  std::string out;
  Run(&out);
  FDataSet.MoverLote(out);
  return out;
}

TkelNFeDataSets& TkelNFeConvTXTDataSet::ConverterDataSet() {
  Run(nullptr);
  return FDataSet;
}

}  // namespace kel
