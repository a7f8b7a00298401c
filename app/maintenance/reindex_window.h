#pragma once
// The reindex window "Reordena Arquivos" (Form040) and the schema upgrade.
//
// The upgrade (NovosCamposNasTabelas) adds to the tables of older
// installations the fields later versions introduced, one ALTER TABLE per
// table whose field count says it lacks them, and then deletes the copies
// the alterations leave (".IBK", ".DBK"); a failing statement is reported
// and stops it, leaving the copies.
//
// The reindex (BotaoOKClick, and ReordenaSemanal for the weekly job) runs
// the upgrade, deletes the folder's index files, then verifies each ticked
// table (repairing a damaged one up to three times), drops its indexes and
// builds the primary and secondary ones again, and finally shows the record
// count of all ten. An index file that another process holds open is not
// deleted, and that table is reported as in use.

#include "app/data/data_module.h"
#include "app/forms/form_logic.h"

#include <QDialog>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;

namespace velqor {
class TVELQORTable;
}

namespace quelmaro {

class TForm040 : public TFormulario {
  public:
    static constexpr int NumeroTabelas = 10;

    explicit TForm040(TDM& DM);
    ~TForm040() override;

    void NovosCamposNasTabelas();
    void BotaoOKClick();
    // The reindex as the confirm button runs it, without showing.
    void ReordenaSemanal() { BotaoOKClick(); }

    // The check boxes, in the order of the tables (all ticked at first).
    std::array<bool, NumeroTabelas> Marcadas;
    // The names of a table's status label and record count.
    static QString Status(int Tabela);
    static QString Registros(int Tabela);
    // The file name of a table ("T07_ABAS.DAT").
    static QString Arquivo(int Tabela);

    // Called where the screen should repaint.
    std::function<void()> OnRepinta;

    // The table every step works on, exclusive.
    velqor::TVELQORTable& Table() { return *FTable; }

  private:
    bool VerificaTabela(int Tabela);
    void RefazIndices(int Tabela);
    void ContaRegistros();
    void Repinta();

    TDM& FDM;
    std::unique_ptr<velqor::TVELQORTable> FTable;
};

class TForm040View : public QDialog {
    Q_OBJECT
  public:
    explicit TForm040View(TDM& DM, QWidget* Parent = nullptr);
    TForm040& Logic() { return *FLogic; }

  private:
    std::unique_ptr<TForm040> FLogic;
    std::array<QCheckBox*, TForm040::NumeroTabelas> FCaixas{};
};

} // namespace quelmaro
