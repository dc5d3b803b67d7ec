// The XML dataset engine: one in-memory table per group of a layout, read from a dataset
// template file, turned into XML markup field by field, group by group, or through the macro
// language ("@c(xNome_C03)", "@d(*)"). Knows nothing of the NF-e. Not thread-safe.
#pragma once

#include <array>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/dataset/DataSet.h"
#include "platform/rtl/StringList.h"

namespace kel::xml {
class XmlNode;
class XsdPattern;
}

namespace kel {

// What a template says of a field beyond its name and flags: its markup, enumeration, hint,
// label and pattern. Those of a template's fields are made once when the template is read
// and are read-only from then on, shared by the fields of every dataset (on any thread) that
// loads the same template; a field given an attribute of its own takes a copy first.
struct TAtributosCampo {
  // "elemento" writes an element; anything else an attribute.
  std::string TpNode;
  bool Element = false;  // TpNode is "elemento": asked for every value written
  // What a value is written between: "<tag>" and "</tag>", or tag="  and ".
  std::string Opening, Closing;
  rtl::StringList Enum;
  // The same values, looked up without regard to letter case as the list compares them.
  std::unordered_set<std::string, ds::NameHash, ds::NameEqual> EnumValues;
  std::string TagXml;
  std::string Dica;
  std::string Display;  // empty: the field's name is its label
  std::shared_ptr<const xml::XsdPattern> Padrao;

  // The markup of aTag as TpNode writes it.
  void SetMarkup(std::string_view aTag);
  // Appends the comma-separated values; earlier entries stay.
  void AddEnum(std::string_view aList);
};

// A string field with its XML attributes.
class TXmlField : public ds::Field {
 public:
  // A field of its own: attributes are set one by one.
  TXmlField(std::string aFieldName, int aSize);
  // A field of a template: it reads aAtributos, made for its name, which must outlive it.
  TXmlField(std::string aFieldName, int aSize, const TAtributosCampo& aAtributos);
  ~TXmlField() override;

  // The tag written: the field name up to its first "_".
  std::string_view Tag() const { return FTag; }

  const std::string& Dica() const { return FAtributos->Dica; }
  void SetDica(std::string v) { Proprios().Dica = std::move(v); }
  bool GeraTagVazia() const { return FGeraTagVazia; }
  void SetGeraTagVazia(bool v) { FGeraTagVazia = v; }
  const std::string& TagXml() const { return FAtributos->TagXml; }
  void SetTagXml(std::string v) { Proprios().TagXml = std::move(v); }
  // "elemento" writes an element; anything else an attribute.
  const std::string& TpNode() const { return FAtributos->TpNode; }
  void SetTpNode(std::string v);
  bool IsElement() const { return FAtributos->Element; }
  // What a value is written between: "<tag>" and "</tag>", or tag="  and ".
  std::string_view Opening() const { return FAtributos->Opening; }
  std::string_view Closing() const { return FAtributos->Closing; }
  // The label set on the field, else the template's, else the field's name.
  const std::string& DisplayLabel() const override;

  // One allowed value per line.
  std::string GetEnumText() const;
  // Appends the comma-separated values; earlier entries stay.
  void SetEnum(std::string_view aList) { Proprios().AddEnum(aList); }
  const rtl::StringList& EnumList() const { return FAtributos->Enum; }
  // A non-empty value outside a non-empty enumeration raises EkelDataSetException.
  virtual void ValidarConteudo() const;
  // The schema's pattern of the value ("padrao"), null when the template gives none.
  const xml::XsdPattern* Padrao() const { return FAtributos->Padrao.get(); }
  void SetPadrao(std::shared_ptr<const xml::XsdPattern> aPadrao) {
    Proprios().Padrao = std::move(aPadrao);
  }
  // Empty when aValue, as a note would carry it (letters without accents; "NULL" is left
  // out), is empty or matches the pattern; else "não segue o padrão do esquema (...)", for an
  // entry of the error list that names the field, the value and where it came from.
  std::string ForaDoPadrao(std::string_view aValue) const;

 private:
  // The field's own attributes, copied from the shared ones on the first change.
  TAtributosCampo& Proprios();

  std::string_view FTag;  // a view of the field's own name, which never changes
  const TAtributosCampo* FAtributos;
  std::unique_ptr<TAtributosCampo> FProprios;
  bool FGeraTagVazia = false;
};

// One group's table.
class TXmlDataSet : public ds::DataSet {
 public:
  explicit TXmlDataSet(std::string aName) : ds::DataSet(std::move(aName)), FDataSource(this) {}

  // Wrapper element of GroupXml; empty: no wrapper.
  const std::string& TagXML() const { return FTagXML; }
  void SetTagXML(std::string v) { FTagXML = std::move(v); }
  const std::string& XMLMasterSource() const { return FXMLMasterSource; }
  const std::string& XMLMasterField() const { return FXMLMasterField; }
  const std::string& XMLKeyField() const { return FXMLKeyField; }
  void SetLink(std::string aMasterSource, std::string aMasterField, std::string aKeyField);
  ds::DataSource* Source() { return &FDataSource; }
  // Resolved once per template: the handle field, the key field and the master's field.
  ds::Field* FHandleField = nullptr;
  ds::Field* FKeyField = nullptr;
  const ds::Field* FMasterKey = nullptr;
  int* FHandleCounter = nullptr;
  // The fields a post checks (required, or with an enumeration), settled with the template.
  std::vector<const TXmlField*> FChecked;
  TXmlField& XmlField(int i) const { return static_cast<TXmlField&>(Fields(i)); }

 private:
  std::string FTagXML;
  std::string FXMLMasterSource, FXMLMasterField, FXMLKeyField;
  ds::DataSource FDataSource;
};

// An element of a dataset template as its file gives it: a field's definition or a group's
// link, by its attributes.
struct TDefinicaoModelo {
  std::vector<std::pair<std::string, std::string>> Atributos;
  // "padrao" compiled when the template is read (fields of one pattern share it); null
  // without one, or for a pattern the schema language refuses, which checks nothing.
  std::shared_ptr<const xml::XsdPattern> Padrao;
  // A field's definition as read once with the template: "nome" (carried over from the field
  // before when omitted), its flags, and the attributes its fields share.
  std::string Nome;
  bool Requerido = false, TagVazia = false, Visivel = false;
  TAtributosCampo Campo;
  bool HasAttribute(std::string_view aName) const;
  // "" when absent.
  std::string Attribute(std::string_view aName) const;
  // The value as the template holds it, null when absent.
  const std::string* Valor(std::string_view aName) const;
  int AttributeCount() const { return static_cast<int>(Atributos.size()); }
};

// A dataset template read from its file: each group with its name, its number of child
// elements, its fields' definitions and its link. Shared read-only by the datasets of every
// thread that load the same file.
struct TModeloDataSets {
  struct TGrupo {
    std::string Nome;
    TDefinicaoModelo Atributos;  // of the group's own element
    int Filhos = 0;
    std::vector<TDefinicaoModelo> Campos;
    TDefinicaoModelo Ligacao;
  };
  std::vector<TGrupo> Grupos;
  // Field name -> group and place of its first definition (groups and fields in order): the
  // table and field a dataset loaded from the template finds by that name.
  ds::NameMap<std::pair<std::size_t, std::size_t>> Campos;

  // What a reader of the tables derives from the template for all of its datasets (the TXT
  // reader's fields by record and position): aMake(*this) by the first that asks, under the
  // template's own lock, and read-only from then on.
  template <class T, class Make>
  const T& Derivado(Make&& aMake) const {
    std::lock_guard lock(FDerivadosMutex);
    for (const auto& [type, value] : FDerivados)
      if (type == std::type_index(typeid(T))) return *static_cast<const T*>(value.get());
    auto made = std::make_shared<const T>(aMake(*this));
    const T& result = *made;
    FDerivados.emplace_back(std::type_index(typeid(T)), std::move(made));
    return result;
  }

 private:
  mutable std::mutex FDerivadosMutex;
  mutable std::vector<std::pair<std::type_index, std::shared_ptr<const void>>> FDerivados;
};

class TkelXMLDataSet {
 public:
  TkelXMLDataSet();
  virtual ~TkelXMLDataSet();
  TkelXMLDataSet(const TkelXMLDataSet&) = delete;
  TkelXMLDataSet& operator=(const TkelXMLDataSet&) = delete;

  const std::string& XMLDicionario() const { return FXMLDicionario; }
  // The template as read for the tables loaded now; null before a load.
  const TModeloDataSets* Modelo() const { return FModelo.get(); }
  // A non-empty name frees every table and loads the template (handle counters stay).
  void SetXMLDicionario(const std::string& aFileName);
  const std::vector<std::unique_ptr<TXmlDataSet>>& ListDataSets() const { return FListDataSets; }
  bool ActiveMasterSource() const { return FActiveMaster; }
  virtual void SetActiveMasterSource(bool aActive);

  // Upper-cased exact name; EkelDataSetException "Parte %s não encontrada." when absent.
  TXmlDataSet& FindDataSet(std::string_view aName) const;
  // First table owning the field; EkelDataSetFieldNotFoundException "Campo %s não encontrado".
  TXmlField& Campo(std::string_view aFieldName) const;

  virtual void Incluir();
  void IncluirPart(std::string_view aGroup);
  void SalvarPart(std::string_view aGroup);
  virtual void ClearDataSets();

  // Each writer has a form that appends to aOut: a note is written into one buffer.
  std::string ExpandTemplate(std::string_view aTemplate);
  void AppendTemplate(std::string& aOut, std::string_view aTemplate);
  std::string GroupXml(TXmlDataSet& aTable);
  void AppendGroupXml(std::string& aOut, TXmlDataSet& aTable);
  std::string FieldXml(const TXmlField& aField) const;
  void AppendFieldXml(std::string& aOut, const TXmlField& aField) const;
  // A field the table lacks raises EkelDataSetFieldNotFoundException naming it.
  std::string FieldXmlByName(TXmlDataSet& aTable, std::string_view aFieldName) const;
  std::string FieldsXml(TXmlDataSet& aTable, std::initializer_list<std::string_view> aNames) const;
  void AppendFieldsXml(std::string& aOut, TXmlDataSet& aTable,
                       std::initializer_list<std::string_view> aNames) const;
  bool HasContent(TXmlDataSet& aTable) const;
  // The same test of one of the table's records (null: none).
  bool HasContent(const TXmlDataSet& aTable, const ds::DataSet::Record* aValues) const;

  // What a reader of the tables keeps for the template loaded now (the business rules'
  // resolved fields), freed with the tables when a template is loaded again.
  struct TLeitura {
    virtual ~TLeitura() = default;
  };
  std::unique_ptr<TLeitura>& Leitura() const { return FLeitura; }
  int NextHandle(TXmlDataSet& aTable, bool aIncrement);

 protected:
  // The field of a definition of the template loaded now (which outlives the field), of the
  // size its "tamanho" gives.
  virtual std::unique_ptr<TXmlField> CreateXmlField(const TDefinicaoModelo& aDefinition, int aSize);
  virtual void LoadTemplate();
  virtual void DoBeforePost(TXmlDataSet& aTable);
  virtual void DoBeforeInsert(TXmlDataSet& aTable);
  virtual void DoAfterInsert(TXmlDataSet& aTable);

 private:
  // EkelDataSetLoadTemplateException when a group's chain of masters leads back to it.
  void CheckMasterChains() const;

  // A template of ExpandTemplate read once: literal runs of its text and resolved macros.
  struct TTemplatePiece {
    std::size_t Offset, Length;  // into Literals, when Table is null
    TXmlDataSet* Table;          // a macro: the field, or the whole group when Field is null
    const TXmlField* Field;
  };
  struct TCompiledTemplate {
    std::string Literals;
    std::vector<TTemplatePiece> Pieces;
  };
  const TCompiledTemplate& CompiledTemplate(std::string_view aTemplate);
  TCompiledTemplate Compile(std::string_view aTemplate);

  // Group name -> last handle. Kept across templates: handles never restart.
  std::unordered_map<std::string, int> FHandles;
  // Group name -> table of the loaded template.
  ds::NameMap<TXmlDataSet*> FTables;
  // The fields Campo found lately (it is called for every value a reader writes); the
  // template's own index finds the others.
  ds::NameLookupCache<TXmlField> FCamposCache;
  // The template the tables' fields read their attributes from: declared before the tables,
  // so it goes after them.
  std::shared_ptr<const TModeloDataSets> FModelo;
  std::vector<std::unique_ptr<TXmlDataSet>> FListDataSets;
  // Template text -> its pieces, for the tables loaded now.
  std::unordered_map<std::string, TCompiledTemplate, ds::NameHash, std::equal_to<>> FTemplates;
  // The writers pass the same literal templates over and over: found by where their text
  // lives before its hash is taken, and confirmed by the text itself.
  struct TTemplateSlot {
    const char* Data = nullptr;
    const std::string* Text = nullptr;  // the key in FTemplates
    const TCompiledTemplate* Compiled = nullptr;
  };
  std::array<TTemplateSlot, 64> FTemplateSlots{};
  void ForgetTemplates();
  std::string FXMLDicionario;
  bool FActiveMaster = false;
  mutable std::unique_ptr<TLeitura> FLeitura;
};

}  // namespace kel
