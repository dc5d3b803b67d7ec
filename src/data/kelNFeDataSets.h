// The NF-e dataset: the engine's group tables bound to the NF-e layout, the note cycle
// (Incluir, items, duplicates, repeated parts, Salvar) and the writing of a note's infNFe
// element, which Salvar appends to the lot list. This class writes the first schema packages'
// layout; the classes of kelDS_pl005.h and kelDS_pl006.h override the builders whose output
// changed in later packages. Not thread-safe.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/kelDataSets.h"
#include "platform/dataset/DataSet.h"
#include "platform/rtl/StringList.h"

namespace kel {

class TkelNFeCustomDataSet : public TkelXMLDataSet {
 public:
  TkelNFeCustomDataSet();
  ~TkelNFeCustomDataSet() override;

  // The group of a letter "A" .. "Z"; null until a template is loaded.
  TXmlDataSet* Letra(char aLetter) const;
  TXmlDataSet* A() const { return Letra('A'); }
  TXmlDataSet* B() const { return Letra('B'); }
  TXmlDataSet* C() const { return Letra('C'); }
  TXmlDataSet* D() const { return Letra('D'); }
  TXmlDataSet* E() const { return Letra('E'); }
  TXmlDataSet* F() const { return Letra('F'); }
  TXmlDataSet* G() const { return Letra('G'); }
  TXmlDataSet* H() const { return Letra('H'); }
  TXmlDataSet* I() const { return Letra('I'); }
  TXmlDataSet* J() const { return Letra('J'); }
  TXmlDataSet* K() const { return Letra('K'); }
  TXmlDataSet* L() const { return Letra('L'); }
  TXmlDataSet* M() const { return Letra('M'); }
  TXmlDataSet* N() const { return Letra('N'); }
  TXmlDataSet* O() const { return Letra('O'); }
  TXmlDataSet* P() const { return Letra('P'); }
  TXmlDataSet* Q() const { return Letra('Q'); }
  TXmlDataSet* R() const { return Letra('R'); }
  TXmlDataSet* S() const { return Letra('S'); }
  TXmlDataSet* T() const { return Letra('T'); }
  TXmlDataSet* U() const { return Letra('U'); }
  TXmlDataSet* V() const { return Letra('V'); }
  TXmlDataSet* W() const { return Letra('W'); }
  TXmlDataSet* X() const { return Letra('X'); }
  TXmlDataSet* Y() const { return Letra('Y'); }
  TXmlDataSet* Z() const { return Letra('Z'); }

  // The groups that get one record per note, and one per item, in the order records are added.
  const std::vector<TXmlDataSet*>& NoteParts() const { return FNoteParts; }
  const std::vector<TXmlDataSet*>& ItemParts() const { return FItemParts; }

  // One infNFe text per saved note, in save order.
  rtl::StringList& LoteNFe() { return FLoteNFe; }
  const rtl::StringList& LoteNFe() const { return FLoteNFe; }
  void SetLoteNFe(const rtl::StringList& aLote) { FLoteNFe = aLote; }

  // dsInsert while a note (an item) is open, dsBrowse otherwise.
  ds::TDataSetState State() const { return FState; }
  ds::TDataSetState StateItem() const { return FStateItem; }

  // Clears every table and opens a record in each note part.
  void Incluir() override;
  // EkelNFeDataSetException "Item não salvo" while an item is open.
  void IncluirItem();
  void SalvarItem();
  void IncluirCobranca();
  void SalvarCobranca();
  // Closes the note, writes its infNFe and adds it to LoteNFe. A note the writer refuses with
  // EkelNFeDataSetException (no identification) is left open and not added.
  void Salvar();
  void Cancelar();

  // Writes the access key into Id_A03, and cNF_B03 and cDV_B23 to match it.
  virtual void ComputeId();

  // The layout has the approximate tax of the item (imposto) and of the note (ICMSTot).
  virtual bool LeiauteComVTotTrib() const { return false; }

  // Empty when aValue of aField, as the note will carry it, meets the schema's pattern (or
  // the field has none); else the reason (see TXmlField::ForaDoPadrao).
  virtual std::string ForaDoPadrao(const TXmlField& aField, std::string_view aValue) const {
    return aField.ForaDoPadrao(aValue);
  }

 protected:
  std::unique_ptr<TXmlField> CreateXmlField(const TDefinicaoModelo& aDefinition,
                                            int aSize) override;
  void LoadTemplate() override;
  // Forgets the bound groups (letters, note and item parts).
  void Unbind();

  // The builders append their element to aOut: a note is written into one buffer.
  virtual void BuildInfNFe(std::string& aOut);
  virtual void BuildIde(std::string& aOut);
  virtual void BuildEmit(std::string& aOut);
  virtual void BuildDest(std::string& aOut);
  virtual void BuildDet(std::string& aOut);
  virtual void BuildComb(std::string& aOut);
  virtual void BuildICMS(std::string& aOut);
  virtual void BuildIPI(std::string& aOut);
  virtual void BuildPIS(std::string& aOut);
  virtual void BuildCOFINS(std::string& aOut);
  virtual void BuildProd(std::string& aOut);
  virtual void BuildTransp(std::string& aOut);
  virtual void BuildInfAdic(std::string& aOut);
  virtual void BuildNFRef(std::string& aOut);
  virtual void BuildCombICMS(std::string& aOut, TXmlDataSet& aL1);
  virtual void BuildNFe(std::string& aOut);

  // Helpers the version classes share.
  // det of every item; ISSQN after II (later layouts) or after COFINSST (first layouts).
  void DetItems(std::string& aOut, bool aISSQNAfterII);
  // The group of a letter; EkelDataSetException "Parte %s não encontrada." when not bound.
  TXmlDataSet& Group(char aLetter) const;
  // EkelNFeDataSetException when B holds no record: a note cannot be written without it.
  void CheckIde() const;
  // "<tag>" + what aBody appends + "</tag>" when aBody appends something, else nothing.
  template <class Body>
  static void Wrapped(std::string& aOut, std::string_view aTag, Body&& aBody) {
    const std::size_t start = aOut.size();
    aOut.append("<").append(aTag).append(">");
    const std::size_t content = aOut.size();
    aBody();
    if (aOut.size() == content)
      aOut.resize(start);
    else
      aOut.append("</").append(aTag).append(">");
  }
  // "<tag>" + the fields of the names + "</tag>", always.
  void Element(std::string& aOut, TXmlDataSet& aTable, std::string_view aTag,
               std::initializer_list<std::string_view> aNames) const;
  // The current record under the wrapper aTag.
  void GroupAs(std::string& aOut, TXmlDataSet& aTable, std::string_view aTag);
  // Every record of the table (of the current master record for a detail).
  void EachGroupXml(std::string& aOut, TXmlDataSet& aTable);
  // Moves every item group but H to the first record of the current item.
  void SettleItemParts();
  // The buyer's CNPJ or CPF; a CNPJ given empty (a foreign buyer) as the empty element the
  // schema asks for.
  void DestDocumento(std::string& aOut, TXmlDataSet& aE) const;
  // The approximate tax of the field aName of aTable, when the layout and the template have it.
  void VTotTrib(std::string& aOut, const TXmlDataSet& aTable, std::string_view aName) const;
  // The end of prod in every layout: veicProd, med, arma and comb of the current item.
  void ProdDetails(std::string& aOut);
  // The import declarations of the current item, each with its additions.
  void ImportDeclarations(std::string& aOut);
  // transp from its start tag through the trailers; the volumes.
  void TranspHead(std::string& aOut);
  void Volumes(std::string& aOut);
  // PIS and COFINS by CST; aExtended selects the later tables, in which the codes 49 to 98
  // are written as "Outr" too.
  void PISByCST(std::string& aOut, bool aExtended);
  void COFINSByCST(std::string& aOut, bool aExtended);
  // Id_A03 := "NFe" + aKey; cNF_B03 padded to aCNFWidth; cDV_B23 := last digit of the key.
  void WriteId(const std::string& aKey, std::size_t aCNFWidth);

  std::vector<TXmlDataSet*> FNoteParts;
  std::vector<TXmlDataSet*> FItemParts;

 private:
  void CheckDicionario() const;
  void BuildAvulsa(std::string& aOut);
  void BuildLocais(std::string& aOut);
  void BuildTotal(std::string& aOut);
  void BuildCobr(std::string& aOut);
  // obsCont or obsFisco of every record of aTable that has both the name and the text.
  void Observacoes(std::string& aOut, TXmlDataSet& aTable, std::string_view aTag, std::string_view aCampo,
                   std::string_view aTexto);

  std::array<TXmlDataSet*, 26> FLetters{};
  rtl::StringList FLoteNFe;
  std::string FNoteXml;  // the note being written; its capacity serves the next notes
  ds::TDataSetState FState = ds::TDataSetState::dsBrowse;
  ds::TDataSetState FStateItem = ds::TDataSetState::dsBrowse;
};

}  // namespace kel
