// The dataset's searches: the record finder behind FindFirst, FindNext,
// FindPrior and FindLast (the next record the filters accept, without
// filtering the view), and Locate and Lookup over the cursor's search by
// field values.
#include "components/velqor_dataset.h"

#include <utility>
#include <vector>

#include "components/component_messages.h"
#include "engine/cursor/data_cursor.h"
#include "engine/support/engine_error.h"
#include "platform/data/database_errors.h"
#include "platform/data/dataset_messages.h"

namespace velqor {

namespace {

constexpr uint16_t NoCurrentRecord = 8709;

} // namespace

// Brings the dataset's view to the record the cursor has reached. The engine's error for having no
// current record becomes false, so a search reports not found; other errors go on to the caller.
bool TVELQORDataSet::ResyncFound() {
    try {
        Resync({rmExact, rmCenter});
    } catch (const EVELQOREngineError& e) {
        if (e.ErrorCode != NoCurrentRecord) throw;
        return false;
    }
    return true;
}

// With Restart the cursor is first set before the first or behind the last record, so the next
// step gives the first or last accepted one; without it the search goes on from the current
// record.
bool TVELQORDataSet::FindRecord(bool Restart, bool GoForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    // Cleared at the start, so Found stays false if the step gives an error code or something
    // throws.
    SetFound(false);
    PositionChanged();
    // The cursor may stand elsewhere than the dataset's current record, and a search without
    // Restart has to start from the latter.
    UpdateCursorPos();
    // An unfiltered view: the filters choose the record but leave the view.
    const bool internal = !Filtered();
    if (internal) SetInternalFiltered(true);
    try {
        int32_t code = 0;
        if (GoForward) {
            if (Restart) FHandle->SetToBegin();
            code = FHandle->GetNextRecord(nullptr);
        } else {
            if (Restart) FHandle->SetToEnd();
            code = FHandle->GetPriorRecord(nullptr);
        }
        PositionChanged();
        if (code == 0) SetFound(ResyncFound());
    } catch (...) {
        // The internal filter must come off on this path as well, or the view would stay filtered
        // after the error.
        if (internal) SetInternalFiltered(false);
        PositionChanged();
        throw;
    }
    if (internal) SetInternalFiltered(false);
    PositionChanged();
    if (Found()) DoAfterScroll();
    return Found();
}

// Writes the key values into a scratch record and has the cursor look for a record with the same
// values in those fields. The same buffer is passed for the result, which Lookup then reads. The
// dataset's own view is not moved here.
bool TVELQORDataSet::LocateRecord(std::string_view KeyFields, const Variant& KeyValues,
                                  TLocateOptions Options) {
    CheckBrowseMode();
    PositionChanged();
    // The list keeps its storage from one search to the next (a search
    // made meanwhile, from a handler, takes a list of its own).
    std::vector<TField*> fields = std::move(FLocateFields);
    fields.clear();
    GetFieldList(fields, KeyFields);
    if (fields.empty()) DatabaseError(SNoLocateFields, this);
    // Must come before the loops below, since numbers has a fixed size and is indexed by field.
    if (fields.size() > MaxKeyFields) DatabaseError(STooManyLocateFields, this);
    const TRecordBuffer buffer = TempBuffer();
    TDataCursor::TKeyFields numbers{};
    uint16_t partialLength = 0;
    InTempState(TDataSetState::dsFilter, buffer, [&] {
        FHandle->Layout().ClearRecord(buffer);
        for (size_t i = 0; i < fields.size(); ++i) {
            TField* field = fields[i];
            if (field->IsBlob()) DatabaseErrorFmt(SLocateBlob, {field->FieldName()}, this);
            // A single value belongs to the first field; further fields stay as ClearRecord left
            // them, though they are still checked for blobs.
            if (!KeyValues.IsArray() && i > 0) continue;
            const Variant& value = KeyValues.IsArray() ? KeyValues[static_cast<int32_t>(i)] : KeyValues;
            if (value.IsNull())
                field->Clear();
            else if (field->DataType() == ftLargeint)
                field->SetAsLargeInt(value.AsInt64());
            else if (field->DataType() == ftString)
                field->SetAsString(value.AsString());
            else
                field->SetValue(value);
        }
        TField* last = fields.back();
        // The length is read back from the scratch record, so it has to happen inside the
        // temporary state. "Km;Nome" with 1000 and "carro" gives 5; a last field that is not a
        // string leaves 0.
        if (Options.Contains(loPartialKey) && last->DataType() == ftString)
            partialLength = static_cast<uint16_t>(last->AsString().size());
    });
    for (size_t i = 0; i < fields.size(); ++i) {
        const TFieldDefinition* def =
            FHandle->Layout().GetPhysicalFieldDefinitionForFieldName(fields[i]->FieldName());
        if (!def) DatabaseErrorFmt(SFieldNotFound, {fields[i]->FieldName()}, this);
        // The engine wants the field's number in the record layout, not its place in KeyFields.
        numbers[i] = def->FieldNum;
    }
    const auto count = static_cast<uint16_t>(fields.size());
    // Hands the storage back for the next search. The count is taken first because the move
    // empties the list.
    FLocateFields = std::move(fields);
    return FHandle->Locate(count, numbers, buffer, Options.Contains(loCaseInsensitive), partialLength,
                           buffer);
}

// BeforeScroll fires even if nothing is found. The view is resynchronised and AfterScroll fired
// just for a hit, so a miss leaves the current record as it was.
bool TVELQORDataSet::Locate(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options) {
    DoBeforeScroll();
    const bool found = LocateRecord(KeyFields, KeyValues, Options) && ResyncFound();
    if (found) DoAfterScroll();
    return found;
}

// Reads the result from the scratch record without a resync or scroll events, so the current
// record stays. The answer is Null if no record matches.
Variant TVELQORDataSet::Lookup(std::string_view KeyFields, const Variant& KeyValues,
                               std::string_view ResultFields) {
    Variant result = Variant::Null();
    if (LocateRecord(KeyFields, KeyValues, {})) {
        const TRecordBuffer buffer = TempBuffer();
        // Calculated fields are worked out for the found record first, so that ResultFields may
        // name them.
        GetCalcFields(buffer);
        result = BufferFieldValues(buffer, ResultFields);
    }
    return result;
}

} // namespace velqor
