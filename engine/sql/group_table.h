#pragma once
// The groups of a GROUP BY held in memory while candidates are summed: each
// group row with its BLOB values, found by the group columns of a row.
// Groups are equal when the result's "GroupBy" index finds them equal: by
// their key bytes where those compare as bytes (no text under a locale),
// else by the index's own comparison.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/sql/canned_run.h"

namespace velqor {

class TDataCursor;

struct TGroup {
    std::vector<uint8_t> Row;
    std::vector<TBlobValue> Blobs;
    bool Stored = false; // written to the result table before
};

class TGroupTable {
  public:
    // Result is on its "GroupBy" index; GroupFields are its key fields.
    TGroupTable(TDataCursor& Result, const std::vector<const TFieldDefinition*>& GroupFields,
                int32_t LocaleID);

    // The group of the row's group columns, nil when none is held; a later
    // Add files the new group under the same columns.
    TGroup* Find(const uint8_t* Row);
    void Add(TGroup Group);
    size_t Size() const { return FByBytes ? FHashed.size() : FOrdered.size(); }
    template <class TVisit> void ForEach(TVisit Visit) {
        if (FByBytes)
            for (auto& entry : FHashed)
                Visit(entry.second);
        else
            for (auto& entry : FOrdered)
                Visit(entry.second);
    }
    void Clear() {
        FHashed.clear();
        FOrdered.clear();
    }

  private:
    struct TKeyLess {
        const TDataCursor* Cursor;
        int32_t Length;
        bool operator()(const std::string& A, const std::string& B) const;
    };

    TDataCursor& FResult;
    std::vector<const TFieldDefinition*> FGroupFields;
    bool FByBytes;
    std::string FKey;
    std::vector<uint8_t> FKeyBuffer;
    std::unordered_map<std::string, TGroup> FHashed;
    std::map<std::string, TGroup, TKeyLess> FOrdered;
};

} // namespace velqor
