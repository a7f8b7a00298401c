// The indexes an alter redefined, and the text index when its words change,
// filled from one pass over the records: each record's keys are gathered
// per index and go into each tree in key order, bottom-up into a tree still
// empty. Taken when no unique index among them holds a key twice: then no
// record is refused, and the trees are those of inserting each record's
// keys in slot order.

#include <memory>
#include <vector>

#include "engine/cursor/alter_steps.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/index_build.h"
#include "engine/cursor/key_runs.h"
#include "engine/cursor/made_table.h"
#include "engine/cursor/table_definitions.h"
#include "engine/cursor/text_index_selection.h"
#include "engine/cursor/text_index_words.h"

namespace velqor {

namespace {

// The bytes each of Count gatherings sorts in memory at once: together no
// more than a single build's.
size_t BatchBytesEach(size_t Count) {
    return TKeyBatch::kBatchBytes / std::max<size_t>(Count, 1);
}

} // namespace

bool TAlterSteps::UniqueKeysRepeat(TDataCursor& Cursor, const std::vector<uint8_t>& Positions) {
    std::vector<uint8_t> unique;
    for (const uint8_t pos : Positions)
        if (TTableDefinitions::IndexIsUnique(Cursor, pos)) unique.push_back(pos);
    if (unique.empty()) return false;
    std::vector<std::unique_ptr<TKeyRuns>> runs;
    for (const uint8_t pos : unique) {
        Cursor.SelectIndex(pos);
        runs.push_back(std::make_unique<TKeyRuns>(Cursor, BatchBytesEach(unique.size())));
    }
    const int32_t used = Cursor.PhysicalRecordsUsed();
    std::vector<uint8_t> record;
    std::vector<uint8_t> key(MaxKeyBufferSize);
    for (int32_t n = 1; n <= used; ++n) {
        if (!TIndexBuild::ReadLiveRecord(Cursor, n, record)) continue;
        for (size_t i = 0; i < unique.size(); ++i) {
            Cursor.SelectIndex(unique[i]);
            Cursor.GetKeyValues(record.data(), key.data());
            runs[i]->Add(key.data(), n);
        }
    }
    std::vector<uint8_t> last;
    for (size_t i = 0; i < unique.size(); ++i) {
        Cursor.SelectIndex(unique[i]);
        bool repeat = false;
        last.clear();
        runs[i]->Drain([&](const uint8_t* Key, int32_t) {
            repeat = !last.empty() && Cursor.FTree.CompareKeys(last.data(), Key, Cursor.FTree.KeySize()) == 0;
            last.assign(Key, Key + Cursor.FTree.KeySize());
            return !repeat;
        });
        if (repeat) return true;
    }
    return false;
}

void TAlterSteps::LoadAlteredKeys(TDataCursor& Cursor, const std::vector<uint8_t>& Changed, bool TextChanged,
                                  TTableCopyProgress& Progress) {
    std::vector<std::unique_ptr<TKeyRuns>> runs;
    const size_t each = BatchBytesEach(Changed.size() + (TextChanged ? 1 : 0));
    for (const uint8_t pos : Changed) {
        Cursor.SelectIndex(pos);
        runs.push_back(std::make_unique<TKeyRuns>(Cursor, each));
    }
    std::unique_ptr<TKeyRuns> words;
    if (TextChanged) {
        const TTextIndexSelection selection(Cursor);
        words = std::make_unique<TKeyRuns>(Cursor, each);
    }
    const int32_t used = Cursor.PhysicalRecordsUsed();
    std::vector<uint8_t> record;
    std::vector<uint8_t> key(MaxKeyBufferSize);
    Cursor.FParts->WordKeyRuns = words.get();
    try {
        for (int32_t n = 1; n <= used; ++n) {
            if (TIndexBuild::ReadLiveRecord(Cursor, n, record)) {
                for (size_t i = 0; i < Changed.size(); ++i) {
                    Cursor.SelectIndex(Changed[i]);
                    Cursor.GetKeyValues(record.data(), key.data());
                    runs[i]->Add(key.data(), n);
                }
                if (words) TTextIndexWords::BuildTextIndexWords(Cursor, record.data(), n);
            }
            Progress.Report(n, used);
        }
    } catch (...) {
        Cursor.FParts->WordKeyRuns = nullptr;
        throw;
    }
    Cursor.FParts->WordKeyRuns = nullptr;
    for (size_t i = 0; i < Changed.size(); ++i) {
        Cursor.SelectIndex(Changed[i]);
        TTextIndexWords::InsertRunKeys(Cursor, *runs[i], false);
    }
    if (words) TTextIndexWords::InsertWordKeys(Cursor, *words);
}

} // namespace velqor
