#include "data/kelNFeDataSetContainer.h"

#include "data/kelNFeDataSetFactory.h"
#include "foundation/kelException.h"
#include "platform/rtl/SysUtils.h"

namespace kel {

TkelNFeDataSets::TkelNFeDataSets() : FDataSet(CreateNFeDataSet(TVersaoEsquema::pl_006f)) {}
TkelNFeDataSets::~TkelNFeDataSets() = default;

void TkelNFeDataSets::SetVersaoEsquema(TVersaoEsquema aVersao) {
  auto fresh = CreateNFeDataSet(aVersao);
  FPositions.clear();
  FPositionsReady = false;
  FDataSet = std::move(fresh);
  FVersaoEsquema = aVersao;
  if (!FXMLDicionario.empty()) FDataSet->SetXMLDicionario(FXMLDicionario);
}

void TkelNFeDataSets::SetXMLDicionario(const std::string& aFileName) {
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

TkelNFeXMLField& TkelNFeDataSets::Campo(std::string_view aFieldName) const {
  return static_cast<TkelNFeXMLField&>(FDataSet->Campo(aFieldName));
}

void TkelNFeDataSets::IndexPositions() const {
  FPositions.clear();
  for (const auto& t : FDataSet->ListDataSets())
    for (int i = 0; i < t->FieldCount(); ++i) {
      auto* f = dynamic_cast<TkelNFeXMLField*>(&t->XmlField(i));
      if (!f || f->Rec().empty()) continue;
      for (const std::string& key : rtl::Split(f->Rec(), ',')) {
        const std::size_t eq = key.find('=');
        int64_t position = 0;
        if (eq == std::string::npos || !rtl::TryStrToInt64(key.substr(eq + 1), position) ||
            position < 0 || position > 100000)
          continue;  // a key no "group=position" lookup can ever build
        auto& fields = FPositions[rtl::UpperCase(key.substr(0, eq))];
        if (fields.size() <= static_cast<std::size_t>(position))
          fields.resize(static_cast<std::size_t>(position) + 1, nullptr);
        if (!fields[static_cast<std::size_t>(position)]) fields[static_cast<std::size_t>(position)] = f;
      }
    }
  FPositionsReady = true;
}

const std::vector<TkelNFeXMLField*>* TkelNFeDataSets::CamposDoRegistro(std::string_view aGroupUpper) const {
  if (!FPositionsReady) IndexPositions();
  const auto it = FPositions.find(aGroupUpper);
  return it == FPositions.end() ? nullptr : &it->second;
}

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

void TkelNFeDataSets::Salvar() {
  if (ValidaRegrasNegocioHalden) ApplyRules(TTipoRegraKind::rkHalden);
  FDataSet->Salvar();
  if (ValidaRegrasNegocio) ApplyRules(TTipoRegraKind::rkSefaz);
}

}  // namespace kel
