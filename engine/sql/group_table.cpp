#include "engine/sql/group_table.h"

#include "engine/cursor/data_cursor.h"
#include "engine/support/field_types.h"

namespace velqor {

bool TGroupTable::TKeyLess::operator()(const std::string& A, const std::string& B) const {
    return Cursor->CompareKeys(reinterpret_cast<const uint8_t*>(A.data()),
                               reinterpret_cast<const uint8_t*>(B.data()), Length) < 0;
}

TGroupTable::TGroupTable(TDataCursor& Result, const std::vector<const TFieldDefinition*>& GroupFields,
                         int32_t LocaleID)
    : FResult(Result), FGroupFields(GroupFields), FByBytes(true), FKeyBuffer(Result.KeySize(), 0),
      // The key of a non-unique index ends with the record ID.
      FOrdered(TKeyLess{&Result, Result.KeySize() - 4}) {
    // Stored values are canonical (texts zero-filled after their end, NULL
    // values zeroed), so equal values have equal bytes; only texts under a
    // locale can compare equal with other bytes.
    for (const TFieldDefinition* field : FGroupFields)
        if (field->DataType == dtString && LocaleID != 0) FByBytes = false;
}

TGroup* TGroupTable::Find(const uint8_t* Row) {
    if (FByBytes) {
        FKey.clear();
        for (const TFieldDefinition* field : FGroupFields)
            FKey.append(reinterpret_cast<const char*>(Row + field->Offset), size_t{field->DataSize} + 1);
        const auto found = FHashed.find(FKey);
        return found != FHashed.end() ? &found->second : nullptr;
    }
    FResult.GetKeyValues(Row, FKeyBuffer.data());
    FKey.assign(reinterpret_cast<const char*>(FKeyBuffer.data()), FKeyBuffer.size());
    const auto found = FOrdered.find(FKey);
    return found != FOrdered.end() ? &found->second : nullptr;
}

void TGroupTable::Add(TGroup Group) {
    if (FByBytes)
        FHashed.emplace(FKey, std::move(Group));
    else
        FOrdered.emplace(FKey, std::move(Group));
}

} // namespace velqor
