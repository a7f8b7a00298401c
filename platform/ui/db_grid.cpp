#include "platform/ui/db_grid.h"

#include "platform/ui/guarded_slot.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace velqor {

TDBGrid::TDBGrid(QWidget* Parent) : QTableView(Parent), FModel(new TDBGridModel(this)) {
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
}

void TDBGrid::FollowDataSet(int Row) {
    FFollowing = true;
    if (Row < 0) {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else {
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
        FollowDataSet(FModel->CurrentRow());
        throw;
    }
}

void TDBGrid::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Delete && (Event->modifiers() & Qt::ControlModifier)) {
        Event->accept();
        return;
    }
    emit KeyDown(Event->key(), Event->modifiers());
    QTableView::keyPressEvent(Event);
}

} // namespace velqor
