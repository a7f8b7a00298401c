/*
 * Turns the key in a bound field into the text of the matching list row, and writes a chosen key
 * back. Two links feed it: one follows the bound field, the other the list dataset. List changes
 * drop the cached rows, which are read again on the next request, while key changes only notify
 * the listener through OnChange. Text, ItemIndex and Items share that cache, so the list is walked
 * once per change.
 */
#include "platform/ui/db_lookup_combo.h"

#include "platform/data/database_errors.h"
#include "platform/data/dataset_messages.h"

namespace velqor {

class TDBLookupCombo::TListLink : public TDataLink {
  public:
    explicit TListLink(TDBLookupCombo& Owner) : FOwner(Owner) {}

  protected:
    void ActiveChanged() override { FOwner.ListChanged(); }
    void DataSetChanged() override { FOwner.ListChanged(); }
    // The cached rows don't depend on which list record is current, so a scroll neither drops them
    // nor notifies.
    void DataSetScrolled(int32_t) override {}
    void LayoutChanged() override { FOwner.ListChanged(); }
    void RecordChanged(TField*) override { FOwner.ListChanged(); }

  private:
    TDBLookupCombo& FOwner;
};

TDBLookupCombo::TDBLookupCombo() : FListLink(std::make_unique<TListLink>(*this)) {
    FDataLink.OnDataChange = [this] { Changed(); };
    FDataLink.OnEditingChange = [this] { Changed(); };
}

TDBLookupCombo::~TDBLookupCombo() {
    // Dropped before the links are detached, so nothing they report on the way out reaches a
    // listener.
    OnChange = nullptr;
    FListLink->SetDataSource(nullptr);
    FDataLink.SetDataSource(nullptr);
}

TDataSource* TDBLookupCombo::ListSource() const {
    return FListLink->DataSource();
}

void TDBLookupCombo::SetListSource(TDataSource* Value) {
    FListLink->SetDataSource(Value);
    ListChanged();
}

void TDBLookupCombo::SetKeyField(std::string_view Value) {
    FKeyField = Value;
    ListChanged();
}

void TDBLookupCombo::SetListField(std::string_view Value) {
    FListField = Value;
    ListChanged();
}

void TDBLookupCombo::SetDropDownRows(int32_t Value) {
    FDropDownRows = Value;
    Changed();
}

void TDBLookupCombo::Changed() {
    if (OnChange) OnChange();
}

void TDBLookupCombo::ListChanged() {
    if (FReading) return;
    FItemsRead = false;
    Changed();
}

Variant TDBLookupCombo::KeyValue() const {
    TField* Field = FDataLink.Field();
    return Field ? Field->Value() : Variant::Null();
}

void TDBLookupCombo::SetKeyValue(const Variant& Key) {
    TField* Field = FDataLink.Field();
    // Tested in this order so that edit mode is requested only for a field that exists and may be
    // modified.
    if (!Field || !FDataLink.CanModify() || !FDataLink.Edit()) DatabaseError(SDataSetReadOnly);
    Field->SetValue(Key);
}

void TDBLookupCombo::ReadItems() const {
    if (FItemsRead) return;
    FItems.clear();
    // A list that cannot be read, being closed or lacking a source or field, counts as read and
    // empty until ListChanged clears the flag.
    FItemsRead = true;
    TDataSet* List = FListLink->DataSet();
    if (!List || !FListLink->Active() || FKeyField.empty() || FListField.empty()) return;
    TField* Key = List->FindField(FKeyField);
    TField* Shown = List->FindField(FListField);
    if (!Key || !Shown) return;
    FReading = true;
    List->DisableControls();
    try {
        TBookmark Mark = List->GetBookmark();
        for (List->First(); !List->Eof(); List->Next())
            FItems.push_back({Key->Value(), Shown->AsString()});
        if (!Mark.empty() && List->BookmarkValid(Mark)) List->GotoBookmark(Mark);
    } catch (...) {
        List->EnableControls();
        FReading = false;
        throw;
    }
    // FReading is cleared only after this call, since re-enabling the controls can notify the
    // list's link, and ListChanged would then discard the rows just read.
    List->EnableControls();
    FReading = false;
}

const std::vector<TDBLookupCombo::TItem>& TDBLookupCombo::Items() const {
    ReadItems();
    return FItems;
}

int32_t TDBLookupCombo::ItemIndex() const {
    Variant Key = KeyValue();
    if (Key.IsEmptyOrNull()) return -1;
    const std::vector<TItem>& List = Items();
    // The first match wins when keys repeat. With keys 1, 2, 3, key 3 gives 2.
    for (size_t i = 0; i < List.size(); ++i)
        if (!List[i].Key.IsEmptyOrNull() && List[i].Key == Key) return static_cast<int32_t>(i);
    return -1;
}

std::string TDBLookupCombo::Text() const {
    int32_t Index = ItemIndex();
    return Index < 0 ? std::string() : Items()[static_cast<size_t>(Index)].Text;
}

} // namespace velqor
