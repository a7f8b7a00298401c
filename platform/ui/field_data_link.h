#pragma once
// The link between a data-aware control and one field of a data source's
// dataset. The control hears, through the callbacks, when the field's value
// may have changed (scrolls, edits, cancels, refreshes), when the dataset
// starts or stops editing, and when it is about to post (the control then
// writes what the user typed and has not yet written).
//
// A field name the dataset lacks leaves the link without a field: the
// control shows nothing and takes no input.

#include "platform/data/data_source.h"

#include <functional>
#include <string>
#include <string_view>

namespace velqor {

class TFieldDataLink : public TDataLink {
  public:
    const std::string& FieldName() const { return FFieldName; }
    void SetFieldName(std::string_view Value);
    // The field while the dataset is open, nullptr otherwise.
    TField* Field() const { return FField; }
    // Whether the user may change the field: the dataset is open and can be
    // modified, neither link nor field is read-only, and the dataset is
    // editing already or its source will put it in edit mode.
    bool CanModify() const;
    // Set while the control writes into the field or puts the dataset in
    // edit mode for it: the change calls its own write causes must not
    // redraw the control (an echo would move the caret).
    bool Writing() const { return FWriting; }
    // Puts the dataset in edit mode for the user's typing, with Writing set
    // meanwhile; whether the dataset is editing now.
    bool EditForTyping();
    // The field, when the dataset is editing; nullptr without one or while
    // it browses, where nothing typed is written.
    TField* WritableField() const { return FField && Editing() ? FField : nullptr; }
    // Runs Write with Writing set; Writing is cleared however Write ends.
    void WriteQuietly(const std::function<void()>& Write);
    // Marks a typed change that is not yet in the field; UpdateData asks the
    // control to write it.
    void SetModified() { FModified = true; }
    bool Modified() const { return FModified; }

    // The field's value (or the whole record) may have changed.
    std::function<void()> OnDataChange;
    // The dataset started or stopped editing, or opened or closed.
    std::function<void()> OnEditingChange;
    // Write the pending typed change into the field.
    std::function<void()> OnUpdateData;

  protected:
    void ActiveChanged() override;
    void LayoutChanged() override;
    void EditingChanged() override;
    void RecordChanged(TField* Changed) override;
    void UpdateData() override;

  private:
    void UpdateField();
    static void Call(const std::function<void()>& Handler) {
        if (Handler) Handler();
    }

    std::string FFieldName;
    TField* FField = nullptr;
    bool FModified = false;
    bool FWriting = false;
};

} // namespace velqor
