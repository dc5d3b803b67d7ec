#include "platform/dataset/DataSet.h"

#include "kelNFELib.hpp"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

namespace kel::ds {

namespace {

[[noreturn]] void Fail(const DataSet& d, const std::string& what) {
  throw EDatabaseError(d.Name() + ": " + what);
}

// The first aSize characters (code points) of aValue.
std::string Cut(std::string_view aValue, int aSize) {
  if (aValue.size() <= static_cast<std::size_t>(aSize)) return std::string(aValue);
  std::size_t i = 0;
  for (int n = 0; i < aValue.size() && n < aSize; ++n) rtl::NextCodePoint(aValue, i);
  return std::string(aValue.substr(0, i));
}

}  // namespace

Field::Field(std::string aFieldName, int aSize) : FFieldName(std::move(aFieldName)), FSize(aSize) {}
Field::~Field() = default;

bool Field::IsNull() const {
  const auto* r = FOwner ? FOwner->CurrentRecord() : nullptr;
  return !r || !(*r)[static_cast<std::size_t>(FIndex)].has_value();
}

std::string Field::AsString() const {
  const auto* r = FOwner ? FOwner->CurrentRecord() : nullptr;
  if (!r) return std::string();
  const auto& v = (*r)[static_cast<std::size_t>(FIndex)];
  return v ? *v : std::string();
}

void Field::SetAsString(std::string_view aValue) {
  if (!FOwner) throw EDatabaseError("Field '" + FFieldName + "' has no dataset");
  auto* r = FOwner->EditableRecord();
  (*r)[static_cast<std::size_t>(FIndex)] = Cut(aValue, FSize);
  FOwner->FModified = true;
}

void Field::Clear() {
  if (!FOwner) throw EDatabaseError("Field '" + FFieldName + "' has no dataset");
  (*FOwner->EditableRecord())[static_cast<std::size_t>(FIndex)].reset();
  FOwner->FModified = true;
}

DataSet::DataSet(std::string aName) : FName(std::move(aName)) {}
DataSet::~DataSet() {
  SetMasterSource(nullptr);
  for (DataSet* d : FDetails) d->FMasterSource = nullptr;
}

Field& DataSet::AddField(std::unique_ptr<Field> aField) {
  if (Active()) Fail(*this, "Cannot add fields to an open dataset");
  if (aField->Size() < 1) Fail(*this, "Invalid field size for '" + aField->FieldName() + "'");
  if (FindField(aField->FieldName())) Fail(*this, "Duplicate field name '" + aField->FieldName() + "'");
  aField->FOwner = this;
  aField->FIndex = FieldCount();
  FFields.push_back(std::move(aField));
  return *FFields.back();
}

Field* DataSet::FindField(std::string_view aName) const {
  for (const auto& f : FFields)
    if (rtl::SameText(f->FieldName(), aName)) return f.get();
  return nullptr;
}

Field& DataSet::FieldByName(std::string_view aName) const {
  Field* f = FindField(aName);
  if (!f) Fail(*this, "Field '" + std::string(aName) + "' not found");
  return *f;
}

void DataSet::CreateDataSet() {
  if (FFields.empty()) Fail(*this, "Missing data provider or data packet");
  FRecords.clear();
  Open();
}

void DataSet::Open() {
  if (Active()) return;
  FState = TDataSetState::dsBrowse;
  FModified = false;
  First();
}

void DataSet::Close() {
  FState = TDataSetState::dsInactive;
  FCurrent.reset();
  FBuffer.clear();
}

void DataSet::CheckActive() const {
  if (!Active()) Fail(*this, "Cannot perform this operation on a closed dataset");
}

bool DataSet::Matches(const Record& r) const {
  if (!FMasterSource || !FMasterSource->Set() || FIndexFieldNames.empty()) return true;
  if (!FLinkReady) {
    FLink.clear();
    const DataSet& master = *FMasterSource->Set();
    const auto keys = rtl::Split(FIndexFieldNames, ';');
    const auto masters = rtl::Split(FMasterFields, ';');
    for (std::size_t k = 0; k < keys.size() && k < masters.size(); ++k) {
      const Field* key = FindField(rtl::Trim(keys[k]));
      const Field* mf = master.FindField(rtl::Trim(masters[k]));
      if (key && mf) FLink.emplace_back(key->Index(), mf);
    }
    FLinkReady = true;
  }
  for (const auto& [key, mf] : FLink) {
    const auto& v = r[static_cast<std::size_t>(key)];
    const auto* mr = mf->Owner()->CurrentRecord();
    const auto* mv = mr ? &(*mr)[static_cast<std::size_t>(mf->Index())] : nullptr;
    const std::string_view a = v ? std::string_view(*v) : std::string_view();
    const std::string_view b = mv && *mv ? std::string_view(**mv) : std::string_view();
    if (a != b) return false;
  }
  return true;
}

std::optional<std::size_t> DataSet::NextMatch(std::size_t aFrom) const {
  for (std::size_t i = aFrom; i < FRecords.size(); ++i)
    if (Matches(FRecords[i])) return i;
  return std::nullopt;
}

uint64_t DataSet::MasterMoves() const {
  return FMasterSource && FMasterSource->Set() ? FMasterSource->Set()->FMoves : 0;
}

std::optional<std::size_t> DataSet::Effective() const {
  if (FCurrent && *FCurrent < FRecords.size() && Matches(FRecords[*FCurrent])) return FCurrent;
  return NextMatch(0);
}

const DataSet::Record* DataSet::CurrentRecord() const {
  if (FState == TDataSetState::dsInsert || FState == TDataSetState::dsEdit) return &FBuffer;
  if (FState != TDataSetState::dsBrowse) return nullptr;
  const auto e = Effective();
  return e ? &FRecords[*e] : nullptr;
}

DataSet::Record* DataSet::EditableRecord() {
  if (FState != TDataSetState::dsInsert && FState != TDataSetState::dsEdit)
    Fail(*this, "Dataset not in edit or insert mode");
  return &FBuffer;
}

void DataSet::CheckDetailsBrowseMode() {
  for (DataSet* d : FDetails) d->CheckBrowseMode();
}

void DataSet::CheckBrowseMode() {
  CheckDetailsBrowseMode();
  if (FState != TDataSetState::dsInsert && FState != TDataSetState::dsEdit) return;
  if (FModified)
    Post();
  else
    Cancel();
}

void DataSet::Append() {
  CheckActive();
  ++FMoves;
  CheckBrowseMode();
  if (BeforeInsert) BeforeInsert(*this);
  FBuffer.assign(FFields.size(), std::nullopt);
  FState = TDataSetState::dsInsert;
  FModified = false;
  if (AfterInsert) AfterInsert(*this);
}

void DataSet::Edit() {
  CheckActive();
  ++FMoves;
  if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) return;
  const Record* r = CurrentRecord();
  // Editing an empty table appends, as the platform does.
  if (!r) {
    Append();
    return;
  }
  FBuffer = *r;
  FState = TDataSetState::dsEdit;
  FModified = false;
}

void DataSet::Post() {
  CheckActive();
  if (FState != TDataSetState::dsInsert && FState != TDataSetState::dsEdit) return;
  CheckDetailsBrowseMode();
  ++FMoves;
  if (BeforePost) BeforePost(*this);  // a failure leaves the record open
  for (std::size_t i = 0; i < FFields.size(); ++i)
    if (FFields[i]->Required() && !FBuffer[i])
      Fail(*this, "Field '" + FFields[i]->FieldName() + "' must have a value");
  if (FState == TDataSetState::dsInsert) {
    FRecords.push_back(std::move(FBuffer));
    FCurrent = FRecords.size() - 1;
  } else if (FCurrent) {
    FRecords[*FCurrent] = std::move(FBuffer);
  }
  FBuffer.clear();
  FState = TDataSetState::dsBrowse;
  FModified = false;
  FEof = false;
}

void DataSet::Cancel() {
  if (FState != TDataSetState::dsInsert && FState != TDataSetState::dsEdit) return;
  ++FMoves;
  FBuffer.clear();
  FState = TDataSetState::dsBrowse;
  FModified = false;
  if (FCurrent && *FCurrent >= FRecords.size()) FCurrent.reset();
}

void DataSet::First() {
  CheckActive();
  ++FMoves;
  CheckBrowseMode();
  FEof = false;
  FCurrent = NextMatch(0);
}

void DataSet::Next() {
  CheckActive();
  ++FMoves;
  CheckBrowseMode();
  const auto e = Effective();
  const auto next = e ? NextMatch(*e + 1) : std::nullopt;
  // Past the last record the cursor stays on it, as the platform's does: Eof, and the fields
  // still read the last record.
  if (next) {
    FCurrent = next;
    FEof = false;
  } else {
    FCurrent = e;
    FEof = true;
    FEofMaster = MasterMoves();
  }
}

bool DataSet::Eof() const {
  if (!Active()) return true;
  if (FState != TDataSetState::dsBrowse) return false;
  if (FEof && FEofMaster == MasterMoves()) return true;
  return !Effective();
}

int DataSet::RecordCount() const {
  if (!Active()) return 0;
  int n = 0;
  for (const auto& r : FRecords) n += Matches(r) ? 1 : 0;
  return n;
}

void DataSet::EmptyDataSet() {
  CheckActive();
  ++FMoves;
  Cancel();
  FRecords.clear();
  FCurrent.reset();
  FEof = false;
}

void DataSet::SetMasterSource(DataSource* aSource) {
  for (const DataSource* s = aSource; s && s->Set(); s = s->Set()->FMasterSource)
    if (s->Set() == this) Fail(*this, "Circular datalinks are not allowed");
  if (FMasterSource && FMasterSource->Set()) {
    auto& siblings = FMasterSource->Set()->FDetails;
    std::erase(siblings, this);
  }
  if (aSource && aSource->Set()) aSource->Set()->FDetails.push_back(this);
  FMasterSource = aSource;
  FLinkReady = false;
  if (Active() && FState == TDataSetState::dsBrowse) First();
}

}  // namespace kel::ds
