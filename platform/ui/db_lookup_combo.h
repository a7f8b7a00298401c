#pragma once
// A lookup combo without its widget: a key field of one dataset (DataSource,
// DataField) chosen from the rows of another (ListSource), whose KeyField
// is stored and whose ListField is shown. A window's logic holds one and
// reads its text; the view shows it through a TDBLookupComboBox.
//
// A key that no list row holds (-1 by convention, or null) shows as no
// choice with an empty text. Choosing a key, or clearing it to -1, puts the
// dataset in edit mode (when its source allows) and writes the key field.

#include "platform/ui/field_data_link.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velqor {

class TDBLookupCombo {
  public:
    // A row of the list: its key and the text shown.
    struct TItem {
        Variant Key;
        std::string Text;
    };

    TDBLookupCombo();
    ~TDBLookupCombo();
    TDBLookupCombo(const TDBLookupCombo&) = delete;
    TDBLookupCombo& operator=(const TDBLookupCombo&) = delete;

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* Value) { FDataLink.SetDataSource(Value); }
    const std::string& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(std::string_view Value) { FDataLink.SetFieldName(Value); }
    TField* Field() const { return FDataLink.Field(); }
    TDataSource* ListSource() const;
    void SetListSource(TDataSource* Value);
    const std::string& KeyField() const { return FKeyField; }
    void SetKeyField(std::string_view Value);
    const std::string& ListField() const { return FListField; }
    void SetListField(std::string_view Value);
    // Rows the open list shows before it scrolls.
    int32_t DropDownRows() const { return FDropDownRows; }
    void SetDropDownRows(int32_t Value);

    // The key field's value (null without a field or for a null value).
    Variant KeyValue() const;
    // Writes Key into the key field; raises EDatabaseError when the dataset
    // cannot be edited.
    void SetKeyValue(const Variant& Key);
    // Sets the key to -1: no choice.
    void ClearKey() { SetKeyValue(Variant(int32_t{-1})); }
    // The list text of the row whose key is KeyValue, "" when none is.
    std::string Text() const;
    // Whether the user may choose.
    bool CanModify() const { return FDataLink.CanModify(); }
    // The list's rows in its order, read again after the list changed.
    const std::vector<TItem>& Items() const;
    // The position of KeyValue in Items, -1 when no row holds it.
    int32_t ItemIndex() const;

    // Something the combo shows changed: the key, the list or the settings.
    std::function<void()> OnChange;

  private:
    class TListLink;

    void Changed();
    void ListChanged();
    void ReadItems() const;

    TFieldDataLink FDataLink;
    std::unique_ptr<TListLink> FListLink;
    std::string FKeyField;
    std::string FListField;
    int32_t FDropDownRows = 7;
    mutable std::vector<TItem> FItems;
    mutable bool FItemsRead = false;
    // Set while the list is walked to read its rows: what the list's link
    // hears then is the walk.
    mutable bool FReading = false;
};

} // namespace velqor
