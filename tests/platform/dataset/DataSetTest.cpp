#include "platform/dataset/DataSet.h"

#include <gtest/gtest.h>

#include "kelNFELib.hpp"

namespace kel::ds {

namespace {

std::unique_ptr<DataSet> Table(const char* name, std::initializer_list<std::pair<const char*, int>> fields) {
  auto t = std::make_unique<DataSet>(name);
  for (const auto& [n, size] : fields) t->AddField(std::make_unique<Field>(n, size));
  t->CreateDataSet();
  return t;
}

}  // namespace

TEST(DataSet, RecordLifeAndStates) {
  auto t = Table("T", {{"a", 3}, {"b", 10}});
  EXPECT_EQ(t->State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(t->Eof());
  EXPECT_THROW(t->FieldByName("a").SetAsString("x"), EDatabaseError);  // not in edit mode
  t->Append();
  EXPECT_EQ(t->State(), TDataSetState::dsInsert);
  EXPECT_TRUE(t->FieldByName("A").IsNull());
  t->FieldByName("a").SetAsString("çãoxyz");  // cut to 3 characters, not bytes
  EXPECT_EQ(t->FieldByName("a").AsString(), "ção");
  t->Post();
  t->Append();
  t->FieldByName("b").SetAsString("dois");
  t->Cancel();
  EXPECT_EQ(t->RecordCount(), 1);
  t->Edit();
  t->FieldByName("b").SetAsString("editado");
  t->Post();
  t->First();
  EXPECT_EQ(t->FieldByName("b").AsString(), "editado");
  t->Next();
  EXPECT_TRUE(t->Eof());
  EXPECT_EQ(t->FindField("zz"), nullptr);
  EXPECT_THROW(t->FieldByName("zz"), EDatabaseError);
  t->EmptyDataSet();
  EXPECT_TRUE(t->IsEmpty());
}

// The fields given a value are listed once each, in the order of their first value, until
// the table is emptied; an empty value lists nothing. A writer skips every field not listed,
// so a value written and not listed would be lost.
TEST(DataSet, ListsTheFieldsGivenAValueUntilEmptied) {
  auto t = Table("T", {{"a", 3}, {"b", 10}, {"c", 5}});
  EXPECT_TRUE(t->WrittenFields().empty());
  t->Append();
  t->FieldByName("c").SetAsString("");
  t->FieldByName("b").SetAsString("um");
  t->Post();
  t->Append();
  t->FieldByName("b").SetAsString("dois");
  t->FieldByName("a").SetAsString("x");
  t->Cancel();  // a cancelled value may stay listed: listing too much only costs a look
  EXPECT_EQ(t->WrittenFields(), (std::vector<int>{1, 0}));
  t->EmptyDataSet();
  EXPECT_TRUE(t->WrittenFields().empty());
  t->Append();
  t->FieldByName("b").SetAsString("tres");
  EXPECT_EQ(t->WrittenFields(), (std::vector<int>{1}));
}

TEST(DataSet, EventsAndAFailedPostKeepsTheRecordOpen) {
  auto t = Table("T", {{"a", 3}});
  std::vector<std::string> events;
  t->BeforeInsert = [&](DataSet&) { events.push_back("before-insert"); };
  t->AfterInsert = [&](DataSet& d) {
    events.push_back("after-insert");
    d.FieldByName("a").SetAsString("1");
  };
  t->BeforePost = [&](DataSet& d) {
    if (d.FieldByName("a").AsString() == "bad") throw EDatabaseError("recusado");
  };
  t->Append();
  EXPECT_EQ(events, (std::vector<std::string>{"before-insert", "after-insert"}));
  t->FieldByName("a").SetAsString("bad");
  EXPECT_THROW(t->Post(), EDatabaseError);
  EXPECT_EQ(t->State(), TDataSetState::dsInsert);
  t->FieldByName("a").SetAsString("ok");
  t->Post();
  EXPECT_EQ(t->RecordCount(), 1);
}

TEST(DataSet, DetailShowsTheRecordsOfTheCurrentMaster) {
  auto master = Table("M", {{"handle", 5}});
  auto detail = Table("D", {{"key", 5}, {"v", 5}});
  DataSource source(master.get());
  detail->SetMasterSource(&source);
  detail->SetMasterFields("handle");
  detail->SetIndexFieldNames("key");
  for (const char* h : {"1", "2"}) {
    master->Append();
    master->FieldByName("handle").SetAsString(h);
    master->Post();
    for (int i = 0; i < (h[0] == '1' ? 2 : 1); ++i) {
      detail->Append();
      detail->FieldByName("key").SetAsString(h);
      detail->FieldByName("v").SetAsString(std::string(h) + "-" + std::to_string(i));
      detail->Post();
    }
  }
  std::vector<std::string> seen;
  for (master->First(); !master->Eof(); master->Next())
    for (detail->First(); !detail->Eof(); detail->Next()) seen.push_back(detail->FieldByName("v").AsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"1-0", "1-1", "2-0"}));
  master->First();
  EXPECT_EQ(detail->RecordCount(), 2);
  // A master that moves takes its detail back to the detail's first record.
  master->Next();
  EXPECT_EQ(detail->FieldByName("v").AsString(), "2-0");
  detail->SetMasterSource(nullptr);
  EXPECT_EQ(detail->RecordCount(), 3);
}

// Small and large details find their master's records alike (a few are compared one by one,
// many through an index), through a link of two fields, after an edit that moves a record to
// another master, and after the table is emptied and filled again with reused records.
TEST(DataSet, DetailOfAnySizeFollowsItsMaster) {
  for (int perMaster : {1, 10, 16, 17, 40}) {
    SCOPED_TRACE(perMaster);
    auto master = Table("M", {{"a", 5}, {"b", 5}});
    auto detail = Table("D", {{"ka", 5}, {"kb", 5}, {"v", 40}});
    DataSource source(master.get());
    detail->SetMasterSource(&source);
    detail->SetMasterFields("a;b");
    detail->SetIndexFieldNames("ka;kb");
    for (int round = 0; round < 2; ++round) {
      detail->EmptyDataSet();
      master->EmptyDataSet();
      // Masters "1|2" and "12|" differ although their fields joined are the same text.
      for (auto [a, b] : {std::pair{"1", "2"}, std::pair{"12", ""}}) {
        master->Append();
        master->FieldByName("a").SetAsString(a);
        master->FieldByName("b").SetAsString(b);
        master->Post();
        for (int i = 0; i < perMaster; ++i) {
          detail->Append();
          detail->FieldByName("ka").SetAsString(a);
          detail->FieldByName("kb").SetAsString(b);
          detail->FieldByName("v").SetAsString(std::string(a) + "-" + std::to_string(round) + "-" +
                                               std::to_string(i) + " a value longer than its buffer");
          detail->Post();
        }
      }
      master->First();
      ASSERT_EQ(detail->RecordCount(), perMaster);
      EXPECT_EQ(detail->FieldByName("v").AsString().substr(0, 5), "1-" + std::to_string(round) + "-0");
      // The first detail of master "1|2" moves to master "12|".
      detail->First();
      detail->Edit();
      detail->FieldByName("ka").SetAsString("12");
      detail->FieldByName("kb").SetAsString("");
      detail->Post();
      EXPECT_EQ(detail->RecordCount(), perMaster - 1);
      master->Next();
      EXPECT_EQ(detail->RecordCount(), perMaster + 1);
      int seen = 0;
      for (detail->First(); !detail->Eof(); detail->Next()) {
        EXPECT_EQ(detail->FieldByName("ka").AsString(), "12");
        ++seen;
      }
      EXPECT_EQ(seen, perMaster + 1);
    }
  }
}

// A detail linked by one field finds each master's records whatever order they were added
// in: grouped under ascending handles (the usual case, found by run), grouped under keys that
// do not ascend, interleaved, and after an edit moves a record to another master. Masters are
// visited forwards, backwards and out of order.
TEST(DataSet, DetailOfOneKeyFindsItsRecordsInAnyOrder) {
  const std::vector<std::vector<std::string>> orders = {
      {"1", "1", "2", "3", "3", "3", "10"},  // grouped, ascending as handles do ("10" after "3")
      {"3", "3", "1", "2", "2"},             // grouped, not ascending
      {"10", "9"},                           // "10" is more than "9" as text
      {"1", "2", "1", "3", "2"},             // interleaved
      {"", "1", "", "2"},                    // empty keys match the master without a handle
  };
  for (const auto& keys : orders) {
    SCOPED_TRACE(::testing::PrintToString(keys));
    for (bool edit : {false, true}) {
      auto master = Table("M", {{"handle", 5}});
      auto detail = Table("D", {{"key", 5}, {"v", 5}});
      DataSource source(master.get());
      detail->SetMasterSource(&source);
      detail->SetMasterFields("handle");
      detail->SetIndexFieldNames("key");
      std::vector<std::string> handles = {"", "1", "2", "3", "9", "10", "4"};
      for (const auto& h : handles) {
        master->Append();
        master->FieldByName("handle").SetAsString(h);
        master->Post();
      }
      std::vector<std::string> recordKeys = keys;
      for (std::size_t i = 0; i < keys.size(); ++i) {
        detail->Append();
        detail->FieldByName("key").SetAsString(keys[i]);
        detail->FieldByName("v").SetAsString(std::to_string(i));
        detail->Post();
      }
      if (edit) {  // the last record moves to master "4"
        detail->SetMasterSource(nullptr);
        for (detail->First(); !detail->Eof(); detail->Next()) {}
        detail->Edit();
        detail->FieldByName("key").SetAsString("4");
        detail->Post();
        recordKeys.back() = "4";
        detail->SetMasterSource(&source);
      }
      auto visit = [&](int aMaster) {
        master->First();
        for (int m = 0; m < aMaster; ++m) master->Next();
        std::vector<std::string> expected, seen;
        for (std::size_t i = 0; i < recordKeys.size(); ++i)
          if (recordKeys[i] == handles[static_cast<std::size_t>(aMaster)]) expected.push_back(std::to_string(i));
        for (detail->First(); !detail->Eof(); detail->Next()) seen.push_back(detail->FieldByName("v").AsString());
        EXPECT_EQ(seen, expected) << "master " << handles[static_cast<std::size_t>(aMaster)];
        EXPECT_EQ(detail->RecordCount(), static_cast<int>(expected.size()));
      };
      for (int m : {0, 1, 2, 3, 4, 5, 6, 6, 5, 4, 3, 2, 1, 0, 3, 1, 5, 2}) visit(m);
    }
  }
}

// A detail's open record belongs to the master record it was opened under: posting or moving
// the master posts it (a changed one) or drops it (an untouched one).
TEST(DataSet, MasterThatPostsOrMovesClosesTheOpenRecordOfItsDetail) {
  auto master = Table("M", {{"handle", 5}});
  auto detail = Table("D", {{"key", 5}, {"v", 5}});
  DataSource source(master.get());
  detail->SetMasterSource(&source);
  detail->SetMasterFields("handle");
  detail->SetIndexFieldNames("key");
  master->Append();
  master->FieldByName("handle").SetAsString("1");
  detail->Append();
  detail->FieldByName("key").SetAsString("1");
  detail->FieldByName("v").SetAsString("a");
  master->Post();
  EXPECT_EQ(detail->State(), TDataSetState::dsBrowse);
  EXPECT_THROW(detail->FieldByName("v").SetAsString("b"), EDatabaseError);  // no longer open
  detail->Append();  // untouched: dropped when the master moves
  master->Append();
  EXPECT_EQ(detail->State(), TDataSetState::dsBrowse);
  master->FieldByName("handle").SetAsString("2");
  master->Post();
  detail->Append();
  detail->FieldByName("key").SetAsString("2");
  detail->FieldByName("v").SetAsString("c");
  master->First();
  EXPECT_EQ(detail->State(), TDataSetState::dsBrowse);
  detail->SetMasterSource(nullptr);
  std::vector<std::string> all;
  for (detail->First(); !detail->Eof(); detail->Next()) all.push_back(detail->FieldByName("v").AsString());
  EXPECT_EQ(all, (std::vector<std::string>{"a", "c"}));
}

// Teardown with a detail open on a value its post refuses: a table unlinks from its master,
// and is destroyed, without posting its details, so no destructor raises while an earlier
// failure unwinds.
TEST(DataSet, UnlinkingAndDestroyingAMasterOfARefusedOpenDetailNeverRaise) {
  for (const bool masterFirst : {true, false}) {
    auto grand = Table("G", {{"handle", 5}});
    auto master = Table("M", {{"handle", 5}, {"key", 5}});
    auto detail = Table("D", {{"key", 5}, {"v", 5}});
    DataSource gs(grand.get()), ms(master.get());
    master->SetMasterSource(&gs);
    master->SetMasterFields("handle");
    master->SetIndexFieldNames("key");
    detail->SetMasterSource(&ms);
    detail->SetMasterFields("handle");
    detail->SetIndexFieldNames("key");
    detail->BeforePost = [](DataSet&) { throw EDatabaseError("recusado"); };
    grand->Append();
    grand->FieldByName("handle").SetAsString("1");
    grand->Post();
    master->Append();
    master->FieldByName("handle").SetAsString("1");
    master->FieldByName("key").SetAsString("1");
    master->Post();
    detail->Append();
    detail->FieldByName("key").SetAsString("1");
    detail->FieldByName("v").SetAsString("XX");
    EXPECT_THROW(master->First(), EDatabaseError);  // moving the master posts the detail
    master->DetachMaster();
    EXPECT_EQ(master->MasterSource(), nullptr);
    EXPECT_EQ(grand->RecordCount(), 1);
    EXPECT_EQ(detail->State(), TDataSetState::dsInsert);  // nothing posted nor dropped
    EXPECT_EQ(detail->FieldByName("v").AsString(), "XX");
    if (masterFirst) {
      master.reset();
      EXPECT_EQ(detail->MasterSource(), nullptr);
      EXPECT_EQ(detail->State(), TDataSetState::dsInsert);
    }
    detail.reset();
    master.reset();
  }
}

TEST(DataSet, TableCannotBeItsOwnMaster) {
  auto a = Table("A", {{"handle", 5}});
  auto b = Table("B", {{"handle", 5}});
  DataSource sa(a.get()), sb(b.get());
  EXPECT_THROW(a->SetMasterSource(&sa), EDatabaseError);
  b->SetMasterSource(&sa);
  EXPECT_THROW(a->SetMasterSource(&sb), EDatabaseError);
  EXPECT_EQ(a->MasterSource(), nullptr);
}

TEST(DataSet, MovingToTheFirstRecordKeepsAChangedOpenRecord) {
  auto t = Table("T", {{"a", 3}});
  t->Append();
  t->FieldByName("a").SetAsString("1");
  t->First();  // a reader walking the table must not lose what a writer left open
  EXPECT_EQ(t->State(), TDataSetState::dsBrowse);
  ASSERT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(t->FieldByName("a").AsString(), "1");
  t->Append();
  t->First();  // nothing was written into this one
  EXPECT_EQ(t->RecordCount(), 1);
}

TEST(DataSet, FieldDefinitionErrors) {
  DataSet t("T");
  t.AddField(std::make_unique<Field>("a", 3));
  EXPECT_THROW(t.AddField(std::make_unique<Field>("A", 3)), EDatabaseError);
  EXPECT_THROW(t.AddField(std::make_unique<Field>("b", 0)), EDatabaseError);
}

// Reading a detail for each record of its master without moving it shows what moving the
// master shows: small and indexed details, a detail of a detail, a master without details, and
// a detail whose cursor stands on a later record of its master.
TEST(DataSet, DetailReadForEachMasterRecordAgreesWithMovingTheMaster) {
  for (int perMaster : {1, 3, 40}) {
    SCOPED_TRACE(perMaster);
    auto master = Table("H", {{"handle", 5}});
    auto detail = Table("DI", {{"handle", 5}, {"handleH", 5}, {"v", 10}});
    auto grand = Table("ADI", {{"handleDI", 5}, {"v", 10}});
    DataSource sm(master.get()), sd(detail.get());
    detail->SetMasterSource(&sm);
    detail->SetMasterFields("handle");
    detail->SetIndexFieldNames("handleH");
    grand->SetMasterSource(&sd);
    grand->SetMasterFields("handle");
    grand->SetIndexFieldNames("handleDI");
    int handle = 0;
    for (const char* h : {"7", "8", "9"}) {
      master->Append();
      master->FieldByName("handle").SetAsString(h);
      master->Post();
      if (std::string(h) == "8") continue;  // a master record without details
      for (int i = 0; i < perMaster; ++i) {
        const std::string dh = std::to_string(++handle);
        detail->Append();
        detail->FieldByName("handle").SetAsString(dh);
        detail->FieldByName("handleH").SetAsString(h);
        detail->FieldByName("v").SetAsString(std::string(h) + "." + std::to_string(i));
        detail->Post();
        for (int j = 0; j < 2; ++j) {
          grand->Append();
          grand->FieldByName("handleDI").SetAsString(dh);
          grand->FieldByName("v").SetAsString(dh + "." + std::to_string(j));
          grand->Post();
        }
      }
    }
    // The detail's cursor on the last record of master 9, which master 9 shows instead of its first.
    master->First();
    master->Next();
    master->Next();
    for (detail->First(); !detail->Eof(); detail->Next()) {
    }
    std::vector<const DataSet::Record*> masters, records;
    master->VisibleRecords(masters);
    ASSERT_EQ(masters.size(), 3u);
    std::size_t k = 0;
    for (master->First(); !master->Eof(); master->Next(), ++k) {
      EXPECT_EQ(master->CurrentValues(), masters[k]);
      const DataSet::Record* shown = detail->ShownFor(masters[k]);
      EXPECT_EQ(shown, detail->CurrentValues()) << k;
      EXPECT_EQ(grand->ShownFor(shown), grand->CurrentValues()) << k;
      if (k == 2) {
        EXPECT_EQ(*(*shown)[2], "9." + std::to_string(perMaster - 1));
      }
    }
    // All masters at once show the same, and so do masters given twice (read one by one).
    std::vector<const DataSet::Record*> each, twice = masters;
    twice.push_back(masters[0]);
    for (const auto& list : {masters, twice}) {
      detail->ShownForEach(list, each);
      ASSERT_EQ(each.size(), list.size());
      for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(each[i], detail->ShownFor(list[i])) << i;
    }
    k = 0;
    for (master->First(); !master->Eof(); master->Next(), ++k) {
      detail->RecordsFor(masters[k], records);
      std::vector<const DataSet::Record*> walked;
      for (detail->First(); !detail->Eof(); detail->Next()) walked.push_back(detail->CurrentValues());
      EXPECT_EQ(records, walked) << k;
      EXPECT_EQ(records.size(), k == 1 ? 0u : static_cast<std::size_t>(perMaster));
    }
  }
}

}  // namespace kel::ds
