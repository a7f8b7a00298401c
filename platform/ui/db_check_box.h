#pragma once
// A check box bound to a field: ticked when a Boolean field is True, or
// when another field holds ValueChecked (compared without regard to case).
// A click puts the dataset in edit mode (when its source allows) and writes
// True or False, or ValueChecked or ValueUnchecked; when the dataset cannot
// be edited the click changes nothing.

#include "platform/ui/field_data_link.h"

#include <QCheckBox>

namespace velqor {

class TDBCheckBox : public QCheckBox {
    Q_OBJECT
  public:
    explicit TDBCheckBox(QWidget* Parent = nullptr);
    ~TDBCheckBox() override;

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* Value) { FDataLink.SetDataSource(Value); }
    const std::string& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(std::string_view Value) { FDataLink.SetFieldName(Value); }
    TField* Field() const { return FDataLink.Field(); }
    const std::string& ValueChecked() const { return FValueChecked; }
    void SetValueChecked(std::string_view Value);
    const std::string& ValueUnchecked() const { return FValueUnchecked; }
    void SetValueUnchecked(std::string_view Value);

  protected:
    void nextCheckState() override;

  private:
    void DataChanged();

    TFieldDataLink FDataLink;
    std::string FValueChecked = "True";
    std::string FValueUnchecked = "False";
};

} // namespace velqor
