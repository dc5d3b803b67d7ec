// The NF-e dataset container through which the converters fill invoices: it owns the dataset
// object of the selected schema version, forwards the note cycle to it, finds fields by name
// and by position of the tax authority's TXT layout, and runs the business rules it was
// handed around Salvar when its switches are set (the converters set both from the
// configuration). Not thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/kelNFeDataSets.h"
#include "data/kelNFeXMLField.h"
#include "data/kelNFeRegras.h"
#include "foundation/kelNFeType.h"

namespace kel {

class TkelNFeDataSets {
 public:
  // Starts with a dataset object of pl_006f, though VersaoEsquema reads pl_005a until written.
  TkelNFeDataSets();
  ~TkelNFeDataSets();
  TkelNFeDataSets(const TkelNFeDataSets&) = delete;
  TkelNFeDataSets& operator=(const TkelNFeDataSets&) = delete;

  TVersaoEsquema VersaoEsquema() const { return FVersaoEsquema; }
  // A fresh dataset object of the version's class, loaded with the template when one is set.
  void SetVersaoEsquema(TVersaoEsquema aVersao);
  const std::string& XMLDicionario() const { return FXMLDicionario; }
  // A fresh dataset object of the current version, loaded with the template.
  void SetXMLDicionario(const std::string& aFileName);

  TkelNFeCustomDataSet& NFeDataSet() const { return *FDataSet; }
  rtl::StringList& LoteNFe() { return FDataSet->LoteNFe(); }
  void SetLoteNFe(const rtl::StringList& aLote) { FDataSet->SetLoteNFe(aLote); }
  // Appends every note of the lot, each followed by CR LF, to aOut and empties the lot.
  void MoverLote(std::string& aOut);
  ds::TDataSetState State() const { return FDataSet->State(); }
  ds::TDataSetState StateItem() const { return FDataSet->StateItem(); }
  const std::vector<std::unique_ptr<TXmlDataSet>>& ListDataSets() const { return FDataSet->ListDataSets(); }

  bool ValidaRegrasNegocio = false;         // the tax authority's rules after saving a note
  bool ValidaRegrasNegocioHalden = false;   // the maker's rules before saving a note
  std::string ExcecoesDeRegras;             // rule codes to skip
  TkelRelogio Relogio;                      // the rules' clock; the system's when empty
  // The rules run around Salvar; none until one is handed, and then a switch that is set
  // makes Salvar raise.
  void SetRegras(std::unique_ptr<TkelNFeRegras> aRegras) { FRegras = std::move(aRegras); }
  bool TemRegras() const { return FRegras != nullptr; }

  // The group of a letter; null while no template is set.
  TXmlDataSet* Letra(char aLetter) const;

  TXmlDataSet& FindDataSet(std::string_view aName) const { return FDataSet->FindDataSet(aName); }
  TkelNFeXMLField& Campo(std::string_view aFieldName) const;
  // The first field (tables and fields in order) whose "rec" lists group=position, letters
  // compared without regard to case.
  TkelNFeXMLField& Campo(std::string_view aGroup, int aPosition) const;
  // The same lookup for every position of one record at once: the fields of the upper-cased
  // group indexed by position (null where none is configured); null for a group without any.
  const std::vector<TkelNFeXMLField*>* CamposDoRegistro(std::string_view aGroupUpper) const;

  void Incluir() { FDataSet->Incluir(); }
  void IncluirItem() { FDataSet->IncluirItem(); }
  void SalvarItem() { FDataSet->SalvarItem(); }
  void IncluirCobranca() { FDataSet->IncluirCobranca(); }
  void SalvarCobranca() { FDataSet->SalvarCobranca(); }
  void IncluirPart(std::string_view aGroup) { FDataSet->IncluirPart(aGroup); }
  void SalvarPart(std::string_view aGroup) { FDataSet->SalvarPart(aGroup); }
  void Cancelar() { FDataSet->Cancelar(); }
  // The maker's rules (when switched on), the note's save, the authority's rules (when
  // switched on). A failing authority rule leaves the note in the lot.
  void Salvar();

 public:
  // The template's fields by TXT record and position, read once per template.
  struct TPosicoesRec;

 private:
  void ApplyRules(TTipoRegraKind aKind);

  TVersaoEsquema FVersaoEsquema = TVersaoEsquema::pl_005a;
  std::string FXMLDicionario;
  std::unique_ptr<TkelNFeCustomDataSet> FDataSet;
  std::unique_ptr<TkelNFeRegras> FRegras;
  // Upper-cased group of the TXT layout -> fields by position, of the groups looked up since
  // the last load (the template's positions resolved to this dataset's fields).
  mutable std::unordered_map<std::string, std::vector<TkelNFeXMLField*>, ds::NameHash, std::equal_to<>>
      FPositions;
  mutable const TPosicoesRec* FPosicoes = nullptr;  // the template's, once looked up
};

}  // namespace kel
