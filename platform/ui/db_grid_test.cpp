// The record grid and its model: rows, titles, formats and check boxes, the
// current row both ways, title clicks, read-only whole-row selection, and
// rows read only when shown.
#include "platform/ui/db_grid.h"

#include "platform/ui/ansi_text.h"
#include "platform/ui/test_data_controls.h"

#include <QFontMetrics>
#include <QHeaderView>

#include <gtest/gtest.h>

namespace velqor {
namespace {

// A memory dataset that counts the records it reads.
class TCountingDataSet : public TMemoryDataSet {
  public:
    // Counts calls rather than distinct records, so a record read twice adds two.
    int Reads = 0;

  protected:
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override {
        // Counted before the base call, so a call that finds no record counts too.
        ++Reads;
        return TMemoryDataSet::GetRecord(Buffer, GetMode, DoCheck);
    }
};

// Binds a grid with four named columns to a small memory table. Members are destroyed in reverse
// order, the grid first and the table last, so the source and the grid never outlive what they
// point to.
class DBGrid : public testing::Test {
  protected:
    void SetUp() override {
        Table->FieldByName("NAME")->SetDisplayLabel(AnsiFromText("Selecione o veículo"));
        // DAY, unlike the other three columns, gets a format but no label, which leaves its title
        // to fall back on the field name.
        Table->FieldByName("ACTIVE")->SetDisplayLabel("Desativado");
        Table->FieldByName("AMOUNT")->SetDisplayLabel("Valor");
        Table->FieldByName("AMOUNT")->SetDisplayFormat("###,##0.00");
        Table->FieldByName("DAY")->SetDisplayFormat("dd/mm/yyyy");
        Source.SetDataSet(Table.get());
        Grid.SetColumns({"NAME", "ACTIVE", "AMOUNT", "DAY"});
        Grid.SetDataSource(&Source);
    }
    // Asks the model directly, so a cell can be checked whether or not the view has painted it.
    QVariant Cell(int Row, int Column, int Role = Qt::DisplayRole) const {
        return Grid.Model().data(Grid.Model().index(Row, Column), Role);
    }
    // Gives -1 when no row or more than one is selected. selectedRows lists a row only when all
    // its columns are selected, so a partly selected row also gives -1.
    int SelectedRow() const {
        QModelIndexList Rows = Grid.selectionModel()->selectedRows();
        return Rows.size() == 1 ? Rows[0].row() : -1;
    }

    std::unique_ptr<TMemoryDataSet> Table = MakeBoundTable();
    TDataSource Source;
    TDBGrid Grid;
};

TEST_F(DBGrid, ShowsRowsTitlesFormatsAndBooleansAsCheckBoxes) {
    TDBGridModel& Model = Grid.Model();
    ASSERT_EQ(Model.rowCount(), 3);
    ASSERT_EQ(Model.columnCount(), 4);
    EXPECT_EQ(Model.headerData(0, Qt::Horizontal).toString(), "Selecione o veículo");
    EXPECT_EQ(Model.headerData(1, Qt::Horizontal).toString(), "Desativado");
    EXPECT_EQ(Model.headerData(3, Qt::Horizontal).toString(), "DAY") << "no label: the field name";
    EXPECT_EQ(Cell(1, 0).toString(), "GOL 1.0");
    // The format "###,##0.00" groups thousands and pads to two decimals, so 2469 shows as
    // "2,469.00".
    EXPECT_EQ(Cell(1, 2).toString(), "2,469.00");
    EXPECT_EQ(Cell(2, 3).toString(), "13/03/2024");
    EXPECT_FALSE(Cell(0, 1).isValid()) << "a Boolean shows no text";
    EXPECT_EQ(Cell(0, 1, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(Cell(1, 1, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Compares the whole flag set, so an added Qt::ItemIsEditable or Qt::ItemIsUserCheckable would
    // fail here as well.
    EXPECT_EQ(Model.flags(Model.index(0, 1)), Qt::ItemIsEnabled | Qt::ItemIsSelectable) << "read-only";
    EXPECT_EQ(Grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(Grid.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(Grid.selectionMode(), QAbstractItemView::SingleSelection);
    // The cells above came from rows 0 to 2, so the model had to leave the first record and come
    // back to it.
    EXPECT_EQ(Table->FieldByName("ID")->AsInteger(), 1) << "reading rows leaves the current record";

    Grid.SetColumns({});
    EXPECT_EQ(Model.columnCount(), Table->FieldCount()) << "no columns named: every visible field";
}

// Goes through the link in both directions: a dataset move must select the row, and a selected row
// must move the dataset. The later steps build on the record with ID 2 staying current.
TEST_F(DBGrid, TheCurrentRowFollowsTheDatasetBothWays) {
    TDBGridModel& Model = Grid.Model();
    int Scrolls = 0;
    Table->AfterScroll = [&](TDataSet*) { ++Scrolls; };
    EXPECT_EQ(SelectedRow(), 0);
    Table->Last();
    EXPECT_EQ(Model.CurrentRow(), 2);
    EXPECT_EQ(SelectedRow(), 2);
    // Last() has scrolled the dataset too, so the count starts again to cover only the selection
    // below.
    Scrolls = 0;
    Grid.selectRow(1);
    // Rows count from 0 and these IDs from 1, so row 1 is the record with ID 2.
    EXPECT_EQ(Table->FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(Scrolls, 1) << "the user's choice is a real scroll";

    // An edit of the current record shows at once; a post keeps the row.
    Table->Edit();
    Table->FieldByName("NAME")->SetAsString("GOL G5");
    // Nothing is posted yet, so the new name can come only from the fields of the record being
    // edited, not from values the model read earlier.
    EXPECT_EQ(Cell(1, 0).toString(), "GOL G5");
    Table->Post();
    EXPECT_EQ(Cell(1, 0).toString(), "GOL G5");
    EXPECT_EQ(SelectedRow(), 1);

    Table->Delete();
    EXPECT_EQ(Model.rowCount(), 2);
    Table->Close();
    EXPECT_EQ(Model.rowCount(), 0);
    // The four column names are still set, but a closed dataset has no fields to show for them.
    EXPECT_EQ(Model.columnCount(), 0);
}

TEST_F(DBGrid, ATitleClickIsAnnouncedWithItsFieldAndCtrlDeleteIsSwallowed) {
    std::vector<std::pair<int, TField*>> Titles;
    std::vector<int> Keys;
    QObject::connect(&Grid, &TDBGrid::TitleClick,
                     [&](int Column, TField* Field) { Titles.emplace_back(Column, Field); });
    QObject::connect(&Grid, &TDBGrid::KeyDown, [&](int Key) { Keys.push_back(Key); });
    // Emitting the header's signal takes the place of a mouse click; section 2 is AMOUNT in the
    // order given in SetUp.
    emit Grid.horizontalHeader()->sectionClicked(2);
    ASSERT_EQ(Titles.size(), 1u);
    EXPECT_EQ(Titles[0].first, 2);
    EXPECT_EQ(Titles[0].second, Table->FieldByName("AMOUNT"));

    // Sent before the plain keys, so an empty list proves that this combination alone is not
    // announced.
    PressKey(&Grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(Keys.empty());
    PressKey(&Grid, Qt::Key_Delete);
    PressKey(&Grid, Qt::Key_Return);
    // Delete without Ctrl is announced first and Return second, hence index 1 below.
    ASSERT_EQ(Keys.size(), 2u);
    EXPECT_EQ(Keys[1], int{Qt::Key_Return});
    EXPECT_EQ(Table->RecordCount(), 3) << "the grid itself never deletes";
}

TEST_F(DBGrid, ColumnsFitTheirTitlesAndValuesAndKeepTheUsersWidthsOnReopen) {
    const QFontMetrics Titles(Grid.horizontalHeader()->font());
    const QFontMetrics Values(Grid.font());
    for (int Column = 0; Column < Grid.Model().columnCount(); ++Column)
        EXPECT_GT(Grid.columnWidth(Column),
                  Titles.horizontalAdvance(Grid.Model().headerData(Column, Qt::Horizontal).toString()))
            << "column " << Column;
    // The values' font is measured here because the width must hold the field's 20 characters, not
    // just its title.
    EXPECT_GE(Grid.columnWidth(0), 20 * Values.averageCharWidth()) << "NAME holds 20 characters";

    // Rows refreshed or the same columns set again keep the user's width.
    Grid.setColumnWidth(0, 333);
    Table->Refresh();
    Grid.SetColumns({"NAME", "ACTIVE", "AMOUNT", "DAY"});
    EXPECT_EQ(Grid.columnWidth(0), 333);
    // Other columns are measured afresh.
    Grid.SetColumns({"AMOUNT", "NAME"});
    // NAME has moved from column 0 to column 1, so the width must follow neither the field nor the
    // old layout.
    EXPECT_NE(Grid.columnWidth(1), 333);
}

TEST(DBGridLazy, AGridOverManyRowsReadsOnlyTheRowsItShows) {
    auto Table = std::make_unique<TCountingDataSet>();
    Table->FieldDefs().Add("ID", ftInteger, 0, true);
    Table->FieldDefs().Add("NAME", ftString, 20, false);
    Table->Open();
    for (int i = 1; i <= 20000; ++i) {
        Table->Append();
        Table->FieldByName("ID")->SetAsInteger(i);
        Table->FieldByName("NAME")->SetAsString("row " + std::to_string(i));
        Table->Post();
    }
    // Appending leaves the last record current; going back to the first puts the opening view at
    // row 0.
    Table->First();
    TDataSource Source;
    Source.SetDataSet(Table.get());
    TDBGrid Grid;
    Grid.resize(400, 300);
    // Reset after the table is filled, so the limits below count only what the grid causes.
    Table->Reads = 0;
    Grid.SetDataSource(&Source);
    Grid.show();
    // Layout and painting run from the event queue, so the rows on screen are asked for only once
    // it is processed.
    QApplication::processEvents();
    EXPECT_EQ(Grid.Model().rowCount(), 20000);
    // Two blocks are 2 * 64 = 128 rows, out of 20000.
    EXPECT_LE(Grid.Model().ReadRowCount(), 2 * TDBGridModel::BlockRows);
    EXPECT_LT(Table->Reads, 1000);
    // IDs start at 1, so row 15000 holds "row 15001". This row is far from those on screen and has
    // to be fetched now.
    EXPECT_EQ(Grid.Model().data(Grid.Model().index(15000, 1)).toString(), "row 15001");
    EXPECT_EQ(Table->FieldByName("ID")->AsInteger(), 1);
    Table->Last();
    QApplication::processEvents();
    EXPECT_EQ(Grid.Model().CurrentRow(), 19999);
    // The count has run on since the reset, so the limit also covers the fetch at row 15000 and
    // the jump to the end. Stepping there record by record would far exceed it.
    EXPECT_LT(Table->Reads, 2000);
}

} // namespace
} // namespace velqor
