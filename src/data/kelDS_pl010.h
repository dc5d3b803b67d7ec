// The layout of schema package pl_010 (NF-e layout 4.00 with the tax reform's IBS, CBS and IS
// groups). The note is written from the template's own paths: each field's "caminho" and
// "ordem" place it in the schema's tree and order, and a group's "repete" names the element
// whose occurrences are its records, so a new package is a new template, not new builders.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/kelNFeDataSets.h"

namespace kel {

class TkelDS_pl010 : public TkelNFeCustomDataSet {
 public:
  // Id_A, cNF_B and cDV_B from the key of dhEmi, cUF, the issuer's CNPJ, cNF, tpEmis, nNF,
  // serie and mod.
  void ComputeId() override;
  bool LeiauteComVTotTrib() const override { return true; }
  // The key's fields are the writer's: Id and cDV are computed, cNF is written with its
  // leading zeros.
  std::string ForaDoPadrao(const TXmlField& aField, std::string_view aValue) const override;

 protected:
  void LoadTemplate() override;
  void BuildNFe(std::string& aOut) override;

 private:
  struct TNode {
    std::string Tag;
    bool Attribute = false;
    const TXmlField* Field = nullptr;  // a leaf's field
    TXmlDataSet* Repeats = nullptr;    // the group whose records this element is written for
    std::vector<TNode> Children;
    int Index = -1;              // into FParents and FLive
    std::size_t Attributes = 0;  // the first children: Id, then the other attributes
  };
  // Numbers the nodes and ties each field to its node, once the tree stands.
  void IndexNodes(TNode& aNode, int aParent);
  // Marks the nodes on the way to each value the note holds: every other node writes nothing
  // and is skipped without reading a field (a note fills some 140 of the template's
  // thousands of field places).
  void MarkLive();
  void Write(std::string& aOut, const TNode& aNode);
  void WriteOnce(std::string& aOut, const TNode& aNode);
  // The consumer invoice's (model 65) rules that model 55 does not have: a final consumer, a
  // sale in person or delivered, a payment, a recipient's CNPJ or CPF (optional) with valid
  // check digits; EkelNFeCheckParams naming the field (not the writer's refusal, which the
  // dataset keeps to itself and a conversion reports without a reason).
  void CheckNFCe();
  // gIBSCBS/vIBS is the state's and the city's IBS when the note leaves it empty.
  void AppendComputedVIBS(std::string& aOut, const TXmlField& aField) const;

  TNode FRoot;  // NFe: infNFe (and infNFeSupl, which the NFC-e writes)
  const TXmlField* FVIBS = nullptr;
  int FVIBSNode = -1;
  std::vector<int> FParents;  // of each node, -1 at the root
  std::vector<int> FAlways;   // leaves whose field writes its empty tag
  // Of each table (in ListDataSets order), the node of each of its fields, -1 for none.
  std::vector<std::vector<int>> FFieldNodes;
  std::vector<uint64_t> FLive;  // a node is written when its mark is this note's FPass
  // The item's groups that hold values in this note, put on each item's record before it is
  // written (the others are never read).
  std::vector<TXmlDataSet*> FItemsRead;
  uint64_t FPass = 0;
};

}  // namespace kel
