/*
 * Keeps a table of nullable texts in memory, with a cursor, one record open for editing at a time,
 * and master/detail links. Writes go through fields into FBuffer and reach FRecords in Post; reads
 * go through CurrentRecord, which gives the buffer while a record is open and otherwise the record
 * found by Effective. A linked table shows just the records whose key equals that of its master's
 * current record. Version counters and ready flags tell when the cached keys, matches and position
 * are out of date, so code that changes records or links must update them. Const readers fill
 * these caches too.
 */
#include "platform/dataset/DataSet.h"

#include <algorithm>

#include "kelNFELib.hpp"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

namespace kel::ds {

namespace {

[[noreturn]] void Fail(const DataSet& d, const std::string& what) {
  throw EDatabaseError(d.Name() + ": " + what);
}

// The first aSize characters (code points) of aValue.
std::string_view Cut(std::string_view aValue, int aSize) {
  // A text of at most aSize bytes cannot hold more than aSize characters, so short values skip the
  // walk. Otherwise the cut falls between characters: "ação" has 6 bytes, and with aSize 3 the
  // walk stops at byte 5, giving "açã".
  if (aValue.size() <= static_cast<std::size_t>(aSize)) return aValue;
  std::size_t i = 0;
  for (int n = 0; i < aValue.size() && n < aSize; ++n) rtl::NextCodePoint(aValue, i);
  return aValue.substr(0, i);
}

// Marks a change of the table when an operation starts and again when it ends, however it
// ends: nothing cached while it ran outlives it.
class Changing {
 public:
  explicit Changing(uint64_t& aVersion) : FVersion(aVersion) { ++FVersion; }
  ~Changing() { ++FVersion; }
  Changing(const Changing&) = delete;
  Changing& operator=(const Changing&) = delete;

 private:
  uint64_t& FVersion;
};

}  // namespace

Field::Field(std::string aFieldName, int aSize) : FFieldName(std::move(aFieldName)), FSize(aSize) {}
Field::~Field() = default;

// A field without a dataset, or whose dataset has no current record, reads as null.
bool Field::IsNull() const {
  const auto* r = FOwner ? FOwner->CurrentRecord() : nullptr;
  return !r || !(*r)[static_cast<std::size_t>(FIndex)].has_value();
}

// The view points into the record or the edit buffer, so it must not be kept across a write, a
// post or a change of the table; AsString returns a copy instead. Null and empty look the same
// here, and only IsNull tells them apart.
std::string_view Field::Text() const {
  const auto* r = FOwner ? FOwner->CurrentRecord() : nullptr;
  if (!r) return std::string_view();
  const auto& v = (*r)[static_cast<std::size_t>(FIndex)];
  return v ? std::string_view(*v) : std::string_view();
}

std::string Field::AsString() const {
  const auto* r = FOwner ? FOwner->CurrentRecord() : nullptr;
  if (!r) return std::string();
  const auto& v = (*r)[static_cast<std::size_t>(FIndex)];
  return v ? *v : std::string();
}

// Works only while the dataset is in edit or insert mode, as EditableRecord raises otherwise.
// Writing "" stores an empty text, which is not null and so satisfies a required field.
void Field::SetAsString(std::string_view aValue) {
  if (!FOwner) throw EDatabaseError("Field '" + FFieldName + "' has no dataset");
  auto* r = FOwner->EditableRecord();
  auto& slot = (*r)[static_cast<std::size_t>(FIndex)];
  const std::string_view value = Cut(aValue, FSize);
  if (slot)
    slot->assign(value);  // keeps the text's buffer
  else
    slot.emplace(value);
  // Lists each field once per content epoch, on its first non-empty write. ForgetWrittenFields
  // starts a new epoch, which makes every FWrittenIn stale without visiting the fields.
  if (!value.empty() && FWrittenIn != FOwner->FContentEpoch) {
    FWrittenIn = FOwner->FContentEpoch;
    FOwner->FWrittenFields.push_back(FIndex);
  }
  FOwner->FModified = true;
  FOwner->Touch();
}

void Field::SetRequired(bool v) {
  FRequired = v;
  // Post caches the list of required fields; this makes it build the list again.
  if (FOwner) FOwner->FRequiredReady = false;
}

// Sets the field to null, not to an empty text, so a required field cleared here stops Post. The
// field stays in FWrittenFields if it was written before.
void Field::Clear() {
  if (!FOwner) throw EDatabaseError("Field '" + FFieldName + "' has no dataset");
  (*FOwner->EditableRecord())[static_cast<std::size_t>(FIndex)].reset();
  FOwner->FModified = true;
  FOwner->Touch();
}

DataSet::DataSet(std::string aName) : FName(std::move(aName)) {}
DataSet::~DataSet() {
  // Both directions of the link are cut, so neither the master's detail list nor a detail's master
  // pointer is left referring to this object.
  DetachMaster();
  for (DataSet* d : FDetails) d->FMasterSource = nullptr;
}

Field& DataSet::AddField(std::unique_ptr<Field> aField) {
  if (Active()) Fail(*this, "Cannot add fields to an open dataset");
  // Cut relies on a size of at least 1.
  if (aField->Size() < 1) Fail(*this, "Invalid field size for '" + aField->FieldName() + "'");
  if (FFieldIndex.contains(aField->FieldName()))
    Fail(*this, "Duplicate field name '" + aField->FieldName() + "'");
  aField->FOwner = this;
  // The index is the field's position in every record, taken before the field is added to FFields.
  // Records are sized from FFields when they are appended, which is why fields cannot be added
  // while the dataset is open.
  aField->FIndex = FieldCount();
  FRequiredReady = false;
  FFieldIndex.emplace(aField->FieldName(), aField.get());
  FFields.push_back(std::move(aField));
  FNameCache.Fit(FFields.size());
  return *FFields.back();
}

Field* DataSet::FindField(std::string_view aName) const {
  // A null from the cache is no answer: the index decides, so a name looked up before its field
  // existed is found once the field is added.
  if (Field* f = FNameCache.Find(aName)) return f;
  const auto it = FFieldIndex.find(aName);
  Field* f = it == FFieldIndex.end() ? nullptr : it->second;
  FNameCache.Store(aName, f);
  return f;
}

Field& DataSet::FieldByName(std::string_view aName) const {
  Field* f = FindField(aName);
  if (!f) Fail(*this, "Field '" + std::string(aName) + "' not found");
  return *f;
}

// Drops all records and opens the table, whereas Open alone keeps the records that were there
// before Close.
void DataSet::CreateDataSet() {
  Changing changing(FVersion);
  if (FFields.empty()) Fail(*this, "Missing data provider or data packet");
  FRecords.clear();
  ForgetWrittenFields();
  FByKeyReady = false;
  FScanReady = false;
  FRunsReady = false;
  Open();
}

void DataSet::ForgetWrittenFields() {
  // Raising the epoch lets the next write of each field list it again.
  ++FContentEpoch;
  FWrittenFields.clear();
}

void DataSet::Open() {
  Changing changing(FVersion);
  if (Active()) return;
  // The state must change before First, which refuses a closed dataset.
  FState = TDataSetState::dsBrowse;
  FModified = false;
  First();
}

// Discards a record still open for editing without posting it; the posted records stay in
// FRecords.
void DataSet::Close() {
  Changing changing(FVersion);
  FState = TDataSetState::dsInactive;
  FCurrent.reset();
  FBuffer.clear();
}

void DataSet::CheckActive() const {
  if (!Active()) Fail(*this, "Cannot perform this operation on a closed dataset");
}

// Resolves the link on first use and tells whether there is one. Names are paired by position up
// to the shorter list, and a pair with an unknown field is left out: "A;B" against "X" can give
// only A with X. With no pair left the table counts as unlinked and shows all its records.
bool DataSet::Linked() const {
  if (!FMasterSource || !FMasterSource->Set() || FIndexFieldNames.empty()) return false;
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
    // The index, the scan result and the runs were all built from keys of the former FLink.
    FByKeyReady = false;
    FScanReady = false;
    FRunsReady = false;
  }
  return !FLink.empty();
}

// Null and empty values match alike.
std::string_view DataSet::KeyText(const Record& r) const {
  // A key of one field is returned as a view of the record itself, with no copy.
  if (FLink.size() == 1) {
    const auto& v = r[static_cast<std::size_t>(FLink.front().first)];
    return v ? std::string_view(*v) : std::string_view();
  }
  FRecordKeyBuffer.clear();
  for (const auto& [k, mf] : FLink) {
    const auto& v = r[static_cast<std::size_t>(k)];
    if (v) FRecordKeyBuffer += *v;
    // The separator after each part keeps different keys apart: "1","23" and "12","3" would
    // otherwise both read "123". The view of a joined key lasts only until the next call of
    // KeyText.
    FRecordKeyBuffer.push_back('\x1F');
  }
  return FRecordKeyBuffer;
}

// Callers add records in rising order of index, so each key's list stays sorted, as the binary
// searches in NextMatch and Effective need.
void DataSet::IndexRecord(const Record& r, std::size_t aIndex) const {
  const std::string_view key = KeyText(r);
  auto it = FByKey.find(key);
  // The key is copied into a string only when it is new to the index.
  if (it == FByKey.end()) it = FByKey.emplace(std::string(key), std::vector<std::size_t>()).first;
  it->second.push_back(aIndex);
}

std::string_view DataSet::MasterKey() const {
  // The link's master fields are all fields of the master table.
  return MasterKeyOf(FMasterSource->Set()->CurrentRecord());
}

namespace {
// A master field's value in a record of the master; null and no record read as the empty text.
std::string_view ValueIn(const DataSet::Record* aRecord, const Field* aField) {
  const auto* v = aRecord ? &(*aRecord)[static_cast<std::size_t>(aField->Index())] : nullptr;
  return v && *v ? std::string_view(**v) : std::string_view();
}
}  // namespace

// Uses a buffer other than KeyText's, so a master key can be held while record keys are compared
// with it. A master without a record gives empty parts, which match records whose key fields are
// null or empty.
std::string_view DataSet::MasterKeyOf(const Record* aMaster) const {
  if (FLink.size() == 1) return ValueIn(aMaster, FLink.front().second);
  FKeyBuffer.clear();
  for (const auto& [k, mf] : FLink) FKeyBuffer.append(ValueIn(aMaster, mf)).push_back('\x1F');
  return FKeyBuffer;
}

namespace {
// Keys are mostly handles of a counter, which differ in their last digit: tested before memcmp.
bool SameKey(std::string_view a, std::string_view b) {
  // The test for empty comes first because back() needs at least one character.
  return a.size() == b.size() &&
         (a.empty() || (a.back() == b.back() && std::memcmp(a.data(), b.data(), a.size()) == 0));
}
}  // namespace

// Calls aVisit with the index of each record of the key, in rising order, until it returns false.
// Up to kScanLimit records are compared one by one; larger tables go through the index.
template <class Visit>
void DataSet::ForEachOfKey(std::string_view aKey, Visit&& aVisit) const {
  if (FRecords.size() <= kScanLimit) {
    for (std::size_t i = 0; i < FRecords.size(); ++i)
      if (SameKey(KeyText(FRecords[i]), aKey) && !aVisit(i)) return;
    return;
  }
  IndexKeys();
  const auto it = FByKey.find(aKey);
  if (it == FByKey.end()) return;
  for (const std::size_t i : it->second)
    if (!aVisit(i)) return;
}

// Collects the posted records belonging to aMaster, which need not be the master's current record.
// The pointers refer into FRecords and hold only until it changes; a record open in the buffer
// appears as last posted, or not at all when it is new.
void DataSet::RecordsFor(const Record* aMaster, std::vector<const Record*>& aOut) const {
  aOut.clear();
  if (!Active()) return;
  if (!Linked()) {
    AllRecords(aOut);
    return;
  }
  ForEachOfKey(MasterKeyOf(aMaster), [&](std::size_t i) {
    aOut.push_back(&FRecords[i]);
    return true;
  });
}

// Gives, for each master in turn, what ShownFor would return, with null where that master has no
// record. Small tables are read once for all masters instead of once for each.
void DataSet::ShownForEach(const std::vector<const Record*>& aMasters, std::vector<const Record*>& aOut) const {
  aOut.clear();
  const std::size_t m = aMasters.size();
  // One pass wants the keys as views of the masters' records (a link of one field) and no two
  // masters of the same key; otherwise each master is read apart.
  bool onePass = FState == TDataSetState::dsBrowse && Linked() && FLink.size() == 1 && m <= kScanLimit &&
                 FRecords.size() <= kScanLimit;
  if (onePass) {
    FMasterKeys.clear();
    for (const Record* r : aMasters) FMasterKeys.push_back(ValueIn(r, FLink.front().second));
    // Two masters with one key must both show the same record, but a single pass credits a record
    // to just one of them.
    for (std::size_t a = 0; a < m && onePass; ++a)
      for (std::size_t b = a + 1; b < m && onePass; ++b) onePass = !SameKey(FMasterKeys[a], FMasterKeys[b]);
  }
  if (!onePass) {
    for (const Record* r : aMasters) aOut.push_back(ShownFor(r));
    return;
  }
  aOut.assign(m, nullptr);
  // Which master a record belongs to; records mostly come in the masters' order.
  auto masterOf = [&](const Record& r, std::size_t aFrom) -> std::size_t {
    const std::string_view key = KeyText(r);
    for (std::size_t t = 0; t < m; ++t) {
      // The search starts at the master matched last and wraps round: with 5 masters and aFrom 3
      // it tries 3, 4, 0, 1, 2.
      const std::size_t j = (aFrom + t) % m;
      if (SameKey(key, FMasterKeys[j])) return j;
    }
    return m;
  };
  std::size_t from = 0;
  for (const Record& r : FRecords) {
    const std::size_t j = masterOf(r, from);
    if (j == m) continue;
    // The first record of each key wins, as in ShownFor.
    if (!aOut[j]) aOut[j] = &r;
    from = j;
  }
  // The current record is what its master shows, as ShownFor finds it.
  if (FCurrent && *FCurrent < FRecords.size()) {
    const std::size_t j = masterOf(FRecords[*FCurrent], 0);
    if (j < m) aOut[j] = &FRecords[*FCurrent];
  }
}

void DataSet::AllRecords(std::vector<const Record*>& aOut) const {
  aOut.clear();
  for (const Record& r : FRecords) aOut.push_back(&r);
}

void DataSet::VisibleRecords(std::vector<const Record*>& aOut) const {
  const DataSet* master = FMasterSource ? FMasterSource->Set() : nullptr;
  RecordsFor(master ? master->CurrentRecord() : nullptr, aOut);
}

const DataSet::Record* DataSet::ShownFor(const Record* aMaster) const {
  // While a record is being edited, or without a link, the result does not depend on aMaster.
  if (FState != TDataSetState::dsBrowse || !Linked()) return CurrentRecord();
  const std::string_view key = MasterKeyOf(aMaster);
  if (FCurrent && *FCurrent < FRecords.size() && SameKey(KeyText(FRecords[*FCurrent]), key))
    return &FRecords[*FCurrent];
  const Record* first = nullptr;
  ForEachOfKey(key, [&](std::size_t i) {
    first = &FRecords[i];
    return false;
  });
  return first;
}

void DataSet::IndexKeys() const {
  if (FByKeyReady) return;
  FByKey.clear();
  for (std::size_t i = 0; i < FRecords.size(); ++i) IndexRecord(FRecords[i], i);
  FByKeyReady = true;
  // FMatching may point at a list that the clear above destroyed, so it must be looked up again.
  FMatchingVersion = UINT64_MAX;
}

// Gives the rising indexes of the records that match the master's current key. Call it only when
// Linked() holds, because MasterKey follows the master pointer unchecked. The reference is to a
// cache that later calls may refill.
const std::vector<std::size_t>& DataSet::Matching() const {
  // With own version 6 and a master at 4 the chain gives 10, and 10 - 6 leaves 4. Changes of this
  // table's own records are tracked by the ready flags instead, so moving its cursor does not
  // repeat the search.
  const uint64_t version = ChainVersion() - FVersion;  // the masters' changes only
  if (FRecords.size() <= kScanLimit) {
    // A detail of a note holds a few records: comparing each is cheaper than keeping an index
    // whose keys (the master's handles) are new with every note.
    if (!FScanReady || version != FScanVersion) {
      FScanned.clear();
      const std::string_view key = MasterKey();
      // When keys rise from run to run, all matches lie in one unbroken run and no scan is needed.
      if (FLink.size() == 1 && AscendingRuns()) {
        const std::size_t r = RunOf(key);
        if (r < FRunStarts.size())
          for (std::size_t i = FRunStarts[r], e = RunEnd(r); i < e; ++i) FScanned.push_back(i);
      } else {
        for (std::size_t i = 0; i < FRecords.size(); ++i)
          if (KeyText(FRecords[i]) == key) FScanned.push_back(i);
      }
      FScanReady = true;
      FScanVersion = version;
    }
    return FScanned;
  }
  IndexKeys();
  if (FMatching && version == FMatchingVersion) return *FMatching;
  static const std::vector<std::size_t> kNone;
  const auto it = FByKey.find(MasterKey());
  FMatching = it == FByKey.end() ? &kNone : &it->second;
  FMatchingVersion = version;
  return *FMatching;
}

namespace {

// The order of handles: a shorter number first, then by its digits. Any texts compare, so
// the order holds for keys that are no numbers as well.
bool KeyLess(std::string_view a, std::string_view b) {
  // "9" comes before "10" here, which plain text order would reverse.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

// Splits the records into runs of equal neighbouring keys and tells whether the keys strictly
// rise. Keys 7, 7, 8, 10 give starts 0, 2, 3 and true; 7, 8, 7 gives false, since the matches of 7
// lie in two runs. It is meant for links of one field: last must stay valid across calls of
// KeyText, which a joined key would not.
bool DataSet::AscendingRuns() const {
  if (!FRunsReady) {
    FRunStarts.clear();
    FRunsAscending = true;
    std::string_view last;
    for (std::size_t i = 0; i < FRecords.size(); ++i) {
      const std::string_view k = KeyText(FRecords[i]);
      if (i > 0 && k == last) continue;
      if (i > 0 && !KeyLess(last, k)) FRunsAscending = false;
      FRunStarts.push_back(i);
      last = k;
    }
    FLastRun = 0;
    FRunsReady = true;
  }
  return FRunsAscending;
}

// Finds the run of aKey, or returns FRunStarts.size() when there is none. The binary search is
// valid only after AscendingRuns has returned true.
std::size_t DataSet::RunOf(std::string_view aKey) const {
  auto keyOf = [this](std::size_t r) { return KeyText(FRecords[FRunStarts[r]]); };
  // A master read in order asks for the run after the one it asked for last.
  for (std::size_t r : {FLastRun + 1, FLastRun})
    if (r < FRunStarts.size() && keyOf(r) == aKey) return FLastRun = r;
  std::size_t lo = 0, hi = FRunStarts.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (KeyLess(keyOf(mid), aKey))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < FRunStarts.size() && keyOf(lo) == aKey) return FLastRun = lo;
  return FRunStarts.size();
}

std::size_t DataSet::RunEnd(std::size_t aRun) const {
  // The last run has no successor and ends with the table: for starts 0, 2, 3 and 4 records, run 0
  // ends at 2 and run 2 at 4.
  return aRun + 1 < FRunStarts.size() ? FRunStarts[aRun + 1] : FRecords.size();
}

bool DataSet::Matches(const Record& r) const {
  if (!Linked()) return true;
  return KeyText(r) == MasterKey();
}

// The first shown record at or after aFrom: with matches 2, 5, 9, a start of 3 gives 5 and a start
// of 10 gives none.
std::optional<std::size_t> DataSet::NextMatch(std::size_t aFrom) const {
  if (!Linked()) return aFrom < FRecords.size() ? std::optional<std::size_t>(aFrom) : std::nullopt;
  const auto& m = Matching();
  const auto it = std::lower_bound(m.begin(), m.end(), aFrom);
  return it == m.end() ? std::nullopt : std::optional<std::size_t>(*it);
}

uint64_t DataSet::MasterMoves() const {
  return FMasterSource && FMasterSource->Set() ? FMasterSource->Set()->FMoves : 0;
}

// Adds the versions of this table and of each master above it. Versions only rise, so a change
// anywhere along an unchanged chain alters the sum.
uint64_t DataSet::ChainVersion() const {
  uint64_t v = FVersion;
  for (const DataSource* s = FMasterSource; s && s->Set(); s = s->Set()->FMasterSource) v += s->Set()->FVersion;
  return v;
}

// Decides which record the cursor shows: FCurrent while it still matches the master, otherwise the
// first match. With matches 4, 5 and FCurrent at 1 it gives 4. This is how a detail follows its
// master without being told of the move; FCurrent itself is not changed here.
std::optional<std::size_t> DataSet::Effective() const {
  const uint64_t version = ChainVersion();
  if (version == FEffectiveVersion) return FEffective;
  if (!Linked()) {
    FEffective = FCurrent && *FCurrent < FRecords.size() ? FCurrent : NextMatch(0);
  } else {
    const auto& m = Matching();
    if (FCurrent && std::binary_search(m.begin(), m.end(), *FCurrent))
      FEffective = FCurrent;
    else
      FEffective = m.empty() ? std::nullopt : std::optional<std::size_t>(m.front());
  }
  FEffectiveVersion = version;
  return FEffective;
}

const DataSet::Record* DataSet::CurrentRecord() const {
  if (FState == TDataSetState::dsInsert || FState == TDataSetState::dsEdit) return &FBuffer;
  if (FState != TDataSetState::dsBrowse) return nullptr;
  const auto e = Effective();
  return e ? &FRecords[*e] : nullptr;
}

// Raises instead of returning null, so callers use the pointer unchecked.
DataSet::Record* DataSet::EditableRecord() {
  if (FState != TDataSetState::dsInsert && FState != TDataSetState::dsEdit)
    Fail(*this, "Dataset not in edit or insert mode");
  return &FBuffer;
}

void DataSet::CheckDetailsBrowseMode() {
  for (DataSet* d : FDetails) d->CheckBrowseMode();
}

// Ends any open record before the cursor moves: a modified one is posted, an untouched one
// dropped. Details come first, so their records are settled while this table is still on the
// record they were shown under.
void DataSet::CheckBrowseMode() {
  CheckDetailsBrowseMode();
  if (FState != TDataSetState::dsInsert && FState != TDataSetState::dsEdit) return;
  if (FModified)
    Post();
  else
    Cancel();
}

void DataSet::Append() {
  Changing changing(FVersion);
  CheckActive();
  ++FMoves;
  // Posts a modified record that is still open; if that post fails, its exception leaves here
  // before the new record is begun.
  CheckBrowseMode();
  if (BeforeInsert) BeforeInsert(*this);
  // Takes over the storage of a record removed by EmptyDataSet, since Post moves the buffer's own
  // storage away.
  if (FBuffer.capacity() == 0 && !FSpare.empty()) {
    FBuffer = std::move(FSpare.back());
    FSpare.pop_back();
  }
  FBuffer.assign(FFields.size(), std::nullopt);
  FState = TDataSetState::dsInsert;
  // Cleared before AfterInsert, so values that the handler writes count as changes and the record
  // will be posted rather than dropped.
  FModified = false;
  if (AfterInsert) AfterInsert(*this);
}

void DataSet::Edit() {
  Changing changing(FVersion);
  CheckActive();
  ++FMoves;
  // A record already open keeps what has been written to it.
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
  Changing changing(FVersion);
  CheckActive();
  if (FState != TDataSetState::dsInsert && FState != TDataSetState::dsEdit) return;
  CheckDetailsBrowseMode();
  ++FMoves;
  if (BeforePost) BeforePost(*this);  // a failure leaves the record open
  if (!FRequiredReady) {
    FRequiredFields.clear();
    for (std::size_t i = 0; i < FFields.size(); ++i)
      if (FFields[i]->Required()) FRequiredFields.push_back(i);
    FRequiredReady = true;
  }
  // Only null fails, an empty text passes. The check runs before the buffer is moved, so after a
  // failure the record is still open and can be completed.
  for (std::size_t i : FRequiredFields)
    if (!FBuffer[i]) Fail(*this, "Field '" + FFields[i]->FieldName() + "' must have a value");
  if (FState == TDataSetState::dsInsert) {
    if (FByKeyReady) {
      // Adding the one new key spares a rebuild of the index. It must happen before push_back,
      // which empties the buffer and makes FRecords.size() one more than this record's index.
      IndexRecord(FBuffer, FRecords.size());
      FMatchingVersion = UINT64_MAX;  // the current master's key may have been new
    }
    FRecords.push_back(std::move(FBuffer));
    FScanReady = false;
    FRunsReady = false;
    FCurrent = FRecords.size() - 1;
  } else if (FCurrent) {
    FRecords[*FCurrent] = std::move(FBuffer);
    FByKeyReady = false;  // the key may have changed
    FScanReady = false;
    FRunsReady = false;
  }
  FBuffer.clear();
  FState = TDataSetState::dsBrowse;
  FModified = false;
  FEof = false;
}

// Append leaves FCurrent alone, so dropping a new record returns to the one shown before it.
void DataSet::Cancel() {
  Changing changing(FVersion);
  if (FState != TDataSetState::dsInsert && FState != TDataSetState::dsEdit) return;
  ++FMoves;
  FBuffer.clear();
  FState = TDataSetState::dsBrowse;
  FModified = false;
  if (FCurrent && *FCurrent >= FRecords.size()) FCurrent.reset();
}

void DataSet::First() {
  {
    Changing changing(FVersion);
    CheckActive();
    ++FMoves;
    CheckBrowseMode();
    FEof = false;
    FCurrent = NextMatch(0);
  }
  // Runs after the block because the end of Changing raises the version once more; a position
  // stored inside the block would be out of date at once. Next keeps NextRecord apart for the same
  // reason.
  Settled();
}

void DataSet::Next() {
  NextRecord();
  Settled();
}

void DataSet::Settled() {
  // The record the cursor was just put on is the one Effective would find: a match of the
  // current master, or none.
  if (FState == TDataSetState::dsBrowse) {
    FEffective = FCurrent && *FCurrent < FRecords.size() ? FCurrent : std::nullopt;
    FEffectiveVersion = ChainVersion();
  }
}

void DataSet::NextRecord() {
  Changing changing(FVersion);
  CheckActive();
  ++FMoves;
  CheckBrowseMode();
  const auto e = Effective();
  // The search starts from the record actually shown, which after a move of the master may differ
  // from FCurrent.
  const auto next = e ? NextMatch(*e + 1) : std::nullopt;
  // Past the last record the cursor stays on it, as the platform's does: Eof, and the fields
  // still read the last record.
  if (next) {
    FCurrent = next;
    FEof = false;
  } else {
    FCurrent = e;
    FEof = true;
    // Ties the end mark to the master's present position.
    FEofMaster = MasterMoves();
  }
}

bool DataSet::Eof() const {
  if (!Active()) return true;
  // A record open for editing is readable, so it does not count as the end.
  if (FState != TDataSetState::dsBrowse) return false;
  // The end mark lapses once the master moves: the detail then shows its first match again, and a
  // nested loop can read it without calling First. A detail with no match is at its end straight
  // away.
  if (FEof && FEofMaster == MasterMoves()) return true;
  return !Effective();
}

int DataSet::RecordCount() const {
  if (!Active()) return 0;
  // A new record is not counted until it is posted.
  return static_cast<int>(Linked() ? Matching().size() : FRecords.size());
}

void DataSet::EmptyDataSet() {
  Changing changing(FVersion);
  CheckActive();
  ++FMoves;
  // An open record is discarded, not posted.
  Cancel();
  constexpr std::size_t kSpareRecords = 64;
  for (auto& r : FRecords)
    if (FSpare.size() < kSpareRecords) FSpare.push_back(std::move(r));
  FRecords.clear();
  ForgetWrittenFields();
  FByKeyReady = false;
  FScanReady = false;
  FRunsReady = false;
  FCurrent.reset();
  FEof = false;
}

// Unlike SetMasterSource(nullptr), it moves no cursor and runs no posting, which suits the
// destructor.
void DataSet::DetachMaster() noexcept {
  if (FMasterSource && FMasterSource->Set()) std::erase(FMasterSource->Set()->FDetails, this);
  FMasterSource = nullptr;
  ++FVersion;
  FEffectiveVersion = UINT64_MAX;
  FByKeyReady = false;
  FScanReady = false;
  FRunsReady = false;
  FLinkReady = false;
}

void DataSet::SetMasterSource(DataSource* aSource) {
  Changing changing(FVersion);
  // Runs before anything is changed. A table reachable from itself would keep ChainVersion looping
  // and CheckBrowseMode recursing without end.
  for (const DataSource* s = aSource; s && s->Set(); s = s->Set()->FMasterSource)
    if (s->Set() == this) Fail(*this, "Circular datalinks are not allowed");
  if (FMasterSource && FMasterSource->Set()) {
    auto& siblings = FMasterSource->Set()->FDetails;
    std::erase(siblings, this);
  }
  if (aSource && aSource->Set()) aSource->Set()->FDetails.push_back(this);
  FMasterSource = aSource;
  // UINT64_MAX stands for "nothing cached", since no version count reaches it in practice.
  FEffectiveVersion = UINT64_MAX;
  FByKeyReady = false;
  FScanReady = false;
  FRunsReady = false;
  FLinkReady = false;
  // Puts the cursor on the first record that matches under the new link; a record open for editing
  // is left as it is.
  if (Active() && FState == TDataSetState::dsBrowse) First();
}

}  // namespace kel::ds
