#pragma once
// A read-only table model over a data source: one row per record of the
// dataset, one column per field named (or per visible field when none are
// named), titled by the fields' display labels. Values show in their
// fields' display formats; Boolean fields show as check boxes.
//
// Rows are read lazily: a row is read the first time it is asked for,
// together with its block of neighbours, by walking the dataset there and
// back with its controls disabled and its scroll events held off, so that
// neither the window's links nor its scroll handlers see the walk. Rows are
// read only while the dataset browses; while it edits, the record being
// edited is read from its fields and the others keep what was read.
//
// The model follows the dataset's current record (CurrentRowChanged) and
// moves it (SetCurrentRow).

#include "platform/data/data_source.h"

#include <QAbstractTableModel>
#include <QVariant>

#include <memory>
#include <string>
#include <vector>

namespace velqor {

class TDBGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit TDBGridModel(QObject* Parent = nullptr);
    ~TDBGridModel() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* Value);
    // The fields shown, in order; empty for every visible field.
    void SetColumns(std::vector<std::string> FieldNames);
    // The field of a column, nullptr when the dataset is closed or lacks it.
    TField* ColumnField(int Column) const;
    // The row of the current record, -1 when none.
    int CurrentRow() const { return FCurrentRow; }
    // Moves the dataset to Row's record.
    void SetCurrentRow(int Row);
    // Rows read from the dataset since it last changed as a whole.
    int ReadRowCount() const { return FReadRows; }

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    // Rows read together.
    static constexpr int BlockRows = 64;

  signals:
    void CurrentRowChanged(int Row);

  private:
    class TGridLink;

    void Reset();
    void Scrolled();
    void RecordChanged();
    void ReadBlock(int Row) const;
    // The shown values of the current record of the dataset, one per column.
    std::vector<QVariant> ReadCurrent() const;
    int DataSetCurrentRow() const;

    std::unique_ptr<TGridLink> FLink;
    std::vector<std::string> FColumnNames;
    std::vector<TField*> FFields;
    int FRowCount = 0;
    int FCurrentRow = -1;
    // Per row the values shown, empty until read.
    mutable std::vector<std::vector<QVariant>> FRows;
    mutable int FReadRows = 0;
    // Set while the model walks the dataset or moves it itself.
    mutable bool FWalking = false;
};

} // namespace velqor
