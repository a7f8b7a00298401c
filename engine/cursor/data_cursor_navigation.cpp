// Moves that read the record they land on: the ends, logical numbers, next
// and prior, and the checks that keep the cursor on a visible record after
// changes. The B-tree walks underneath live in cursor_navigation.cpp.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/current_record.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/cursor_read_section.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_navigation.h"
#include "engine/cursor/key_reads.h"
#include "engine/cursor/key_scratch.h"
#include "engine/cursor/read_ahead.h"
#include "engine/cursor/read_steps.h"
#include "engine/cursor/remote_branch.h"
#include "engine/cursor/table_sizes.h"
#include "engine/cursor/view_upkeep.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_page.h"
#include "engine/storage/record_header.h"
#include "engine/support/bytes.h"
#include "engine/support/char_classes.h"
#include "engine/support/engine_error.h"

namespace velqor {

void TDataCursor::SetToBegin() {
    if (IsRemote()) return TRemoteBranch::Move(*this, TRemoteMove::SetToBegin);
    const TCursorReadSection read(*this);
    GotoFirst();
    TCurrentRecord::RefreshCurrentRecord(*this, DirectionForward);
    TCurrentRecord::VerifyCurrentRecord(*this, DirectionForward);
    MoveBy(-1);
    TCurrentRecord::RefreshCurrentRecord(*this, DirectionBackward);
    TCurrentRecord::VerifyCurrentRecord(*this, DirectionBackward);
}

void TDataCursor::SetToEnd() {
    if (IsRemote()) return TRemoteBranch::Move(*this, TRemoteMove::SetToEnd);
    const TCursorReadSection read(*this);
    TIndexNavigation::GotoLast(*this);
    TCurrentRecord::RefreshCurrentRecord(*this, DirectionBackward);
    TCurrentRecord::VerifyCurrentRecord(*this, DirectionBackward);
    MoveBy(1);
    TCurrentRecord::RefreshCurrentRecord(*this, DirectionForward);
    TCurrentRecord::VerifyCurrentRecord(*this, DirectionForward);
}

bool TDataCursor::SetToRecordNumber(int32_t Value) {
    if (IsRemote()) return TRemoteBranch::SetToRecordNumber(*this, Value);
    const TCursorReadSection read(*this);
    const bool reached = TIndexNavigation::GotoSequenceNumber(*this, Value);
    TCurrentRecord::RefreshCurrentRecord(*this, DirectionForward);
    TCurrentRecord::VerifyCurrentRecord(*this, DirectionForward);
    // Physical order keeps no logical numbers: reaching the slot counts.
    if (FIndexPos == PhysicalIndexPos) return reached && !FEOF;
    return RecordNumber() == Value;
}

int32_t TDataCursor::GetNextRecord(uint8_t* RecordBuffer) {
    if (IsRemote()) return TRemoteBranch::ReadStep(*this, true, RecordBuffer);
    return TReadSteps::ReadStep(*this, true, RecordBuffer);
}

int32_t TDataCursor::GetPriorRecord(uint8_t* RecordBuffer) {
    if (IsRemote()) return TRemoteBranch::ReadStep(*this, false, RecordBuffer);
    return TReadSteps::ReadStep(*this, false, RecordBuffer);
}

// From the edge the cursor stands at, onto the first (last) record;
// otherwise one record on.
int32_t TReadSteps::ReadStep(TDataCursor& Cursor, bool Forward, uint8_t* RecordBuffer) {
    const TCursorReadSection read(Cursor);
    const bool atEdge = Forward ? Cursor.FBOF : Cursor.FEOF;
    const int32_t before = Cursor.FCurRecordNumber;
    bool leafStep = false;
    if (atEdge)
        Forward ? Cursor.GotoFirst() : TIndexNavigation::GotoLast(Cursor);
    else if (!(leafStep = TIndexNavigation::StepOnLeaf(Cursor, Forward)))
        TIndexNavigation::StepBy(Cursor, Forward ? 1 : -1);
    // Whether the records come from their keys holds for the whole step:
    // asked once, not at each record read or passed over.
    const bool fromKey = Cursor.ReadsFromKey();
    if (Forward && !Cursor.IsRemote()) {
        if (Cursor.FIndexPos == TDataCursor::PhysicalIndexPos)
            TReadSteps::PrefetchAhead(Cursor, atEdge ? 0 : before);
        else if (!fromKey)
            // Records taken from their keys are not read: fetching them
            // would only take the memory's time from the index walk.
            TReadSteps::PrefetchIndexAhead(Cursor);
    }
    const uint8_t direction = Forward ? TDataCursor::DirectionForward : TDataCursor::DirectionBackward;
    if (leafStep && fromKey && TIndexNavigation::LeafStepVerifies(Cursor)) {
        // The step checked the key the record is made from, and found the
        // slot it names within the file.
        TCurrentRecord::RecordFromCurrentKey(
            Cursor, TIndexNavigation::LeafRecordNumber(Cursor, *Cursor.FTree.CurrentPage(),
                                                       Cursor.FTree.KeyCounter()));
    } else {
        // A record read for a key the leaf step checked is judged by that
        // key, unless the record may differ from what the index holds: a
        // cached update's, or one whose expression fields are computed again.
        // A read that found another process's change has a record newer
        // than the key, which is then built again from the record.
        bool keyChecked = leafStep && TIndexNavigation::LeafStepVerifies(Cursor) &&
                          !Cursor.FParts->Cached.On() && !Cursor.FLayout.HasExpressionFields();
        if (!TCurrentRecord::RefreshCurrentRecord(Cursor, direction, fromKey)) keyChecked = false;
        TCurrentRecord::VerifyCurrentRecord(Cursor, direction, true, fromKey, keyChecked);
    }
    if (Forward ? Cursor.FEOF : Cursor.FBOF) {
        if (RecordBuffer != nullptr) std::memset(RecordBuffer, 0, Cursor.RecordSize());
        return Forward ? VELQOR_EOF : VELQOR_BOF;
    }
    if (RecordBuffer != nullptr)
        std::memcpy(RecordBuffer, Cursor.FCurrentRecord->Buffer(), Cursor.RecordSize());
    return TDataCursor::NavOk;
}

void TReadSteps::PrefetchAhead(TDataCursor& Cursor, int32_t Before) {
    // The reads in physical order go slot by slot through the filter bits,
    // to records scattered over the cache: most of their time is spent
    // waiting for memory, which a few reads' notice hides.
    constexpr int32_t Gap = 4;
    // Where the visible slots lie this close together the records follow
    // one another in memory and the hardware's own prefetch already brings
    // them: finding the slots ahead would only cost the walk time.
    constexpr int32_t DenseStep = 8;
    const int32_t now = Cursor.FCurRecordNumber;
    if (Cursor.FEOF || now <= 0 || Before == 0 || now - Before <= DenseStep) {
        Cursor.FPrefetchFrom = 0;
        return;
    }
    const TDataBitmap& bits = Cursor.FFilters.FilterBitmap();
    int32_t* slots = Cursor.FPrefetchSlots;
    constexpr int32_t Count = 3 * Gap;
    static_assert(sizeof(Cursor.FPrefetchSlots) == Count * sizeof(int32_t));
    if (Before == Cursor.FPrefetchFrom && slots[0] == now) {
        // One step on: the slots move up by one and only the one after the
        // last is looked for, one walk over sparse filter bits per step
        // instead of one per slot asked for.
        std::copy(slots + 1, slots + Count, slots);
        int32_t at = slots[Count - 2];
        slots[Count - 1] = at > 0 && bits.NextBitSet(at) ? at : -1;
    } else {
        // Started or jumped: the slots are found afresh.
        int32_t at = now;
        for (int32_t i = 0; i < Count; ++i) {
            if (at > 0 && !bits.NextBitSet(at)) at = -1;
            slots[i] = at;
        }
    }
    Cursor.FPrefetchFrom = now;
    const TBufferedFile& file = Cursor.Table().DataFile();
    file.PrefetchBytes(slots[Gap - 1]);
    file.PrefetchBufferObject(slots[2 * Gap - 1]);
    file.PrefetchEntry(slots[3 * Gap - 1]);
}

void TReadSteps::PrefetchIndexAhead(TDataCursor& Cursor) {
    // Keys this far apart leave each stage a step's time to arrive; a key
    // range of a join holds only a few keys, so the distances stay short.
    constexpr int32_t Gap = 2;
    const TPage* page = Cursor.FTree.CurrentPage();
    if (Cursor.FEOF || page == nullptr) return;
    const int32_t at = Cursor.FTree.KeyCounter();
    const int32_t keys = page->NumberOfKeys();
    const int32_t used = Cursor.PhysicalRecordsUsed();
    // The numbers are only hints: one out of bounds is left alone here and
    // raised by the read that reaches it.
    const auto number = [&](int32_t Ahead) {
        const int32_t counter = at + Ahead * Gap;
        if (at < 1 || counter > keys) return 0;
        const int32_t record = page->GetRecordNumber(counter);
        return record >= 1 && record <= used ? record : 0;
    };
    const TBufferedFile& file = Cursor.Table().DataFile();
    file.PrefetchBytes(number(1));
    file.PrefetchBufferObject(number(2));
    file.PrefetchEntry(number(3));
}

void TCurrentRecord::RefreshCurrentRecord(TDataCursor& Cursor, uint8_t Direction) {
    RefreshCurrentRecord(Cursor, Direction, Cursor.ReadsFromKey());
}

bool TCurrentRecord::RefreshCurrentRecord(TDataCursor& Cursor, uint8_t Direction, bool FromKey) {
    const int32_t number = Cursor.PhysicalRecordNumber();
    // Tested first: a scan's steps leave it clear, and a store at every
    // record would cost them.
    if (Cursor.FParts->RecordBehindPosition) Cursor.FParts->RecordBehindPosition = false;
    if (number != 0 && FromKey) {
        RecordFromCurrentKey(Cursor, number);
        return true;
    }
    bool firstRead = true;
    if (number != 0) {
        TRecord* record = nullptr;
        firstRead = Cursor.GetDataRecord(number, true, true, record, Direction);
        if (!firstRead && !Cursor.GetDataRecord(number, true, true, record, Direction))
            Cursor.RaiseError(VELQOR_HEADERCORRUPT);
        Cursor.FCurrentRecord->Copy(*record);
        Cursor.FCurrentRecord->SetSize(Cursor.RecordSize());
        Cursor.PutDataRecord(record);
    } else {
        Cursor.FCurrentRecord->Initialize(0);
        Cursor.FCurrentRecord->SetSize(Cursor.RecordSize());
        Cursor.FCurrentRecord->SetNumber(0);
    }
    Cursor.FLayout.CalculateExpressionFields(Cursor.FCurrentRecord->Buffer());
    return firstRead;
}

void TCurrentRecord::RecordFromCurrentKey(TDataCursor& Cursor, int32_t Number) {
    // The position's key is on the page: PhysicalRecordNumber, or the step
    // that reached it, found it there.
    const TPage& page = *Cursor.FTree.CurrentPage();
    const int32_t counter = std::clamp<int32_t>(Cursor.FTree.KeyCounter(), 1, page.NumberOfKeys());
    TRecord& current = *Cursor.FCurrentRecord;
    current.SetSize(Cursor.RecordSize());
    KeyReads::RecordFromKey(Cursor.FTree.Key(), Cursor.RecordSize(), const_cast<TPage&>(page).GetKey(counter),
                            current.Buffer());
    // As a stored record, it names the slot it stands for.
    PutLE<int32_t>(current.Buffer() + 1, Number);
    current.SetNumber(Number);
    current.SetIsDirty(false);
    current.SetOriginalNumber(Number);
}

void TCurrentRecord::SetCurrentRecord(TDataCursor& Cursor, int32_t RecNumber) {
    Cursor.FParts->RecordBehindPosition = false;
    if (RecNumber < 1 || RecNumber > Cursor.PhysicalRecordsUsed()) {
        Cursor.FCurrentRecord->Initialize(0);
        Cursor.FCurrentRecord->SetSize(Cursor.RecordSize());
        Cursor.FCurrentRecord->SetNumber(0);
    } else {
        Cursor.FCurRecordNumber = RecNumber;
        TRecord* record = nullptr;
        if (!Cursor.GetDataRecord(RecNumber, false, true, record) &&
            !Cursor.GetDataRecord(RecNumber, false, true, record))
            Cursor.RaiseError(VELQOR_HEADERCORRUPT);
        Cursor.FCurrentRecord->Copy(*record);
        Cursor.FCurrentRecord->SetSize(Cursor.RecordSize());
        Cursor.PutDataRecord(record);
        Cursor.FBOF = Cursor.FEOF = false;
        Cursor.ReadUnlockTable();
    }
    Cursor.FLayout.CalculateExpressionFields(Cursor.FCurrentRecord->Buffer());
}

void TCurrentRecord::VerifyCurrentRecord(TDataCursor& Cursor, uint8_t Direction, bool JustRefreshed) {
    VerifyCurrentRecord(Cursor, Direction, JustRefreshed, Cursor.ReadsFromKey());
}

void TCurrentRecord::VerifyCurrentRecord(TDataCursor& Cursor, uint8_t Direction, bool JustRefreshed,
                                         bool FromKey, bool KeyChecked) {
    // The checked key is the first position's only: a record passed over
    // has its key built again from the next one read.
    bool keyChecked = JustRefreshed && KeyChecked;
    auto visible = [&] {
        if (Cursor.FCurrentRecord->Number() == 0 || Cursor.PhysicalRecordsUsed() == 0) return false;
        // A deleted slot is never handed out as a record, in any order.
        if (Cursor.FIndexPos == TDataCursor::PhysicalIndexPos)
            return Cursor.FCurrentRecord->Status() != rsDeleted;
        // A record just made from the position's key has that key: building
        // it again from the record would give the same bytes. Every step
        // past a record below refreshes the record before it comes here.
        // A record read for a key the step checked has it too: the index
        // holds each record's key as the record makes it.
        const uint8_t* key = nullptr;
        if ((JustRefreshed && FromKey) || keyChecked) {
            const TPage& page = *Cursor.FTree.CurrentPage();
            key = const_cast<TPage&>(page).GetKey(
                std::clamp<int32_t>(Cursor.FTree.KeyCounter(), 1, page.NumberOfKeys()));
        }
        return Cursor.FFilters.VerifyRangeAndFilters(Cursor.FCurrentRecord->Number(),
                                                     Cursor.FCurrentRecord->Buffer(), key);
    };
    auto passOver = [&](bool Forward) {
        keyChecked = false;
        if (Cursor.FIndexPos != TDataCursor::PhysicalIndexPos) {
            Cursor.FFilters.CombineFilterBitmaps();
            const int32_t keys = Cursor.FFilters.FilterKeyCount();
            Cursor.FFilters.RemoveFilterKey(Cursor.FCurrentRecord->Buffer());
            // The removed entry was the current one: backwards the one
            // before it is next.
            if (!Forward && Cursor.FFilters.FilterKeyCount() < keys)
                Cursor.FFilters.SetFilterKeyPos(Cursor.FFilters.FilterKeyPos() + 1);
        }
        TIndexNavigation::StepBy(Cursor, Forward ? 1 : -1);
        TCurrentRecord::RefreshCurrentRecord(
            Cursor, Forward ? TDataCursor::DirectionForward : TDataCursor::DirectionBackward, FromKey);
    };
    const bool forwardFirst = Direction != TDataCursor::DirectionBackward;
    bool& first = forwardFirst ? Cursor.FEOF : Cursor.FBOF;
    bool& second = forwardFirst ? Cursor.FBOF : Cursor.FEOF;
    while (!first) {
        if (visible()) return;
        passOver(forwardFirst);
    }
    while (!second) {
        if (visible()) {
            first = true;
            return;
        }
        passOver(!forwardFirst);
    }
    Cursor.FBOF = Cursor.FEOF = true;
}

void TCurrentRecord::RepositionCurrentRecord(TDataCursor& Cursor) {
    // After a seek or a step that read no record, the position itself says
    // where the cursor stands; the current record is one it has left.
    const bool fromPosition = Cursor.FParts->RecordBehindPosition;
    if (Cursor.FIndexPos == TDataCursor::PhysicalIndexPos) {
        Cursor.FTree.SetSequenceNumber(0);
        const int32_t slot = Cursor.FCurrentRecord->Number() != 0 && !fromPosition
                                 ? Cursor.FCurrentRecord->Number()
                                 : Cursor.FCurRecordNumber;
        if (Cursor.RecordCount() == 0) {
            TIndexNavigation::SetEmpty(Cursor);
        } else if (slot <= 0) {
            Cursor.GotoFirst();
            Cursor.FBOF = true;
        } else {
            const bool wasBOF = Cursor.FBOF, wasEOF = Cursor.FEOF;
            TIndexNavigation::GotoPhysicalRecord(Cursor, slot);
            if (Cursor.FCurRecordNumber == slot) {
                Cursor.FBOF = wasBOF;
                Cursor.FEOF = wasEOF;
            }
        }
    } else if (Cursor.FIndexPos < IndexSlotCount) {
        if (Cursor.RecordCount() == 0) {
            TIndexNavigation::SetEmpty(Cursor);
        } else if (fromPosition ? Cursor.PhysicalRecordNumber() == 0 : Cursor.FCurrentRecord->Number() == 0) {
            // No record was current: start before the first.
            Cursor.GotoFirst();
            Cursor.FBOF = true;
        } else {
            TKeyScratch key;
            if (fromPosition) {
                // PhysicalRecordNumber found the position's key on the page.
                TPage& page = *Cursor.FTree.CurrentPage();
                const int32_t counter =
                    std::clamp<int32_t>(Cursor.FTree.KeyCounter(), 1, page.NumberOfKeys());
                std::memcpy(key.data(), page.GetKey(counter), Cursor.FTree.KeySize());
            } else {
                Cursor.GetKeyValues(Cursor.FCurrentRecord->Buffer(), key.data());
            }
            Cursor.FindKey(key.data(), true, true);
        }
    }
    TCurrentRecord::RefreshCurrentRecord(Cursor, TDataCursor::DirectionNone);
    TCurrentRecord::VerifyCurrentRecord(Cursor, TDataCursor::DirectionNone);
}

void TDataCursor::RefreshRangeAndFilters() {
    CalcRangeSequenceNumbers();
    if (!FFilters.FiltersInEffect()) return;
    // After an append in physical order without filters: O(1), not a pass
    // over every slot's bit.
    if (FFilters.ExtendAllSlotsVisible()) return;
    FFilters.EvaluateAllFilters();
    FFilters.CombineFilterBitmaps();
    FFilters.BuildFilterKeys();
}

void TViewUpkeep::RefreshRangeAndFilterUpdate(TDataCursor& Cursor, int32_t RecordUpdated,
                                              const uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer) {
    Cursor.CalcRangeSequenceNumbers();
    if (!Cursor.FFilters.FiltersInEffect()) return;
    Cursor.FFilters.UpdateRangeAndFilterBits(RecordUpdated, RecordBuffer);
    Cursor.FFilters.CombineFilterBitmaps();
    Cursor.FFilters.UpdateFilterKey(RecordUpdated, RecordBuffer, OldRecordBuffer);
}

void TViewUpkeep::RefreshRangeAndFilterDelete(TDataCursor& Cursor, int32_t RecordDeleted,
                                              const uint8_t* RecordBuffer) {
    Cursor.CalcRangeSequenceNumbers();
    if (!Cursor.FFilters.FiltersInEffect()) return;
    Cursor.FFilters.DeleteRangeAndFilterBits(RecordDeleted);
    Cursor.FFilters.CombineFilterBitmaps();
    Cursor.FFilters.RemoveFilterKey(RecordBuffer);
}

void TDataCursor::CheckError(uint16_t ErrorCode, const std::string& ErrorMsg) const {
    if (ErrorCode == 0) return;
    FContext.Engine->RaiseError(ErrorCode, {}, {}, ProperDataDirectoryName(), ProperTableName(), {}, {},
                                ErrorMsg);
}

void TDataCursor::SetToDataCursor(TDataCursor& Source) {
    if (IsRemote()) return TRemoteBranch::SetToDataCursor(*this, Source);
    const TCursorReadSection read(*this);
    bool found = false;
    if (FIndexPos == PhysicalIndexPos) {
        const int32_t slot = TCurrentRecord::CurrentRecord(Source)->Number();
        TIndexNavigation::GotoPhysicalRecord(*this, slot);
        TCurrentRecord::RefreshCurrentRecord(*this, DirectionNone);
        TCurrentRecord::VerifyCurrentRecord(*this, DirectionNone);
        found = slot != 0 && PhysicalRecordNumber() == slot && !(FBOF && FEOF);
    } else {
        TKeyScratch key;
        GetKeyValues(Source.CurrentRecordBuffer(), key.data());
        found = FindKey(key.data(), false, false);
        TCurrentRecord::RefreshCurrentRecord(*this, DirectionNone);
        TCurrentRecord::VerifyCurrentRecord(*this, DirectionNone);
        found = found && !(FBOF && FEOF) && FTree.CompareKeys(CurrentKey(), key.data(), FTree.KeySize()) == 0;
    }
    if (!found) RaiseError(VELQOR_RECNOTFOUND);
}

void TViewUpkeep::ChangeIndex(TDataCursor& Cursor, uint8_t NewIndexPos) {
    const TCursorReadSection read(Cursor);
    // The new index finds the record by its fields: the one the position
    // stands on, read now while the page copy still belongs to the old index.
    if (Cursor.FParts->RecordBehindPosition)
        TCurrentRecord::RefreshCurrentRecord(Cursor, TDataCursor::DirectionNone);
    TIndexNavigation::ClearRange(Cursor);
    Cursor.SelectIndex(NewIndexPos);
    Cursor.FFilters.UpdateFiltersInEffect();
    // The page copy belongs to the old index.
    Cursor.FTree.CurrentPage()->Initialize(Cursor.FIndexPos);
    Cursor.FTree.CurrentPage()->SetNumber(0);
    Cursor.FTree.SetKeyCounter(0);
    Cursor.RefreshRangeAndFilters();
    TCurrentRecord::RepositionCurrentRecord(Cursor);
}

void TDataCursor::SetIndexPos(uint8_t Value) {
    const bool valid = Value == PhysicalIndexPos || Value == 0 ||
                       (Value < IndexSlotCount && Value <= Table().IndexCount()) ||
                       (Value == TextIndexPos && GetIndexDefinition(TextIndexPos).KeySize > 0);
    if (!valid) RaiseError(VELQOR_INVALIDINDEXNAME);
    if (Value == FIndexPos) return;
    if (IsRemote()) return TRemoteBranch::SetIndexPos(*this, Value);
    TViewUpkeep::ChangeIndex(*this, Value);
}

void TDataCursor::SetIndexName(const std::string& Value) {
    if (Value.empty()) return SetIndexPos(0);
    for (uint8_t pos = 1; pos < IndexSlotCount; ++pos) {
        if (pos > Table().IndexCount() && pos != TextIndexPos) continue;
        const TIndexDefinition& definition = GetIndexDefinition(pos);
        if (!definition.IndexName.empty() && SameTextIgnoringAsciiCase(definition.IndexName, Value))
            return SetIndexPos(pos);
    }
    FContext.RaiseError(VELQOR_INVALIDINDEXNAME, {}, Value);
}

// --- Read-ahead ---

int32_t TDataCursor::RecordReadAheadCount(int32_t Count, uint8_t Direction) {
    return TReadAhead::ReadAheadCount(*this, Count, Direction);
}

int32_t TReadAhead::ReadAheadCount(TDataCursor& Cursor, int32_t Count, uint8_t Direction) {
    Count = std::max(1, Count);
    const bool forward = Direction != TDataCursor::DirectionBackward;
    int32_t result = 1;
    if (Cursor.FScanReadAhead > 0) {
        result = Cursor.FScanReadAhead;
    } else if (Cursor.FIndexPos == TDataCursor::PhysicalIndexPos) {
        // The count is of slots read, hidden ones between included: the
        // read reaches the last visible slot ahead that small gaps lead to.
        const int32_t gap = Count / 4 + 2;
        const int32_t used = Cursor.PhysicalRecordsUsed();
        const TDataBitmap& visible = Cursor.FFilters.FilterBitmap();
        // The farthest slot a forward read may reach, by the count and the
        // slots in use.
        const int64_t last = std::min<int64_t>(used, int64_t(Cursor.FCurRecordNumber) + Count - 1);
        int32_t at = Cursor.FCurRecordNumber;
        for (;;) {
            if (forward) {
                // A run of visible slots is crossed in one step, not slot by
                // slot: the count may be the whole cache, the run the table.
                int32_t hidden = at;
                const int64_t runEnd =
                    std::min<int64_t>(visible.NextBitClear(hidden) ? hidden - 1 : visible.BitCount(), last);
                if (runEnd > at) {
                    at = static_cast<int32_t>(runEnd);
                    result = at - Cursor.FCurRecordNumber + 1;
                    if (runEnd == last) break;
                }
            }
            int32_t next = at;
            if (forward ? !visible.NextBitSet(next) : !visible.PriorBitSet(next)) break;
            if (next < 1 || next > used || std::abs(next - at) - 1 > gap) break;
            const int32_t reach = std::abs(next - Cursor.FCurRecordNumber) + 1;
            if (reach > Count) break;
            at = next;
            result = reach;
        }
    } else if (Cursor.FIndexPos < IndexSlotCount && Cursor.FTree.CurrentPage() &&
               Cursor.FTree.CurrentPage()->NumberOfKeys() > 0) {
        result = TIndexNavigation::CountConsecutiveRecords(Cursor, *Cursor.FTree.CurrentPage(), Count,
                                                           Cursor.FTree.KeyCounter(), forward);
    }
    result = std::max(result, Cursor.FReadAheadRecords);
    ++Cursor.FTotalReadAheads;
    Cursor.FTotalSizeReadAheads += result;
    return result;
}

int32_t TReadAhead::BlobBlocksNeeded(const TDataCursor& Cursor, int32_t Size, int32_t Offset) {
    if (Size <= 0 || Offset >= Size) return 1;
    const int64_t block = std::max(1, TTableSizes::BlobBlockBufferSize(*const_cast<TDataCursor*>(&Cursor)));
    return static_cast<int32_t>((int64_t(Size) - std::max(0, Offset) + block - 1) / block);
}

int32_t TReadAhead::BlobReadAheadCount(const TDataCursor& Cursor, int32_t Count) {
    return std::min(Cursor.FReadAheadBlocks, Count);
}

} // namespace velqor
