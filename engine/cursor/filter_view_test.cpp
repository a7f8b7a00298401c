// Filters that a key range of the cursor's own index answers, against the
// same conditions evaluated into bit sets: the same records in the same
// order both ways, the same counts, logical numbers and seeks, also while
// the cursor itself appends and deletes during the read. A condition OR'ed
// with a false one keeps the bit sets: that is the reference side.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/test_filter_world.h"
#include "engine/support/bytes.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::MeasureRecord;
using testing::NewCursor;
using testing::RandomMeasure;
using testing::RecordEvaluated;
using testing::TableWorld;
using testing::TempFolder;
using testing::TMeasure;

constexpr const char* TableName = "T09_MEDIDAS";

struct TViewCase {
    uint8_t IndexPos;
    const char* Condition;
    // Whether the view takes it (else both sides use bit sets).
    bool Viewed;
};

// Per index: the one column it is on, conditions at the edges of the order,
// NULLs, empty ranges, partial texts, two bounds that meet, and conditions
// the range does not answer (read on the range's records).
const TViewCase Cases[] = {
    {0, "Id BETWEEN 10 AND 40", true},
    {0, "Id < 1", true},
    {0, "Id >= 1", true},
    {0, "Id > 2147483647", true},
    {0, "Id BETWEEN 10 AND 60 AND Km > 2", true},
    {0, "Id <= 30 AND Id > 12 AND Obs <> 1", true},
    {1, "Nome = 'ab'", true},
    {1, "Nome >= 'b'", true},
    {1, "Nome < 'ab'", true},
    {1, "Nome IS NULL", true},
    {1, "Nome = 'ab*'", true},
    {1, "Nome <> 'ab'", false},
    {2, "Km > 3", true},
    {2, "Km BETWEEN 1 AND 4", true},
    {2, "Km <= -1", true},
    {2, "Km >= 3 AND Km < 6", true},
    {2, "Km BETWEEN 2 AND 5 AND Obs < 3", true},
    {2, "Km IS NULL", true},
    {2, "Km IN (1, 2)", false},
    {3, "Preco < 0", true},
    {4, "Dia BETWEEN '2021-06-25' AND '2021-07-03'", true},
    {5, "Valor > 0", true},
    {6, "UPPER(Sigla) = 'AB'", true},
    {1, "Km = 3", false},
};

class FilterViewTest : public ::testing::Test {
  protected:
    void Build(int32_t Records, uint32_t Seed) {
        world = std::make_unique<TableWorld>(folder.Path());
        TCursorCreateParams params = testing::MeasureTable(0);
        params.OverwriteExisting = true;
        testing::CreateTable(*world->directory, TableName, params);
        auto maker = NewCursor(*world->directory, TableName, true);
        maker->OpenCursor();
        random.seed(Seed);
        for (int32_t id = 1; id <= Records; ++id) {
            auto record = MeasureRecord(*maker, RandomMeasure(random, id));
            maker->AppendRecord(record.data(), false, true, false, false, false);
        }
        // Deleted slots among the live ones.
        std::vector<uint8_t> buffer(maker->RecordSize());
        maker->SetToBegin();
        for (int32_t i = 0; maker->GetNextRecord(buffer.data()) == 0; ++i)
            if (i % 7 == 3) maker->DeleteRecord(buffer.data(), false);
    }

    // A shared cursor on the index with the condition active; Reference
    // keeps it from the view.
    std::unique_ptr<TDataCursor> Open(uint8_t IndexPos, const std::string& Condition, bool Reference,
                                      bool Ranged) {
        auto cursor = NewCursor(*world->directory, TableName, false);
        cursor->OpenCursor();
        cursor->SetIndexPos(IndexPos);
        if (Ranged) {
            // Km's index is descending: its range runs from high to low.
            TMeasure low, high;
            low.Km = 0;
            high.Km = 6;
            auto l = MeasureRecord(*cursor, low), h = MeasureRecord(*cursor, high);
            cursor->SetRange(false, h.data(), 1, l.data(), 1);
        }
        const std::string text = Reference ? "(" + Condition + ") OR 2 > 3" : Condition;
        int32_t handle = 0;
        cursor->AddFilter(nullptr, text.c_str(), nullptr, true, nullptr, false, true, false, false, handle);
        cursor->ActivateFilter(handle);
        return cursor;
    }

    static int32_t IdOf(TDataCursor& Cursor, const uint8_t* Buffer) {
        uint8_t id[4] = {};
        bool blank = false;
        Cursor.Layout().GetField(testing::mfId, Buffer, id, blank);
        return blank ? 0 : GetLE<int32_t>(id);
    }

    // Each record read from one end to the other: its ID and logical number.
    static std::vector<std::pair<int32_t, int32_t>> Walk(TDataCursor& Cursor, bool Forward) {
        std::vector<std::pair<int32_t, int32_t>> rows;
        std::vector<uint8_t> buffer(Cursor.RecordSize());
        Forward ? Cursor.SetToBegin() : Cursor.SetToEnd();
        while ((Forward ? Cursor.GetNextRecord(buffer.data()) : Cursor.GetPriorRecord(buffer.data())) == 0)
            rows.emplace_back(IdOf(Cursor, buffer.data()), Cursor.RecordNumber());
        return rows;
    }

    // Where a seek of Key leaves the cursor.
    static std::tuple<bool, int32_t, bool, bool> Seek(TDataCursor& Cursor, const uint8_t* Key, bool Near) {
        const bool found = Cursor.FindKey(Key, Near, false);
        return {found, Cursor.PhysicalRecordNumber(), Cursor.IsBOF(), Cursor.IsEOF()};
    }

    TempFolder folder;
    std::unique_ptr<TableWorld> world;
    std::mt19937 random;
};

TEST_F(FilterViewTest, ViewReadsWhatBitSetsGive) {
    Build(300, 21);
    for (const TViewCase& c : Cases) {
        for (const bool ranged : {false, true}) {
            if (ranged && c.IndexPos != 2) continue;
            SCOPED_TRACE(std::string(c.Condition) + (ranged ? " in a range" : ""));
            auto view = Open(c.IndexPos, c.Condition, false, ranged);
            auto reference = Open(c.IndexPos, c.Condition, true, ranged);
            // The view builds no bit set at all.
            EXPECT_EQ(view->Filters().FilterBitmap().BitCount() == 0, c.Viewed);
            int32_t handle = 0;
            view->AddFilter(nullptr, c.Condition, nullptr, true, nullptr, false, false, false, false, handle);
            const auto expected = RecordEvaluated(*view, view->FindFilter(handle).FilterTokens());
            view->DropFilter(handle);
            if (!ranged) {
                EXPECT_EQ(view->RecordCount(), int32_t(expected.size()));
            }
            ASSERT_EQ(view->RecordCount(), reference->RecordCount());
            for (const bool forward : {true, false})
                ASSERT_EQ(Walk(*view, forward), Walk(*reference, forward));
            // Seeks of every key the table holds, in and out of the view.
            std::vector<uint8_t> key(MaxKeyBufferSize);
            for (int32_t slot = 1; slot <= view->PhysicalRecordsUsed(); slot += 3) {
                TRecord* record = nullptr;
                ASSERT_TRUE(view->GetDataRecord(slot, false, false, record));
                view->GetKeyValues(record->Buffer(), key.data());
                view->PutDataRecord(record);
                for (const bool near : {true, false})
                    ASSERT_EQ(Seek(*view, key.data(), near), Seek(*reference, key.data(), near))
                        << "slot " << slot << (near ? " near" : "");
            }
            for (int32_t number = 0; number <= view->RecordCount() + 1; number += 5)
                ASSERT_EQ(view->SetToRecordNumber(number), reference->SetToRecordNumber(number)) << number;
        }
    }
}

// A view's count of short ranges that start and end on either side of a
// leaf's edge, of keys the table lacks, and of values shared by records
// over many leaves: the live records the range holds, counted by reading.
TEST_F(FilterViewTest, CountsOfShortAndLongRangesMatchTheRecords) {
    Build(1500, 5);
    std::map<int32_t, int32_t> ids, kms;
    {
        auto reader = NewCursor(*world->directory, TableName, false);
        reader->OpenCursor();
        std::vector<uint8_t> buffer(reader->RecordSize());
        reader->SetToBegin();
        while (reader->GetNextRecord(buffer.data()) == 0) {
            ++ids[IdOf(*reader, buffer.data())];
            uint8_t km[4] = {};
            bool blank = false;
            reader->Layout().GetField(testing::mfKm, buffer.data(), km, blank);
            if (!blank) ++kms[GetLE<int32_t>(km)];
        }
    }
    const auto within = [](const std::map<int32_t, int32_t>& Values, int32_t Low, int32_t High) {
        int32_t count = 0;
        for (auto at = Values.lower_bound(Low); at != Values.end() && at->first <= High; ++at)
            count += at->second;
        return count;
    };
    auto cursor = NewCursor(*world->directory, TableName, false);
    cursor->OpenCursor();
    const auto countOf = [&](uint8_t IndexPos, const std::string& Condition) {
        cursor->SetIndexPos(IndexPos);
        int32_t handle = 0;
        cursor->AddFilter(nullptr, Condition.c_str(), nullptr, true, nullptr, false, true, false, false,
                          handle);
        cursor->ActivateFilter(handle);
        EXPECT_EQ(cursor->Filters().FilterBitmap().BitCount(), 0) << Condition;
        const int32_t count = cursor->RecordCount();
        cursor->DropFilter(handle);
        return count;
    };
    for (int32_t id = -1; id <= 1510; id += 2) {
        for (const int32_t width : {0, 1, 5, 90}) {
            const std::string condition =
                width == 0 ? "Id = " + std::to_string(id)
                           : "Id BETWEEN " + std::to_string(id) + " AND " + std::to_string(id + width);
            ASSERT_EQ(countOf(0, condition), within(ids, id, id + width)) << condition;
        }
    }
    // Km's index is not unique: equal values lie across many leaves.
    for (int32_t km = -3; km <= 10; ++km) {
        const std::string condition = "Km = " + std::to_string(km);
        ASSERT_EQ(countOf(2, condition), within(kms, km, km)) << condition;
    }
}

// A read that the cursor interrupts with its own appends and deletes goes
// on as it does over bit sets, with the same counts after every change.
TEST_F(FilterViewTest, ReadGoesOnThroughTheCursorsOwnChanges) {
    const int32_t steps = testing::RandomCaseCount("VELQOR_FILTER_VIEW_STEPS", 120);
    Build(200, 33);
    const TViewCase changing[] = {Cases[0], Cases[4], Cases[13], Cases[16]};
    int32_t nextId = 1000;
    for (const TViewCase& c : changing) {
        SCOPED_TRACE(c.Condition);
        auto view = Open(c.IndexPos, c.Condition, false, false);
        auto reference = Open(c.IndexPos, c.Condition, true, false);
        std::vector<uint8_t> buffer(view->RecordSize()), other(view->RecordSize());
        view->SetToBegin();
        for (int32_t step = 0; step < steps; ++step) {
            const uint32_t action = random() % 4;
            if (action == 0) {
                // Inside the condition's columns' small domains: often visible.
                TMeasure fresh = RandomMeasure(random, nextId);
                if (random() % 2 == 0) fresh.Id = int32_t(10 + random() % 40);
                if (fresh.Id != nextId) fresh.Id = nextId + 100000;
                ++nextId;
                auto record = MeasureRecord(*view, fresh);
                view->AppendRecord(record.data(), true, true, false, false, false);
            } else if (action == 1 && view->GetCurrentRecord(buffer.data(), false) == 0) {
                view->DeleteRecord(buffer.data(), true);
            } else {
                const int32_t code = view->GetNextRecord(buffer.data());
                if (code != 0) view->SetToBegin();
            }
            // The other cursor learns of the change at its next read.
            reference->Refresh();
            ASSERT_EQ(view->RecordCount(), reference->RecordCount()) << "step " << step;
            if (view->IsBOF() || view->IsEOF() || view->GetCurrentRecord(buffer.data(), false) != 0) continue;
            reference->SetToDataCursor(*view);
            // The next record both ways, then back to where the read was.
            const int32_t a = view->GetNextRecord(buffer.data());
            const int32_t b = reference->GetNextRecord(other.data());
            ASSERT_EQ(a, b) << "step " << step;
            if (a == 0) {
                ASSERT_EQ(IdOf(*view, buffer.data()), IdOf(*reference, other.data())) << "step " << step;
            }
            view->GetPriorRecord(buffer.data());
        }
        ASSERT_EQ(Walk(*view, true), Walk(*reference, true));
    }
}

} // namespace
} // namespace velqor
