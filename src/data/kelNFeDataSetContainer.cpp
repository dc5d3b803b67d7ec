/*
 * Wraps one dataset object and replaces it whenever the schema version or the template changes.
 * Saving passes through the optional business rules on either side of the dataset's own save.
 * Lookups by record and position go through two levels: a table of indexes derived from the
 * template, and a per-dataset cache of field pointers resolved from it. Both levels depend on the
 * object they were read from, so a replacement has to reset them.
 */
#include "data/kelNFeDataSetContainer.h"

#include "data/kelNFeDataSetFactory.h"
#include "foundation/kelException.h"
#include "platform/rtl/SysUtils.h"

namespace kel {

// The pl_006f object lasts only until a version or a template is set: SetXMLDicionario rebuilds
// from FVersaoEsquema, which starts as pl_005a.
TkelNFeDataSets::TkelNFeDataSets() : FDataSet(CreateNFeDataSet(TVersaoEsquema::pl_006f)) {}
TkelNFeDataSets::~TkelNFeDataSets() = default;

void TkelNFeDataSets::SetVersaoEsquema(TVersaoEsquema aVersao) {
  // Built before anything is touched, so a version the factory refuses leaves the container as it
  // was.
  auto fresh = CreateNFeDataSet(aVersao);
  // The cached pointers lead into the tables of the object about to be destroyed, and FPosicoes
  // into its template, so both go before the replacement.
  FPositions.clear();
  FPosicoes = nullptr;
  FDataSet = std::move(fresh);
  FVersaoEsquema = aVersao;
  if (!FXMLDicionario.empty()) FDataSet->SetXMLDicionario(FXMLDicionario);
}

void TkelNFeDataSets::SetXMLDicionario(const std::string& aFileName) {
  // With the name empty, SetVersaoEsquema builds the new object without loading the previous
  // template into it.
  FXMLDicionario = std::string();
  SetVersaoEsquema(FVersaoEsquema);
  FXMLDicionario = aFileName;
  FDataSet->SetXMLDicionario(aFileName);
}

void TkelNFeDataSets::MoverLote(std::string& aOut) {
  rtl::StringList& lote = FDataSet->LoteNFe();
  for (int i = 0; i < lote.Count(); ++i) aOut.append(lote[i]).append("\r\n");
  lote.Clear();
}

TXmlDataSet* TkelNFeDataSets::Letra(char aLetter) const {
  return FXMLDicionario.empty() ? nullptr : FDataSet->Letra(aLetter);
}

// The cast holds because the dataset's CreateXmlField makes every field a TkelNFeXMLField.
TkelNFeXMLField& TkelNFeDataSets::Campo(std::string_view aFieldName) const {
  return static_cast<TkelNFeXMLField&>(FDataSet->Campo(aFieldName));
}

// The template's fields by TXT record and position: upper-cased group -> (table, field) by
// position, (npos, npos) where none is configured. Derived once per template from each
// definition's "rec" (comma-separated "group=position" keys; the first field of a key wins).
struct TkelNFeDataSets::TPosicoesRec {
  static constexpr std::size_t kNenhum = static_cast<std::size_t>(-1);
  std::unordered_map<std::string, std::vector<std::pair<std::size_t, std::size_t>>, ds::NameHash,
                     std::equal_to<>>
      Grupos;
};

namespace {

// Walks tables and fields in template order. A field with rec "E=3" grows the list of group E to
// four entries and puts its indexes at entry 3, leaving entries 0 to 2 as kNenhum unless other
// keys fill them.
TkelNFeDataSets::TPosicoesRec LerPosicoes(const TModeloDataSets& aModelo) {
  using TPosicoesRec = TkelNFeDataSets::TPosicoesRec;
  TPosicoesRec posicoes;
  for (std::size_t g = 0; g < aModelo.Grupos.size(); ++g)
    for (std::size_t i = 0; i < aModelo.Grupos[g].Campos.size(); ++i) {
      const std::string* rec = aModelo.Grupos[g].Campos[i].Valor("rec");
      if (!rec || rec->empty()) continue;
      for (const std::string& key : rtl::Split(*rec, ',')) {
        const std::size_t eq = key.find('=');
        int64_t position = 0;
        if (eq == std::string::npos || !rtl::TryStrToInt64(key.substr(eq + 1), position) ||
            position < 0 || position > 100000)
          continue;  // a key no "group=position" lookup can ever build
        auto& fields = posicoes.Grupos[rtl::UpperCase(key.substr(0, eq))];
        const auto at = static_cast<std::size_t>(position);
        if (fields.size() <= at)
          fields.resize(at + 1, {TPosicoesRec::kNenhum, TPosicoesRec::kNenhum});
        if (fields[at].first == TPosicoesRec::kNenhum) fields[at] = {g, i};
      }
    }
  return posicoes;
}

}  // namespace

// Answers from the cache first, otherwise resolves the whole record at once and caches it. The
// returned pointer stays good while other groups are added, since the map does not move its
// elements, but not past a change of version or template.
const std::vector<TkelNFeXMLField*>* TkelNFeDataSets::CamposDoRegistro(std::string_view aGroupUpper) const {
  if (const auto it = FPositions.find(aGroupUpper); it != FPositions.end())
    return it->second.empty() ? nullptr : &it->second;
  const TModeloDataSets* modelo = FDataSet->Modelo();
  // Nothing is cached here, so a lookup made before a template is loaded does not hide the groups
  // of a later one.
  if (!modelo) return nullptr;
  // The positions are the template's; each dataset resolves those of the records it meets
  // (an empty list: a group without any).
  if (!FPosicoes) FPosicoes = &modelo->Derivado<TPosicoesRec>(LerPosicoes);
  const auto shared = FPosicoes->Grupos.find(aGroupUpper);
  if (shared == FPosicoes->Grupos.end()) {
    FPositions.emplace(std::string(aGroupUpper), std::vector<TkelNFeXMLField*>());
    return nullptr;
  }
  const auto& tables = FDataSet->ListDataSets();
  std::vector<TkelNFeXMLField*> fields(shared->second.size(), nullptr);
  for (std::size_t p = 0; p < fields.size(); ++p) {
    const auto [g, i] = shared->second[p];
    // kNenhum is the largest size_t, so an unconfigured position fails the first test and its
    // entry stays null.
    if (g < tables.size() && i < static_cast<std::size_t>(tables[g]->FieldCount()))
      fields[p] = dynamic_cast<TkelNFeXMLField*>(&tables[g]->XmlField(static_cast<int>(i)));
  }
  return &FPositions.emplace(std::string(aGroupUpper), std::move(fields)).first->second;
}

// Missing group, nothing loaded and no such field are told apart by exception type or message. A
// null entry inside a known record counts as not found, just like a position past its end.
TkelNFeXMLField& TkelNFeDataSets::Campo(std::string_view aGroup, int aPosition) const {
  if (aGroup.empty())
    throw EkelNFeCheckParams("O Grupo deve ser informado para encontrar o campo desejado.");
  if (FDataSet->ListDataSets().empty())
    throw EkelNFeCheckParams(
        "Não existem DataSets carregados. Verifique se o XMLDicionário foi informado.");
  const auto* fields = CamposDoRegistro(rtl::UpperCase(aGroup));
  TkelNFeXMLField* f = fields && aPosition >= 0 && static_cast<std::size_t>(aPosition) < fields->size()
                           ? (*fields)[static_cast<std::size_t>(aPosition)]
                           : nullptr;
  if (!f)
    throw CreateFmt<EkelDataSetFieldNotFoundException>(
        "Não foi encontrado campo configurado para o Grupo %s na posição %s",
        {aGroup, std::to_string(aPosition)});
  return *f;
}

void TkelNFeDataSets::ApplyRules(TTipoRegraKind aKind) {
  // A switch set with no rules to run must not let the note through as if it had passed.
  if (!FRegras) throw EkelNFeRuleException("Regras de negócio não configuradas para o container da NFe.");
  FRegras->Aplicar(aKind, *FDataSet, FVersaoEsquema, ExcecoesDeRegras, Relogio);
}

// An exception from the first rules stops the note before it is saved. The second rules run once
// the dataset's Salvar has returned, so their exception does not undo the save.
void TkelNFeDataSets::Salvar() {
  if (ValidaRegrasNegocioHalden) ApplyRules(TTipoRegraKind::rkHalden);
  FDataSet->Salvar();
  if (ValidaRegrasNegocio) ApplyRules(TTipoRegraKind::rkSefaz);
}

}  // namespace kel
