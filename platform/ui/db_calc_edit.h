#pragma once
// A calculator edit bound to a numeric field: a number with at most
// DecimalPlaces decimals and at most MaxValue (0: no limit), typed with the
// process's decimal separator. While it has the focus it shows the plain
// number; otherwise the field's value in DisplayFormat (platform/data's
// number formats: ",0.00", "0.###"). Keys that would make the number too
// long, too precise or too large are refused as they are typed, with a note
// naming the field and the numbers it takes. A whole
// number typed goes into the field at once; an empty line clears it.

#include "platform/ui/field_data_link.h"
#include "platform/ui/refused_input.h"

#include <QLineEdit>

namespace velqor {

class TDBCalcEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TDBCalcEdit(QWidget* Parent = nullptr);
    ~TDBCalcEdit() override;

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* Value) { FDataLink.SetDataSource(Value); }
    const std::string& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(std::string_view Value) { FDataLink.SetFieldName(Value); }
    TField* Field() const { return FDataLink.Field(); }
    const std::string& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(std::string_view Value);
    int32_t DecimalPlaces() const { return FDecimalPlaces; }
    void SetDecimalPlaces(int32_t Value);
    double MaxValue() const { return FMaxValue; }
    void SetMaxValue(double Value);
    // Reads a typed number: digits with at most one decimal separator.
    // False for an empty or malformed text.
    static bool ParseNumber(const QString& Text, double& Value);
    // The last note on a refused key or paste (empty: none).
    const QString& RefusalNote() const { return FRefused.Text(); }

  protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

  private:
    class TValidator;

    void DataChanged();
    void UserEdited();
    void WriteField();

    QString Takes() const;

    TFieldDataLink FDataLink;
    TRefusedInput FRefused;
    std::string FDisplayFormat;
    int32_t FDecimalPlaces = 2;
    double FMaxValue = 0;
};

} // namespace velqor
