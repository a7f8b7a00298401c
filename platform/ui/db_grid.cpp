/*
 * Keeps a table's selected row and a dataset's current record in step, in both directions. The
 * model's CurrentRowChanged leads to FollowDataSet, which moves the selection; a selection by the
 * user leads to RowSelected, which moves the dataset through the model. FFollowing stops the first
 * path from setting off the second. Column widths are set after a model reset, and FResetting
 * keeps that work from being recorded as the user's resizing.
 */
#include "platform/ui/db_grid.h"

#include "platform/ui/guarded_slot.h"

#include <QFontMetrics>
#include <QHeaderView>

#include <QKeyEvent>
#include <algorithm>

namespace velqor {

TDBGrid::TDBGrid(QWidget* Parent) : QTableView(Parent), FModel(new TDBGridModel(this)) {
    // Must come before the connections below: it creates the selection model, and it connects the
    // view's own reset handling first, so the header has its new sections by the time SizeColumns
    // sets their widths.
    setModel(FModel);
    setEditTriggers(NoEditTriggers);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            Guarded([this](int Column) { emit TitleClick(Column, FModel->ColumnField(Column)); }));
    connect(FModel, &TDBGridModel::CurrentRowChanged, this, [this](int Row) { FollowDataSet(Row); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            Guarded([this](const QModelIndex& Current) { RowSelected(Current); }));
    connect(FModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] { FResetting = true; });
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        SizeColumns();
        FResetting = false;
    });
    // The widths the user gives the columns, kept for their next reopen.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int Column, int, int Width) {
        if (!FResetting && Column >= 0 && static_cast<size_t>(Column) < FKeptWidths.size())
            FKeptWidths[static_cast<size_t>(Column)] = Width;
    });
}

namespace {

// Characters a field's values take in a column.
int ValueCharacters(const TField& Field) {
    // A text field of size 60 counts as 40 characters, so one long field cannot take up the whole
    // grid.
    if (IsStringFieldType(Field.DataType())) return std::min<int>(Field.Size(), 40);
    switch (Field.DataType()) {
    case ftBoolean:
        // A boolean is drawn as a check box and needs no text; its column gets the title's width,
        // or the padding if that is wider.
        return 0;
    case ftDate:
    case ftTime:
        return 10;
    default:
        return 12;
    }
}

} // namespace

QStringList TDBGrid::ColumnTitles() const {
    QStringList Titles;
    for (int Column = 0; Column < FModel->columnCount(); ++Column) {
        // A closed dataset has no fields to measure; its columns come back
        // with it.
        if (!FModel->ColumnField(Column)) return {};
        Titles << FModel->headerData(Column, Qt::Horizontal).toString();
    }
    return Titles;
}

void TDBGrid::SizeColumns() {
    const QStringList Titles = ColumnTitles();
    // With no titles the kept widths are left untouched, so closing and reopening a dataset does
    // not lose them.
    if (Titles.isEmpty()) return;
    // A reopen of the same columns keeps the widths they had.
    if (Titles == FSizedTitles && FKeptWidths.size() == static_cast<size_t>(Titles.size())) {
        for (int Column = 0; Column < Titles.size(); ++Column)
            setColumnWidth(Column, FKeptWidths[static_cast<size_t>(Column)]);
        return;
    }
    FSizedTitles = Titles;
    FKeptWidths.clear();
    const QFontMetrics Metrics(font());
    constexpr int Padding = 16;
    for (int Column = 0; Column < Titles.size(); ++Column) {
        const TField& Field = *FModel->ColumnField(Column);
        const int Characters = ValueCharacters(Field);
        // Dates and numbers are digits, wider than the average character.
        const int Values = IsStringFieldType(Field.DataType())
                               ? Characters * Metrics.averageCharWidth()
                               : Metrics.horizontalAdvance(QString(Characters, QLatin1Char('0')));
        // The header's own measure of the title: its margins and its style's.
        const int Title = horizontalHeader()->sectionSizeHint(Column);
        // The wider of title and values wins. A text field of size 20 at an average of 7 pixels a
        // character needs 140 + 16 = 156, so a title of 60 leaves the column at 156.
        FKeptWidths.push_back(std::max(Title, Values + Padding));
        setColumnWidth(Column, FKeptWidths.back());
    }
}

void TDBGrid::FollowDataSet(int Row) {
    FFollowing = true;
    if (Row < 0) {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else {
        // The current column is kept, so following the dataset does not jump the view sideways to
        // the first column.
        QModelIndex Current = currentIndex();
        int Column = Current.isValid() ? Current.column() : 0;
        QModelIndex Target = FModel->index(Row, Column);
        selectionModel()->setCurrentIndex(Target,
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(Target);
    }
    FFollowing = false;
}

void TDBGrid::RowSelected(const QModelIndex& Current) {
    if (FFollowing || !Current.isValid()) return;
    try {
        FModel->SetCurrentRow(Current.row());
    } catch (...) {
        // The dataset did not accept the move, but the view has already selected the new row. Put
        // the selection back on the model's current row before passing the error on.
        FollowDataSet(FModel->CurrentRow());
        throw;
    }
}

void TDBGrid::keyPressEvent(QKeyEvent* Event) {
    // Tests for Ctrl among the modifiers, so Ctrl+Shift+Delete is swallowed too. Accepting the
    // event keeps it from going on to the parent widget.
    if (Event->key() == Qt::Key_Delete && (Event->modifiers() & Qt::ControlModifier)) {
        Event->accept();
        return;
    }
    emit KeyDown(Event->key(), Event->modifiers());
    QTableView::keyPressEvent(Event);
}

} // namespace velqor
