/*
 * Presents a dataset as a table, although the dataset has one current record at a time. Reset lays
 * out the columns and empties the row cache; data then fills the cache on demand through
 * ReadBlock, which walks the dataset over a block of rows and returns it to its place. The current
 * row bypasses the cache and is read live. FWalking mutes the data link during a walk, so that the
 * model's own moves are not taken for scrolls or changes.
 */
#include "platform/ui/db_grid_model.h"

#include "platform/ui/ansi_text.h"

#include <algorithm>

namespace velqor {

class TDBGridModel::TGridLink : public TDataLink {
  public:
    explicit TGridLink(TDBGridModel& Owner) : FOwner(Owner) {}

  protected:
    void ActiveChanged() override { Heard(&TDBGridModel::Reset); }
    void DataSetChanged() override { Heard(&TDBGridModel::Reset); }
    void LayoutChanged() override { Heard(&TDBGridModel::Reset); }
    void DataSetScrolled(int32_t) override { Heard(&TDBGridModel::Scrolled); }
    void RecordChanged(TField*) override { Heard(&TDBGridModel::RecordChanged); }

  private:
    // A handler run in the middle of a walk could reset the cache while ReadBlock is filling it,
    // or announce a current row that is just passing.
    void Heard(void (TDBGridModel::*Handler)()) {
        if (!FOwner.FWalking) (FOwner.*Handler)();
    }

    TDBGridModel& FOwner;
};

TDBGridModel::TDBGridModel(QObject* Parent)
    : QAbstractTableModel(Parent), FLink(std::make_unique<TGridLink>(*this)) {}

TDBGridModel::~TDBGridModel() {
    FWalking = true; // the model hears nothing more while it goes
    FLink->SetDataSource(nullptr);
}

TDataSource* TDBGridModel::DataSource() const {
    return FLink->DataSource();
}

void TDBGridModel::SetDataSource(TDataSource* Value) {
    if (Value != FLink->DataSource()) FLink->SetDataSource(Value);
    Reset();
}

void TDBGridModel::SetColumns(std::vector<std::string> FieldNames) {
    FColumnNames = std::move(FieldNames);
    Reset();
}

TField* TDBGridModel::ColumnField(int Column) const {
    return Column >= 0 && Column < static_cast<int>(FFields.size()) ? FFields[static_cast<size_t>(Column)]
                                                                    : nullptr;
}

int TDBGridModel::DataSetCurrentRow() const {
    TDataSet* Set = FLink->DataSet();
    // Active is tested first because the dataset may be null when the link is not active. RecNo
    // counts from 1, so record 1 is row 0; a number outside the counted rows gives -1, like an
    // empty dataset.
    if (!FLink->Active() || Set->IsEmpty()) return -1;
    int Row = Set->RecNo() - 1;
    return Row >= 0 && Row < FRowCount ? Row : -1;
}

void TDBGridModel::Reset() {
    beginResetModel();
    FFields.clear();
    FRowCount = 0;
    TDataSet* Set = FLink->DataSet();
    if (FLink->Active()) {
        if (FColumnNames.empty()) {
            for (TField* Field : Set->Fields())
                if (Field->Visible()) FFields.push_back(Field);
        } else {
            // Names the dataset lacks are skipped, so a column number is an index into FFields and
            // not into FColumnNames: with A, X, B and no field X, column 1 is B.
            for (const std::string& Name : FColumnNames)
                if (TField* Field = Set->FindField(Name)) FFields.push_back(Field);
        }
        FRowCount = std::max(0, Set->RecordCount());
    }
    // An empty vector marks a row not read yet. The row count must be set before this line and
    // before the current row is worked out from it.
    FRows.assign(static_cast<size_t>(FRowCount), {});
    FReadRows = 0;
    FCurrentRow = DataSetCurrentRow();
    endResetModel();
    // Sent even if the row number is the same as before, because a reset drops a view's selection
    // and the view has to set it again.
    emit CurrentRowChanged(FCurrentRow);
}

void TDBGridModel::Scrolled() {
    int Row = DataSetCurrentRow();
    if (Row == FCurrentRow) return;
    FCurrentRow = Row;
    emit CurrentRowChanged(Row);
}

void TDBGridModel::RecordChanged() {
    int Row = DataSetCurrentRow();
    if (Row < 0) return;
    // While the row is current it is read live, but its cached values would be out of date once
    // the cursor leaves, so they are dropped for a later read.
    FRows[static_cast<size_t>(Row)].clear();
    emit dataChanged(index(Row, 0), index(Row, std::max(0, columnCount() - 1)));
}

void TDBGridModel::SetCurrentRow(int Row) {
    if (Row < 0 || Row >= FRowCount || Row == FCurrentRow || !FLink->Active()) return;
    // FCurrentRow is not set here. The dataset's scroll comes back through the link to Scrolled,
    // so a move that fails leaves the model on the old row.
    FLink->DataSet()->SetRecNo(Row + 1);
}

std::vector<QVariant> TDBGridModel::ReadCurrent() const {
    std::vector<QVariant> Values;
    Values.reserve(FFields.size());
    for (TField* Field : FFields) {
        try {
            if (Field->DataType() == ftBoolean)
                Values.emplace_back(!Field->IsNull() && Field->AsBoolean());
            else
                Values.emplace_back(TextFromAnsi(Field->DisplayText()));
        } catch (const std::exception&) {
            // Adding an entry even on failure keeps the values in line with FFields, which data
            // relies on when it indexes by column.
            Values.emplace_back(QString()); // a value its format cannot show stays blank
        }
    }
    return Values;
}

void TDBGridModel::ReadBlock(int Row) const {
    TDataSet* Set = FLink->DataSet();
    // A walk would leave the record being edited or inserted. Rows not yet cached show blank until
    // the dataset browses again and they are asked for once more.
    if (Set->State() != TDataSetState::dsBrowse) return;
    // Rounds down to the start of the block. If BlockRows were 50, row 120 would give 120 - 20 =
    // 100 and rows 100 to 149 would be read, or fewer at the end of the table.
    const int Start = Row - Row % BlockRows;
    const int End = std::min(Start + BlockRows, FRowCount);
    FWalking = true;
    // The scroll handlers are taken off for the walk, so code attached to them does not run for
    // each record passed. They are set to null explicitly because a moved-from handler need not be
    // empty.
    TDataSetNotifyEvent BeforeScroll = std::move(Set->BeforeScroll);
    TDataSetNotifyEvent AfterScroll = std::move(Set->AfterScroll);
    Set->BeforeScroll = nullptr;
    Set->AfterScroll = nullptr;
    Set->DisableControls();
    TBookmark Mark;
    try {
        Mark = Set->GetBookmark();
        Set->SetRecNo(Start + 1);
        for (int At = Start; At < End; ++At) {
            // The first row was reached by SetRecNo, so the step is skipped once. A move of 0
            // means the dataset ended before the count said.
            if (At > Start && Set->MoveBy(1) == 0) break;
            // Values are filed under the record number the dataset reports, not under the loop
            // counter, so they land in the row they were read from.
            int Read = Set->RecNo() - 1;
            if (Read < 0 || Read >= FRowCount) break;
            std::vector<QVariant>& Values = FRows[static_cast<size_t>(Read)];
            if (Values.empty()) ++FReadRows;
            Values = ReadCurrent();
        }
        Set->GotoBookmark(Mark);
    } catch (const std::exception&) {
        // Rows that cannot be read show blank; the current record goes back.
        try {
            // An empty mark means no position was saved, so there is nothing to go back to. A
            // second failure is swallowed so that the restoring steps below still run.
            if (!Mark.empty()) Set->GotoBookmark(Mark);
        } catch (const std::exception&) {
        }
    }
    // Controls are enabled while FWalking is still set and the handlers are still off, so notices
    // sent at this point do not reset the model or reach the scroll handlers.
    Set->EnableControls();
    Set->BeforeScroll = std::move(BeforeScroll);
    Set->AfterScroll = std::move(AfterScroll);
    FWalking = false;
}

int TDBGridModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : FRowCount;
}

int TDBGridModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(FFields.size());
}

QVariant TDBGridModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= FRowCount || Index.column() >= columnCount()) return {};
    TField* Field = FFields[static_cast<size_t>(Index.column())];
    const bool Check = Field->DataType() == ftBoolean;
    if (Role == Qt::TextAlignmentRole) {
        switch (Field->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd:
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        case ftBoolean:
            return QVariant(Qt::AlignCenter);
        default:
            return {};
        }
    }
    // A boolean column answers with a check state and has no text; the other columns answer with
    // text and have no check state.
    if (Role != (Check ? Qt::CheckStateRole : Qt::DisplayRole)) return {};
    QVariant Value;
    // Reading the current record directly shows field changes before they are posted and needs no
    // move of the dataset.
    if (Index.row() == FCurrentRow) {
        Value = ReadCurrent()[static_cast<size_t>(Index.column())];
    } else {
        const std::vector<QVariant>& Values = FRows[static_cast<size_t>(Index.row())];
        // Values refers into FRows, which ReadBlock fills without resizing, so the second test
        // sees the new contents. If the row is still empty it could not be read and shows blank.
        if (Values.empty()) ReadBlock(Index.row());
        if (Values.empty()) return {};
        Value = Values[static_cast<size_t>(Index.column())];
    }
    if (Check) return Value.toBool() ? Qt::Checked : Qt::Unchecked;
    return Value;
}

QVariant TDBGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 || Section >= columnCount())
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    return TextFromAnsi(FFields[static_cast<size_t>(Section)]->DisplayLabel());
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid()) return Qt::NoItemFlags;
    // Neither editable nor user-checkable, so a click on a boolean's check box selects the row and
    // does not change the field.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace velqor
