#pragma once
// A line edit bound to a field of a data source. It shows the field of the
// current record (in its display format while it has not the focus) and
// follows every scroll, cancel and change of the field. What the user types
// puts the dataset in edit mode (when its source allows) and goes into the
// field at once for text fields; other types are written when the focus
// leaves or the record is posted, so that a number half typed is not read.
//
// CharCase turns letters to upper or lower case as they are typed, one
// letter for one letter. MaxLength limits the characters; 0 takes the
// size of a text field. A key or a paste beyond the limit is refused with a
// note naming the field, never cut without a word.

#include "platform/ui/field_data_link.h"
#include "platform/ui/refused_input.h"

#include <QLineEdit>

namespace velqor {

enum class TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// Text in a case, letter for letter: a letter whose other case is not a
// Windows-1252 character, or is more than one letter, stays as it is.
QString ChangeCase(const QString& Text, TEditCharCase CharCase);

class TDBEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TDBEdit(QWidget* Parent = nullptr);
    ~TDBEdit() override;

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* Value) { FDataLink.SetDataSource(Value); }
    const std::string& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(std::string_view Value) { FDataLink.SetFieldName(Value); }
    TField* Field() const { return FDataLink.Field(); }
    TEditCharCase CharCase() const { return FCharCase; }
    void SetCharCase(TEditCharCase Value) { FCharCase = Value; }
    int32_t MaxLength() const { return FMaxLength; }
    void SetMaxLength(int32_t Value);
    // The last note on a refused key or paste (empty: none).
    const QString& RefusalNote() const { return FRefused.Text(); }

  protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

  private:
    void DataChanged();
    void EditingChanged();
    void UserEdited(const QString& Typed);
    void WriteField();
    void ApplyMaxLength();

    TFieldDataLink FDataLink;
    TRefusedInput FRefused;
    TEditCharCase FCharCase = TEditCharCase::ecNormal;
    int32_t FMaxLength = 0;
};

} // namespace velqor
