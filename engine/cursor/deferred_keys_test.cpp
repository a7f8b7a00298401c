// Records appended straight into their slots while keys are deferred: the
// keys of the cursor's index, gathered as the records come, load that index
// as they stand while each comes after the one before, sorted else; what
// cannot be gathered goes back to the build from the records. Each case appends the same rows twice,
// once on the primary index (gathered) and once in physical order (built
// from the records), and both tables must read the same through every
// index, count the same and verify alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/deferred_keys.h"
#include "engine/cursor/test_rebuilt_tables.h"
#include "engine/storage/field_definition_format.h"

namespace velqor {
namespace {

using testing::ReadAll;
using testing::TReadRecord;

using TRows = std::vector<std::pair<std::string, int32_t>>;

// Nome, Km; the primary index unique on both, Nome without case, and a
// secondary index on Km.
TCursorCreateParams RowsTable() {
    TCursorCreateParams params;
    params.Table.IndexPageSize = 1024;
    params.Table.BlobBlockSize = 512;
    params.Table.FieldDefinitions = {testing::Field(1, "Nome", dtString, 12),
                                     testing::Field(2, "Km", dtInteger, 0)};
    params.Table.NumberOfIndexes = 1;
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    params.Table.IndexDefinitions[0] = testing::Index("", true, {1, 2}, 0, icFull);
    params.Table.IndexDefinitions[0].KeyCaseInsensitive = true;
    params.Table.IndexDefinitions[1] = testing::Index("ByKm", false, {2}, 0);
    return params;
}

struct TAppended {
    int32_t Count = 0;
    std::vector<std::vector<TReadRecord>> ByIndex;
    bool Sound = false;
};

class DeferredKeysTest : public ::testing::Test {
  protected:
    TAppended Append(const std::string& Name, const TRows& Rows, uint8_t IndexPos) {
        testing::CreateTable(world.Directory(), Name, RowsTable());
        TAppended appended;
        {
            auto cursor = world.Cursor(Name);
            cursor->SetSuppressTriggers(true);
            cursor->OpenCursor();
            cursor->SetIndexPos(IndexPos);
            std::vector<uint8_t> record(cursor->RecordSize());
            TDeferredKeys keys(*cursor, true);
            for (const auto& [nome, km] : Rows) {
                cursor->Layout().InitRecord(record.data());
                testing::PutTextField(*cursor, 1, record.data(), nome);
                testing::PutIntField(*cursor, 2, record.data(), km);
                keys.Append(record.data());
            }
            keys.Build();
            cursor->ForceRefresh();
            appended.Count = cursor->RecordCount();
            cursor->CloseCursor();
        }
        for (uint8_t pos = 0; pos <= 1; ++pos)
            appended.ByIndex.push_back(ReadAll(world.Directory(), Name, pos));
        appended.Sound = world.Cursor(Name)->RepairTable(true, false, false, false, false, false);
        return appended;
    }

    void ExpectSame(const TRows& Rows, const std::string& Label) {
        const TAppended gathered = Append("Gathered" + std::to_string(++tables), Rows, 0);
        const TAppended built = Append("Built" + std::to_string(tables), Rows, TDataCursor::PhysicalIndexPos);
        // A record written straight into its slot keeps the hash it came
        // with (none here), which a verify reports alike on both.
        EXPECT_EQ(gathered.Sound, built.Sound) << Label;
        EXPECT_EQ(gathered.Count, built.Count) << Label;
        EXPECT_TRUE(gathered.ByIndex == built.ByIndex) << Label;
    }

    testing::RebuildWorld world;
    int tables = 0;
};

std::string Name(int32_t Number) {
    std::string digits = std::to_string(Number);
    return "N" + std::string(6 - digits.size(), '0') + digits;
}

TEST_F(DeferredKeysTest, GatheredKeysLoadTheIndexAsTheRecordsWouldBuildIt) {
    TRows ascending;
    for (int32_t i = 0; i < 900; ++i)
        ascending.emplace_back(Name(i), i % 17);
    TRows descending(ascending.rbegin(), ascending.rend());
    TRows onceOutOfOrder = ascending;
    std::swap(onceOutOfOrder[500], onceOutOfOrder[501]);
    TRows lastOutOfOrder = ascending;
    lastOutOfOrder.emplace_back(Name(3), 1);
    struct TCase {
        const char* Label;
        TRows Rows;
    };
    const TCase cases[] = {
        {"no rows", {}},
        {"one row", {{"a", 1}}},
        {"ascending, pages split", ascending},
        {"descending: out of order at the second row", descending},
        {"one pair swapped part way", onceOutOfOrder},
        {"the last row before the others", lastOutOfOrder},
        // Equal without case: the unique index holds the first of each, the
        // records all stay.
        {"keys equal but for case", {{"abc", 1}, {"ABC", 1}, {"abd", 1}, {"ABD", 2}}},
        {"equal keys in a row", {{"x", 1}, {"x", 1}, {"x", 1}}},
        {"equal keys out of order", {{"b", 1}, {"a", 1}, {"B", 1}, {"c", 2}, {"A", 1}, {"b", 1}}},
    };
    for (const TCase& c : cases)
        ExpectSame(c.Rows, c.Label);
}

// Every index built at once from records appended in physical order or on
// the primary index (its keys gathered as they come), each read in its own
// key order: the primary (Nome without case, then Km or the
// record ID; the first of equal keys kept), ByKm and ByNome (Nome without
// case), equal keys of those two in the order the records came. ByNome
// orders the records as a primary on Km does but where a name repeats with
// a lower Km, and as one on the record ID does always (its keys are that
// primary's but for the record ID's not-null byte); ByKm does not.
TEST_F(DeferredKeysTest, IndexesBuiltTogetherEachReadInItsOwnOrder) {
    const auto upper = [](std::string Text) {
        for (char& c : Text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return Text;
    };
    TRows shuffled;
    for (int32_t i = 0; i < 600; ++i)
        shuffled.emplace_back(Name((i * 7919) % 600), (i * 31) % 13);
    TRows repeats = shuffled;
    repeats.emplace_back(Name(5), 99);  // a name again, after the others
    repeats.emplace_back("n000007", 0); // a name again in other case, lower Km
    repeats.emplace_back(Name(9), 0);   // the same key again: kept out of the primary
    repeats.emplace_back(Name(9), 0);
    const struct {
        const char* Label;
        TRows Rows;
    } cases[] = {{"names once each, out of order", shuffled}, {"names again, in other case too", repeats}};
    for (const auto& c : cases)
        for (const bool byRecordID : {false, true})
            for (const uint8_t appendOn : {TDataCursor::PhysicalIndexPos, uint8_t{0}}) {
                const std::string table = "Together" + std::to_string(++tables);
                TCursorCreateParams params = RowsTable();
                if (byRecordID) params.Table.IndexDefinitions[0].KeyFields[1] = RecordIDFieldNum;
                params.Table.NumberOfIndexes = 2;
                params.Table.IndexDefinitions[2] = testing::Index("ByNome", false, {1}, 0);
                params.Table.IndexDefinitions[2].KeyCaseInsensitive = true;
                testing::CreateTable(world.Directory(), table, params);
                {
                    auto cursor = world.Cursor(table);
                    cursor->SetSuppressTriggers(true);
                    cursor->OpenCursor();
                    cursor->SetIndexPos(appendOn);
                    std::vector<uint8_t> record(cursor->RecordSize());
                    TDeferredKeys keys(*cursor, true);
                    for (const auto& [nome, km] : c.Rows) {
                        cursor->Layout().InitRecord(record.data());
                        testing::PutTextField(*cursor, 1, record.data(), nome);
                        testing::PutIntField(*cursor, 2, record.data(), km);
                        keys.Append(record.data());
                    }
                    keys.Build();
                    cursor->CloseCursor();
                }
                // The rows' places (from 0) in each index's order.
                std::vector<size_t> byKm(c.Rows.size()), byNome(c.Rows.size()), primary;
                for (size_t i = 0; i < c.Rows.size(); ++i)
                    byKm[i] = byNome[i] = i;
                std::stable_sort(byKm.begin(), byKm.end(),
                                 [&](size_t a, size_t b) { return c.Rows[a].second < c.Rows[b].second; });
                std::stable_sort(byNome.begin(), byNome.end(), [&](size_t a, size_t b) {
                    return upper(c.Rows[a].first) < upper(c.Rows[b].first);
                });
                for (size_t i : byNome)
                    primary.push_back(i);
                if (!byRecordID) {
                    std::stable_sort(primary.begin(), primary.end(), [&](size_t a, size_t b) {
                        const auto ka = std::make_pair(upper(c.Rows[a].first), c.Rows[a].second);
                        const auto kb = std::make_pair(upper(c.Rows[b].first), c.Rows[b].second);
                        return ka < kb;
                    });
                    primary.erase(std::unique(primary.begin(), primary.end(),
                                              [&](size_t a, size_t b) {
                                                  return upper(c.Rows[a].first) == upper(c.Rows[b].first) &&
                                                         c.Rows[a].second == c.Rows[b].second;
                                              }),
                                  primary.end());
                }
                const std::vector<size_t>* expected[] = {&primary, &byKm, &byNome};
                for (uint8_t pos = 0; pos <= 2; ++pos) {
                    std::vector<size_t> read;
                    for (const TReadRecord& record : ReadAll(world.Directory(), table, pos))
                        read.push_back(static_cast<size_t>(record.Slot - 1));
                    EXPECT_EQ(read, *expected[pos])
                        << c.Label << (byRecordID ? ", by record ID" : ", by Km")
                        << (appendOn == 0 ? ", gathered" : ", built") << ", index " << int(pos);
                }
            }
}

} // namespace
} // namespace velqor
