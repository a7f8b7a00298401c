// Reads that take the neighbouring key of a leaf directly against reads that
// always go through MoveBy: twin tables take the same random reads, ranges,
// filters and index switches, and the same changes between the reads made
// by another cursor of the process or by another process, and must show
// the same records with the same edges and numbers.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/test_navigation_world.h"
#include "engine/storage/data_session.h"
#include "engine/support/engine_error.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::ByKm;
using testing::ByName;
using testing::ByNameKm;
using testing::KmOf;
using testing::NavRow;
using testing::NavSettings;
using testing::NavWorld;
using testing::TempFolder;
using testing::TestSlotFilter;

constexpr int32_t kMileages = 150;

std::vector<uint8_t> RowOf(TDataCursor& Cursor, int32_t Km) {
    return NavRow(Cursor, "N" + std::to_string(1000 + Km), Km, Km % 7);
}

// The slot of the record with mileage Km, 0 when there is none.
int32_t SlotOf(TDataCursor& Cursor, int32_t Km) {
    std::vector<uint8_t> row = RowOf(Cursor, Km);
    const uint8_t index = Cursor.IndexPos();
    Cursor.SetIndexPos(ByKm);
    const int32_t slot =
        Cursor.Find(false, row.data(), 1, false, 0, nullptr) ? Cursor.PhysicalRecordNumber() : 0;
    Cursor.SetIndexPos(index);
    return slot;
}

// Under the write lock of Cursor's table: the record of mileage Removed
// goes (when there is one) and one of mileage Added comes (when there is
// none), then the change is flushed as a commit.
void ChangeRecords(TDataCursor& Cursor, int32_t Removed, int32_t Added) {
    Cursor.WriteLockTable();
    if (const int32_t slot = SlotOf(Cursor, Removed); slot != 0) testing::RemoveNavRecord(Cursor, slot);
    if (SlotOf(Cursor, Added) == 0) testing::AddNavRecord(Cursor, RowOf(Cursor, Added));
    Cursor.FlushBuffers(true, false, false, false, false);
    Cursor.WriteUnlockTable();
}

void ChangeRecordsInChild(const std::string& Folder, int32_t Removed, int32_t Added) {
    const int status = testing::InChildProcess([&] {
        testing::TableWorld world(Folder);
        auto cursor = testing::NewCursor(*world.directory, "T10_NAV");
        cursor->OpenCursor();
        ChangeRecords(*cursor, Removed, Added);
        cursor->CloseCursor();
        return 0;
    });
    ASSERT_EQ(status, 0);
}

// One table with the cursor under test and another cursor of the process
// on the same table.
struct Twin {
    explicit Twin(bool LeafSteps) : w(folder.Path(), NavSettings{.Exclusive = false}) {
        w.LoadMileages(kMileages);
        w.cursor->SetLeafSteps(LeafSteps);
        other = testing::NewCursor(*w.world->directory, "T10_NAV");
        other->OpenCursor();
    }
    ~Twin() {
        if (filter) w.cursor->Filters().DetachFilter(*filter);
        other->CloseCursor();
    }
    TempFolder folder;
    NavWorld w;
    std::unique_ptr<TDataCursor> other;
    std::unique_ptr<TestSlotFilter> filter; // by record slots, into bit sets
    int32_t condition = 0;                  // the handle of a filter by a condition
    bool keyReads = false;
};

// What a read showed: its code, the record, the edges and the number.
struct Seen {
    int32_t Code = 0;
    std::vector<uint8_t> Row;
    bool BOF = false, EOF_ = false;
    int32_t Number = 0;
    bool operator==(const Seen&) const = default;
};

Seen Look(TDataCursor& Cursor, int32_t Code, std::vector<uint8_t> Row) {
    return {Code, std::move(Row), Cursor.IsBOF(), Cursor.IsEOF(), Cursor.RecordNumber()};
}

// One random run of kSteps reads and changes on twin tables, from Seed;
// Strict: with strict change detection.
void CompareTwins(uint32_t Seed, bool Strict) {
    constexpr int kSteps = 400;
    {
        SCOPED_TRACE("seed " + std::to_string(Seed));
        std::mt19937 random(Seed);
        auto below = [&](int32_t N) { return static_cast<int32_t>(random() % static_cast<uint32_t>(N)); };
        Twin direct(true), moved(false);
        Twin* twins[] = {&direct, &moved};
        for (Twin* t : twins)
            t->w.world->session.SetStrictChangeDetection(Strict);
        for (int step = 0; step < kSteps; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const int32_t op = below(100);
            // Drawn once for both twins.
            const int32_t a = below(2 * kMileages) + 1, b = below(2 * kMileages) + 1;
            std::set<int32_t> passing;
            for (int32_t slot = 1; slot <= 2 * kMileages; ++slot)
                if (below(4) != 0) passing.insert(slot);
            const uint8_t indexes[] = {ByKm, ByName, ByNameKm};
            const uint8_t index = indexes[below(3)];
            // A condition on the mileage that the filter view takes, alone or
            // with one it checks on the view's records.
            const std::string condition = "Km BETWEEN " + std::to_string(std::min(a, b)) + " AND " +
                                          std::to_string(std::max(a, b)) +
                                          (below(2) == 0 ? "" : " AND Dia < 4");
            if (step % 50 == 25) {
                for (Twin* t : twins)
                    ChangeRecordsInChild(t->folder.Path(), a, b);
                continue;
            }
            Seen seen[2];
            for (int i = 0; i < 2; ++i) {
                TDataCursor& cursor = *twins[i]->w.cursor;
                std::vector<uint8_t> row(cursor.RecordSize());
                int32_t code = 0;
                if (op < 40) {
                    code = cursor.GetNextRecord(row.data());
                } else if (op < 65) {
                    code = cursor.GetPriorRecord(row.data());
                } else if (op < 68) {
                    cursor.SetToBegin();
                } else if (op < 71) {
                    cursor.SetToEnd();
                } else if (op < 76) {
                    const std::vector<uint8_t> low = RowOf(cursor, std::min(a, b));
                    const std::vector<uint8_t> high = RowOf(cursor, std::max(a, b));
                    cursor.SetRange(false, low.data(), 1, high.data(), 1);
                } else if (op < 78) {
                    cursor.ResetRange();
                } else if (op < 80) {
                    cursor.ResetRange();
                    cursor.SetIndexPos(index);
                } else if (op < 82) {
                    Twin& t = *twins[i];
                    if (t.filter) {
                        cursor.Filters().DetachFilter(*t.filter);
                        t.filter.reset();
                    } else {
                        t.filter = std::make_unique<TestSlotFilter>(passing);
                        cursor.Filters().AttachFilter(*t.filter);
                    }
                    cursor.RefreshRangeAndFilters();
                } else if (op < 86) {
                    Twin& t = *twins[i];
                    if (t.condition != 0) {
                        cursor.DropFilter(t.condition);
                        t.condition = 0;
                    } else {
                        cursor.AddFilter(nullptr, condition.c_str(), nullptr, true, nullptr, false, true,
                                         false, false, t.condition);
                        cursor.ActivateFilter(t.condition);
                    }
                } else if (op < 89) {
                    // Records made from the keys of the indexes that hold the
                    // mileage, read from the file on the others.
                    Twin& t = *twins[i];
                    t.keyReads = !t.keyReads;
                    if (t.keyReads)
                        cursor.SetKeyReadFields({2}, nullptr);
                    else
                        cursor.ClearKeyReadFields();
                } else {
                    ChangeRecords(*twins[i]->other, a, b);
                    continue;
                }
                seen[i] = Look(cursor, code, row);
            }
            ASSERT_TRUE(seen[0] == seen[1])
                << "op " << op << ": code " << seen[0].Code << " / " << seen[1].Code << ", km "
                << KmOf(*direct.w.cursor, seen[0].Row.data()) << " / "
                << KmOf(*moved.w.cursor, seen[1].Row.data()) << ", number " << seen[0].Number << " / "
                << seen[1].Number;
        }
    }
}

uint32_t SeedOf(int Case) {
    return static_cast<uint32_t>(Case) * 7919u + 17u;
}

TEST(LeafSteps, ReadTheSameRecordsAsStepsThroughMoveBy) {
    const int cases = testing::RandomCaseCount("VELQOR_LEAF_STEP_CASES", 4);
    for (int c = 0; c < cases; ++c)
        CompareTwins(SeedOf(c), c % 2 == 1);
}

// In this run a walk across leaves meets another process's commit at a page
// the cache misses, which frees the cache with the pages the walk holds: the
// walk must start again without putting them back.
TEST(LeafSteps, WalkMeetsAnotherProcessCommitAtACacheMiss) {
    CompareTwins(SeedOf(28), false);
}

} // namespace
} // namespace velqor
