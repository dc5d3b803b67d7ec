// An in-memory table of string fields, the stand-in for the platform's client dataset: field
// definitions with size, required and visible flags and a display label; append, edit, post,
// cancel; a cursor; master/detail linking by data source; before-post, before-insert and
// after-insert events. Errors are EDatabaseError. Not thread-safe.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kel::ds {

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// Names compared as SameText compares them (ASCII letters folded), looked up without a copy.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const {
    std::size_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c)) * 1099511628211ull;
    return h;
  }
};
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
      const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
      if (x != y) return false;
    }
    return true;
  }
};
template <class V>
using NameMap = std::unordered_map<std::string, V, NameHash, NameEqual>;

// The last names looked up, by where their text lives: callers ask for the same literal names
// over and over. A hit must also match the text of the found object's name exactly, so a
// buffer reused for another name cannot mislead it. T has FieldName(). The slots are made on
// the first store: a table of a template whose fields are never looked up by name costs none.
template <class T>
class NameLookupCache {
 public:
  T* Find(std::string_view aName) const {
    if (!FSlots) return nullptr;
    const Slot& s = FSlots[Index(aName)];
    if (s.Data == aName.data() && s.Size == aName.size() && s.Found &&
        std::memcmp(s.Found->FieldName().data(), aName.data(), aName.size()) == 0)
      return s.Found;
    return nullptr;
  }
  void Store(std::string_view aName, T* aFound) const {
    if (!FSlots) FSlots = std::make_unique<Slot[]>(FCount);
    FSlots[Index(aName)] = Slot{aName.data(), aName.size(), aFound};
  }
  void Clear() const {
    if (FSlots) std::fill_n(FSlots.get(), FCount, Slot{});
  }
  // Slots for a table of aNames names (twice as many, at least 16), in place of the 256 that
  // serve all the fields of a template; what was stored is forgotten when the number changes.
  void Fit(std::size_t aNames) {
    const std::size_t count = std::bit_ceil(std::max<std::size_t>(16, 2 * aNames));
    if (count == FCount) return;
    FCount = count;
    FSlots.reset();
  }

 private:
  // The writers name some hundreds of fields by literals spread over the program's text:
  // fewer slots would make them evict each other.
  static constexpr std::size_t kSlots = 256;
  struct Slot {
    const char* Data = nullptr;
    std::size_t Size = 0;
    T* Found = nullptr;
  };
  std::size_t Index(std::string_view aName) const {
    return (reinterpret_cast<std::uintptr_t>(aName.data()) >> 3) & (FCount - 1);
  }
  mutable std::unique_ptr<Slot[]> FSlots;
  std::size_t FCount = kSlots;  // a power of two
};

class DataSet;

// A string field. Its value lives in the table's current record; a longer text is cut to the
// field's size (in characters).
class Field {
 public:
  Field(std::string aFieldName, int aSize);
  virtual ~Field();
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  const std::string& FieldName() const { return FFieldName; }
  int Size() const { return FSize; }
  bool Required() const { return FRequired; }
  void SetRequired(bool v);
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  // The field name when no label was set (a kind of field may have labels of its own).
  virtual const std::string& DisplayLabel() const {
    return FDisplayLabel.empty() ? FFieldName : FDisplayLabel;
  }
  void SetDisplayLabel(std::string v) { FDisplayLabel = std::move(v); }

  DataSet* Owner() const { return FOwner; }
  int Index() const { return FIndex; }
  // Of the current record; null when the table has no current record.
  bool IsNull() const;
  std::string AsString() const;
  // The value without a copy, valid until the record changes; empty for null.
  std::string_view Text() const;
  // The table must be in edit or insert state.
  void SetAsString(std::string_view aValue);
  void Clear();

 private:
  friend class DataSet;
  std::string FFieldName;
  std::string FDisplayLabel;
  int FSize;
  bool FRequired = false;
  bool FVisible = true;
  uint64_t FWrittenIn = 0;  // the owner's FContentEpoch when a value was last written
  DataSet* FOwner = nullptr;
  int FIndex = -1;
};

// What a detail table links to.
class DataSource {
 public:
  explicit DataSource(DataSet* aDataSet) : FDataSet(aDataSet) {}
  DataSet* Set() const { return FDataSet; }

 private:
  DataSet* FDataSet;
};

class DataSet {
 public:
  using Event = std::function<void(DataSet&)>;
  // A record's values in field order; null is no value.
  using Record = std::vector<std::optional<std::string>>;

  explicit DataSet(std::string aName);
  virtual ~DataSet();
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  const std::string& Name() const { return FName; }

  // Field definitions, before CreateDataSet; a duplicate name raises.
  Field& AddField(std::unique_ptr<Field> aField);
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  Field& Fields(int i) const { return *FFields.at(static_cast<std::size_t>(i)); }
  // Letter case ignored. FindField yields null for a name it lacks; FieldByName raises.
  Field* FindField(std::string_view aName) const;
  Field& FieldByName(std::string_view aName) const;

  void CreateDataSet();
  void Open();
  void Close();
  bool Active() const { return FState != TDataSetState::dsInactive; }
  TDataSetState State() const { return FState; }

  // Posts a modified open record (or cancels an unmodified one), then opens a new record.
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void First();
  void Next();
  bool Eof() const;
  // The values of the current record (the open one while editing), in field order; null
  // when there is none. Valid until the table changes.
  const std::vector<std::optional<std::string>>* CurrentValues() const { return CurrentRecord(); }
  // Records visible through the master link (all of them without one).
  int RecordCount() const;
  // Reading a detail for every record of its master without moving either (the business
  // rules read each item of a saved note). aMaster is a record of the master table, or null
  // for a master without a current record. The records the table shows while its master
  // stands on aMaster, in order (all of them without a link); valid until the table changes.
  void RecordsFor(const Record* aMaster, std::vector<const Record*>& aOut) const;
  // What First to Eof walks now.
  void VisibleRecords(std::vector<const Record*>& aOut) const;
  // Every posted record, linked or not.
  void AllRecords(std::vector<const Record*>& aOut) const;
  // The record its fields read then: the open one while editing, else the current record
  // when it is among those of aMaster, else their first; null when there is none.
  const Record* ShownFor(const Record* aMaster) const;
  // ShownFor of each of aMasters into aOut, in one pass over the records where it can.
  void ShownForEach(const std::vector<const Record*>& aMasters, std::vector<const Record*>& aOut) const;
  bool IsEmpty() const { return RecordCount() == 0; }
  // The indexes of the fields given a non-empty value since the table was made or last
  // emptied, each once, in the order of their first value. A field not listed is empty in
  // every record, posted or open; one listed may have been cleared or cancelled since. A
  // writer of a few values among thousands of field places visits only these.
  const std::vector<int>& WrittenFields() const { return FWrittenFields; }
  // Removes every record, linked or not.
  void EmptyDataSet();

  // Master/detail: a detail shows only the records whose index fields equal the master's fields.
  // A master that is posted or moves first posts its details' changed open records and drops
  // their untouched ones, so a detail never keeps editing the record of an earlier master.
  // A link that would make a table its own master raises.
  void SetMasterSource(DataSource* aSource);
  // Undoes the link without posting, cancelling or moving anything, and never raises: for
  // teardown, where an open detail may hold a value its post would refuse.
  void DetachMaster() noexcept;
  DataSource* MasterSource() const { return FMasterSource; }
  void SetMasterFields(std::string aNames) {
    FMasterFields = std::move(aNames);
    FLinkReady = false;
    FByKeyReady = false;
    FScanReady = false;
    FRunsReady = false;
    FEffectiveVersion = UINT64_MAX;
  }
  const std::string& MasterFields() const { return FMasterFields; }
  void SetIndexFieldNames(std::string aNames) {
    FIndexFieldNames = std::move(aNames);
    FLinkReady = false;
    FByKeyReady = false;
    FScanReady = false;
    FRunsReady = false;
    FEffectiveVersion = UINT64_MAX;
  }
  const std::string& IndexFieldNames() const { return FIndexFieldNames; }

  Event BeforePost, BeforeInsert, AfterInsert;

  // Display updates: kept for the callers' symmetry; the table has no display.
  void DisableControls() { ++FDisabled; }
  void EnableControls() {
    if (FDisabled > 0) --FDisabled;
  }
  bool ControlsDisabled() const { return FDisabled > 0; }

 private:
  friend class Field;
  void CheckActive() const;
  // Leaving an open record keeps it when it was changed (posts it) and drops it otherwise.
  void CheckBrowseMode();
  void CheckDetailsBrowseMode();
  void NextRecord();
  // Records where First and Next left the cursor as the record the table shows.
  void Settled();
  bool Matches(const Record& r) const;
  // Resolves the link; false when the table shows all its records.
  bool Linked() const;
  // The key of a record, and the current master's, as one text (the value itself for a link
  // of one field, the values joined by U+001F otherwise), valid until the next call.
  std::string_view KeyText(const Record& r) const;
  // Files record aIndex under its key.
  void IndexRecord(const Record& r, std::size_t aIndex) const;
  std::string_view MasterKey() const;
  // The same key taken from a record of the master (null: none).
  std::string_view MasterKeyOf(const Record* aMaster) const;
  // Calls aVisit(index) for each record of the key, in order, until it returns false.
  template <class Visit>
  void ForEachOfKey(std::string_view aKey, Visit&& aVisit) const;
  // Indexes of the records of the current master record, ascending.
  const std::vector<std::size_t>& Matching() const;
  // Builds FByKey when it is not ready.
  void IndexKeys() const;
  // The record the cursor stands on: the current one while it matches the master, else the
  // first that does (a master that moved takes its details back to their first record).
  std::optional<std::size_t> Effective() const;
  std::optional<std::size_t> NextMatch(std::size_t aFrom) const;
  uint64_t MasterMoves() const;
  // Counts every change of this table and of its masters: what the current record depends on.
  uint64_t ChainVersion() const;
  void Touch() { ++FVersion; }
  void ForgetWrittenFields();
  const Record* CurrentRecord() const;
  Record* EditableRecord();

  std::string FName;
  std::vector<std::unique_ptr<Field>> FFields;
  // Indexes of the required fields, which a post checks; rebuilt when a field's flag changes.
  std::vector<std::size_t> FRequiredFields;
  bool FRequiredReady = false;
  NameMap<Field*> FFieldIndex;
  NameLookupCache<Field> FNameCache;
  std::vector<Record> FRecords;
  Record FBuffer;                       // the record being inserted or edited
  // Records of an emptied table, reused by Append: a note opens and drops hundreds of records,
  // and each would otherwise cost an allocation of its values.
  std::vector<Record> FSpare;
  std::optional<std::size_t> FCurrent;  // index into FRecords of the current record
  bool FEof = false;                    // Next ran past the last record ...
  uint64_t FEofMaster = 0;              // ... and the master has not moved since
  uint64_t FMoves = 0;                  // counts cursor moves and record changes
  uint64_t FVersion = 0;                // counts every change, field writes included
  // The record Effective found, valid while ChainVersion is unchanged: a detail's fields are
  // read many times per master move, and each lookup would compare the link again.
  mutable std::optional<std::size_t> FEffective;
  mutable uint64_t FEffectiveVersion = UINT64_MAX;
  bool FModified = false;
  std::vector<int> FWrittenFields;
  uint64_t FContentEpoch = 1;  // counts the emptyings; a field's FWrittenIn is of one of them
  TDataSetState FState = TDataSetState::dsInactive;
  DataSource* FMasterSource = nullptr;
  std::vector<DataSet*> FDetails;  // tables whose master source is this table
  std::string FMasterFields;
  std::string FIndexFieldNames;
  // Resolved link: (detail field index, master field) pairs, rebuilt when the link changes.
  mutable std::vector<std::pair<int, const Field*>> FLink;
  mutable bool FLinkReady = false;
  // Key -> indexes of the records that carry it: a detail finds the records of its master's
  // current record without comparing every record. Rebuilt after a change it cannot follow.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  mutable std::unordered_map<std::string, std::vector<std::size_t>, KeyHash, std::equal_to<>> FByKey;
  mutable std::string FKeyBuffer;
  mutable std::string FRecordKeyBuffer;
  mutable std::vector<std::string_view> FMasterKeys;  // of ShownForEach
  mutable bool FByKeyReady = false;
  // What Matching found, while the masters and the index are unchanged.
  mutable const std::vector<std::size_t>* FMatching = nullptr;
  mutable uint64_t FMatchingVersion = UINT64_MAX;
  // Up to kScanLimit records, Matching compares them all instead (see Matching).
  static constexpr std::size_t kScanLimit = 32;
  mutable std::vector<std::size_t> FScanned;
  mutable bool FScanReady = false;
  mutable uint64_t FScanVersion = 0;
  // A detail's records are appended under their master, so the records of one key sit
  // together in runs. While the runs' keys ascend (handles do) no key has two runs, and a
  // master's records are the one run of its key, found without comparing every record.
  // Valid until the records change; for a link of one field.
  bool AscendingRuns() const;
  // Index of the run of aKey, FRunStarts.size() when none; where a run ends.
  std::size_t RunOf(std::string_view aKey) const;
  std::size_t RunEnd(std::size_t aRun) const;
  mutable std::vector<std::size_t> FRunStarts;
  mutable std::size_t FLastRun = 0;
  mutable bool FRunsAscending = true;
  mutable bool FRunsReady = false;
  int FDisabled = 0;
};

}  // namespace kel::ds
