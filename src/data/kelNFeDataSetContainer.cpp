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
      for (const std::string& key : rtl::Split(f->Rec(), ','))
        FPositions.emplace(rtl::UpperCase(key), f);  // the first field of a key wins
    }
  FPositionsReady = true;
}

TkelNFeXMLField& TkelNFeDataSets::Campo(std::string_view aGroup, int aPosition) const {
  if (aGroup.empty())
    throw EkelNFeCheckParams("O Grupo deve ser informado para encontrar o campo desejado.");
  if (FDataSet->ListDataSets().empty())
    throw EkelNFeCheckParams(
        "Não existem DataSets carregados. Verifique se o XMLDicionário foi informado.");
  if (!FPositionsReady) IndexPositions();
  std::string key = rtl::UpperCase(aGroup);
  key.push_back('=');
  key += std::to_string(aPosition);
  const auto it = FPositions.find(key);
  if (it == FPositions.end())
    throw CreateFmt<EkelDataSetFieldNotFoundException>(
        "Não foi encontrado campo configurado para o Grupo %s na posição %s",
        {aGroup, std::to_string(aPosition)});
  return *it->second;
}

void TkelNFeDataSets::ApplyRules(TTipoRegraKind aKind) {
  TkelControllerRulesNFe controller;
  controller.NFeDataSet = FDataSet.get();
  controller.ExcecoesDeRegras = ExcecoesDeRegras;
  controller.VersaoEsquema = FVersaoEsquema;
  controller.Relogio = Relogio;
  controller.AplicarRegras(aKind);
}

void TkelNFeDataSets::Salvar() {
  if (ValidaRegrasNegocioHalden) ApplyRules(TTipoRegraKind::rkHalden);
  FDataSet->Salvar();
  if (ValidaRegrasNegocio) ApplyRules(TTipoRegraKind::rkSefaz);
}

}  // namespace kel
