#pragma once
// A whole-number spin edit bound to a field, from MinValue to MaxValue
// (0 to 9,999,999 unless set). A null field shows MinValue's place empty.
// What the user types or steps to goes into the field at once, after the
// dataset enters edit mode (when its source allows). A key that would make
// no whole number in the range is refused with a note naming the field and
// the range.

#include "platform/ui/field_data_link.h"
#include "platform/ui/refused_input.h"

#include <QSpinBox>

namespace velqor {

class TDBSpinEdit : public QSpinBox {
    Q_OBJECT
  public:
    explicit TDBSpinEdit(QWidget* Parent = nullptr);
    ~TDBSpinEdit() override;

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* Value) { FDataLink.SetDataSource(Value); }
    const std::string& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(std::string_view Value) { FDataLink.SetFieldName(Value); }
    TField* Field() const { return FDataLink.Field(); }
    int32_t MinValue() const { return minimum(); }
    int32_t MaxValue() const { return maximum(); }
    void SetMinValue(int32_t Value) { setMinimum(Value); }
    void SetMaxValue(int32_t Value) { setMaximum(Value); }
    // The last note on a refused key or paste (empty: none).
    const QString& RefusalNote() const { return FRefused.Text(); }

  protected:
    void keyPressEvent(QKeyEvent* Event) override;

  private:
    void DataChanged();
    void UserChanged(int Value);

    TFieldDataLink FDataLink;
    TRefusedInput FRefused;
    // Set while the widget shows the field, whose echo is not the user's.
    bool FShowing = false;
};

} // namespace velqor
