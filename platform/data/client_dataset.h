#pragma once
// The client dataset: rows in memory that come from a dataset provider and
// go back to it. It opens on the rows the provider reads with its
// CommandText (without ProviderName, on its field definitions and no rows),
// keeps a log of the changes made since (with each row's values before its
// first change) and hands them to the provider in ApplyUpdates.
//
// The fields made on opening are writable whatever the source allows, so
// that computed columns can be filled; rows that are only appended and never applied stay
// in memory. Calculated fields never reach the provider.
//
// Order: IndexName (an index of IndexDefs) or IndexFieldNames (field names
// separated by ';', ascending) sorts the rows; neither gives the order in
// which the rows came. A row posted later stays where it was posted until
// the order is set again. Locate, Lookup and Filtered (OnFilterRecord) are
// the memory dataset's.
//
// Bookmarks: when fields carry pfInKey, a bookmark names the row by its key
// values, so that it stays valid across Refresh and reopening while a row
// with that key exists; otherwise it is valid until the rows are read again.

#include "platform/data/index_defs.h"
#include "platform/data/memory_dataset.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velqor {

class TDataSetProvider;

class TClientDataSet : public TMemoryDataSet {
  public:
    explicit TClientDataSet(TComponent* AOwner = nullptr);
    ~TClientDataSet() override;

    // The provider is the owner's component of this name.
    const std::string& ProviderName() const { return FProviderName; }
    void SetProviderName(std::string_view Value);
    // The SELECT the provider runs; empty runs the provider's dataset as it is.
    const std::string& CommandText() const { return FCommandText; }
    void SetCommandText(std::string_view Value) { FCommandText = Value; }

    // Changes not yet applied.
    int32_t ChangeCount() const { return FLiveChanges; }
    // Posts a pending edit and hands every change to the provider, which
    // allows MaxErrors failed changes (-1: any number); answers how many
    // failed. Applied changes leave the log (with values the provider read
    // back shown in their rows); the others stay. An exception of the
    // provider leaves every change in the log.
    int32_t ApplyUpdates(int32_t MaxErrors);
    // Cancels a pending edit and undoes every logged change.
    void CancelUpdates();
    // Whether posts and deletes go to the change log (on at creation, kept
    // across Close and Open). Off, a row the log does not hold is changed,
    // added or deleted in memory alone, so that columns computed in the rows
    // cost no copy of each row; a row the log holds keeps its entry as with
    // logging on, so that nothing logged before is lost.
    bool LogChanges() const { return FLogChanges; }
    void SetLogChanges(bool Value) { FLogChanges = Value; }

    TIndexDefs& IndexDefs() { return FIndexDefs; }
    const std::string& IndexName() const { return FIndexName; }
    // An unknown name raises "Index '%s' not found" when the rows are sorted.
    void SetIndexName(std::string_view Value);
    const std::string& IndexFieldNames() const { return FIndexFieldNames; }
    void SetIndexFieldNames(std::string_view Value);

    bool BookmarkValid(const TBookmark& Bookmark) override;
    int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;

  protected:
    void InternalOpen() override;
    void InternalClose() override;
    // Reads the rows again (no change may be pending), keeping the current
    // row by its key while it exists.
    void InternalRefresh() override;
    void InternalPost() override;
    void InternalDelete() override;
    void GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) override;
    void InternalGotoBookmark(const uint8_t* Bookmark) override;

  private:
    struct TChange {
        TUpdateKind Kind;
        bool Live;
        uint32_t RowId;
        // The row's image before its first change (in FOriginals), or 0.
        uint32_t Original;
    };

    TDataSetProvider& FindProvider() const;
    // Takes the provider's fields as field definitions.
    void DefineFields(TDataSet& Source);
    void CheckSameFields(TDataSet& Source);
    void TakeFieldSettings(TDataSet& Source);
    // The row identity that a buffer's store bookmark holds.
    uint32_t RowIdOf(TRecordBuffer Buffer);
    bool PositionOf(uint32_t RowId, size_t& Position) const;
    // Makes the row at Position current, without events.
    void SetCurrentPosition(size_t Position);
    // Reads the data fields of a row image.
    void ReadImage(const uint8_t* Image, std::vector<Variant>& Values);
    void ReadKey(const uint8_t* Image, std::string& Key);

    // Change log.
    void ClearChanges();
    TChange* ChangeOf(uint32_t RowId);
    void AddChange(TUpdateKind Kind, uint32_t RowId, const uint8_t* Original);
    void DropChange(TChange& Change);
    void CompactChanges();
    void WriteRefreshedValues(TDataSet& Delta, uint32_t RowId);

    // Order.
    void ApplyOrder();
    void SortRows(const std::vector<TField*>& Fields, bool Descending, bool CaseInsensitive);

    // Key bookmarks.
    uint32_t KeyBookmarkId(const std::string& Key);
    bool FindKeyBookmark(const uint8_t* Bookmark, size_t& Position);

    std::string FProviderName;
    std::string FCommandText;
    TIndexDefs FIndexDefs;
    std::string FIndexName;
    std::string FIndexFieldNames;

    std::vector<TChange> FChanges;
    std::vector<uint32_t> FChangeOfRow; // by row identity: index in FChanges + 1, or 0
    int32_t FLiveChanges = 0;
    bool FLogChanges = true;
    TRowStore FOriginals;
    std::vector<uint8_t> FScratch;
    TRecordBuffer FWork = nullptr;

    std::vector<TField*> FKeyFields;
    const uint32_t FBookmarkSerial;
    std::unordered_map<std::string, uint32_t> FKeyIds;
    std::vector<std::string> FKeyTexts;
};

} // namespace velqor
