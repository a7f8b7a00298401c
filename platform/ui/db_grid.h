#pragma once
// The record grid: a read-only table over a TDBGridModel that selects whole
// rows, one at a time. The selected row follows the dataset's current record
// and a row the user selects becomes the current record. A click on a
// column title is announced (TitleClick) and sorts nothing by itself;
// Ctrl+Delete is swallowed, so the grid never deletes; every other key is
// announced (KeyDown) before the table handles it. Each time its columns
// change, a column is made wide enough for its title as the header measures
// it and for the width of its field's values (a text field's size in
// characters, up to 40; digits for dates and numbers).

#include "platform/ui/db_grid_model.h"

#include <QStringList>
#include <QTableView>

#include <vector>

namespace velqor {

class TDBGrid : public QTableView {
    Q_OBJECT
  public:
    explicit TDBGrid(QWidget* Parent = nullptr);

    TDBGridModel& Model() const { return *FModel; }
    TDataSource* DataSource() const { return FModel->DataSource(); }
    void SetDataSource(TDataSource* Value) { FModel->SetDataSource(Value); }
    void SetColumns(std::vector<std::string> FieldNames) { FModel->SetColumns(std::move(FieldNames)); }

  signals:
    // The title of Column was clicked; Field is its field (nullptr when none).
    void TitleClick(int Column, velqor::TField* Field);
    void KeyDown(int Key, Qt::KeyboardModifiers Modifiers);

  protected:
    void keyPressEvent(QKeyEvent* Event) override;

  private:
    void FollowDataSet(int Row);
    // The columns' titles, empty while any lacks its field.
    QStringList ColumnTitles() const;
    void SizeColumns();
    void RowSelected(const QModelIndex& Current);

    TDBGridModel* FModel;
    // Set while the grid follows the dataset, so that its selection is not
    // taken for the user's.
    bool FFollowing = false;
    // The titles the columns were last sized for, and their widths then.
    QStringList FSizedTitles;
    std::vector<int> FKeptWidths;
    bool FResetting = false;
};

} // namespace velqor
