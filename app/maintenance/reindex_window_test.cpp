// The schema upgrade and the reindex on installed tables and the real
// engine: the five statements on tables made older with ALTER ... DROP,
// the installed settings table left untouched, a failing statement; the
// index files lost and rebuilt, every index verified, a table another
// process holds, a damaged data file.

#include "app/maintenance/reindex_window.h"
#include "app/testing/test_maintenance.h"
#include "components/velqor_database.h"
#include "engine/support/test_random_count.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace quelmaro::testing {
namespace {

using velqor::TMessageType;

const char* const DezArquivos[] = {"T01_USUA.DAT", "T02_ACES.DAT", "T03_CONF.DAT", "T04_VEIC.DAT",
                                   "T05_COMB.DAT", "T06_DESP.DAT", "T07_ABAS.DAT", "T08_OUTR.DAT",
                                   "T09_OLEO.DAT", "T10_FORN.DAT"};

class UpgradeTest : public MaintenanceTest {
  protected:
    // Two rows for T07_ABAS and one each for T08_OUTR, T09_OLEO and T04_VEIC. The supplier and
    // hour-meter fields are not given, so the tests can see what the upgrade puts there. The
    // settings need no row, since the installed table has one.
    void Entradas() {
        Executa("Insert Into T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_Km) Values (1, 1, 100)");
        Executa("Insert Into T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_Km) Values (1, 1, 200)");
        Executa("Insert Into T08_OUTR (T08_NumVeiculo, T08_NumDespesa, T08_Km) Values (1, 1, 100)");
        Executa("Insert Into T09_OLEO (T09_NumVeiculo, T09_Km) Values (1, 100)");
        Executa("Insert Into T04_VEIC (T04_Veiculo) Values ('GOL')");
    }
    // The bytes of a table's data and index files.
    std::string Arquivos(const std::string& Nome) {
        // The separator keeps bytes that move from the end of one file to the start of the other
        // from comparing equal.
        return Conteudo(Pasta() + "/" + Nome + ".dat") + "|" + Conteudo(Pasta() + "/" + Nome + ".idx");
    }
};

// Dropping the fields recreates the older layouts, and the upgrade must bring back both the field
// counts and the defaults on rows that existed before it.
TEST_F(UpgradeTest, OlderTablesGainTheirNewFieldsAndTheRowsReadTheDefaults) {
    Entradas();
    // T03_Relatorio stays, so the statement meets a table that has one of its three fields
    // already: 10 less 2 gives 8, and the upgrade must return to 10, not fail on the field that is
    // there.
    Executa("Alter Table T03_CONF Drop T03_ATUALIZAFORNECEDOR, Drop T03_PastaBackup");
    Executa("Alter Table T07_ABAS Drop T07_NUMFORNEC");
    Executa("Alter Table T04_VEIC Drop T04_HORIMETRO");
    Executa("Alter Table T08_OUTR Drop T08_NUMFORNEC");
    Executa("Alter Table T09_OLEO Drop T09_NUMFORNEC");
    ASSERT_EQ(Campos("T03_CONF"), 8);
    ASSERT_EQ(Campos("T07_ABAS"), 9);

    TForm040 Form(*DM);
    Form.NovosCamposNasTabelas();
    EXPECT_TRUE(Recorder.Messages.empty());
    // Each altered table ends one field above the count its step asks for, such as 13 to 14 for
    // T04_VEIC; the settings gain two.
    const std::pair<const char*, int> Esperados[] = {
        {"T03_CONF", 10}, {"T07_ABAS", 10}, {"T04_VEIC", 14}, {"T08_OUTR", 9}, {"T09_OLEO", 9}};
    for (const auto& [Nome, Quantos] : Esperados)
        EXPECT_EQ(Campos(Nome), Quantos) << Nome;
    EXPECT_EQ(Linhas("T07_ABAS"), 2);
    // Both older rows must read 1, which shows that the default reaches existing rows and not just
    // new ones.
    EXPECT_EQ(RunSql(*DM->Database1, "Select * From T07_ABAS Where T07_NUMFORNEC = 1"), 2);
    EXPECT_EQ(RunSql(*DM->Database1, "Select * From T08_OUTR Where T08_NUMFORNEC = 1"), 1);
    EXPECT_EQ(RunSql(*DM->Database1, "Select * From T09_OLEO Where T09_NUMFORNEC = 1"), 1);
    EXPECT_EQ(RunSql(*DM->Database1, "Select * From T04_VEIC Where T04_HORIMETRO = False"), 1);
    EXPECT_EQ(RunSql(*DM->Database1, "Select * From T03_CONF Where T03_ATUALIZAFORNECEDOR = False"), 1);
    // A successful upgrade must also clear away the copies its statements made.
    EXPECT_TRUE(ArquivosCom(".dbk").empty());
    EXPECT_TRUE(ArquivosCom(".ibk").empty());
}

// Compares whole files, so even a statement that changed no field but rewrote a table would be
// noticed.
TEST_F(UpgradeTest, TablesWithTheirFieldsOrMoreAreLeftByteForByte) {
    Entradas();
    // 11 fields: one more than the upgrade knows.
    Executa("Alter Table T08_OUTR Add T08_Extra INTEGER");
    ASSERT_EQ(Campos("T03_CONF"), 10);
    // The files are read with the database closed, here and after the upgrade, so both readings
    // are taken in the same state.
    DM->Database1->Close();
    const std::vector<std::string> Nomes = {"T03_CONF", "T07_ABAS", "T04_VEIC", "T08_OUTR", "T09_OLEO"};
    std::vector<std::string> Antes;
    for (const std::string& Nome : Nomes)
        Antes.push_back(Arquivos(Nome));
    DM->Database1->Open();

    TForm040 Form(*DM);
    Form.NovosCamposNasTabelas();
    EXPECT_TRUE(Recorder.Messages.empty());
    DM->Database1->Close();
    for (size_t Indice = 0; Indice < Nomes.size(); ++Indice)
        EXPECT_EQ(Arquivos(Nomes[Indice]), Antes[Indice]) << Nomes[Indice];
    EXPECT_TRUE(ArquivosCom(".dbk").empty());
    EXPECT_TRUE(ArquivosCom(".ibk").empty());
    DM->Database1->Open();
    // The added field takes T08_OUTR from 9 to 10. Its step asks for exactly 8, so the table must
    // still have 10 afterwards.
    EXPECT_EQ(Campos("T08_OUTR"), 10);
}

// The installed settings table has ten fields, fewer than twelve, but all
// three the statement adds: a program using it elsewhere is no failure.
TEST_F(UpgradeTest, TheSettingsTableWithTheFieldsItWouldGainIsNotAlteredWhileHeldElsewhere) {
    // Stands for the other program: while this table is open, an ALTER on the settings would fail
    // and leave a message.
    auto Aberta = Tabela("T03_CONF");
    Aberta->Open();
    ASSERT_EQ(Aberta->FieldCount(), 10);
    TForm040 Form(*DM);
    Form.NovosCamposNasTabelas();
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(Recorder.Messages.empty()) << Recorder.Texts().front().toStdString();
}

// T07_ABAS comes before T08_OUTR in the list of steps, so a T08_OUTR that still lacks its field
// proves that nothing ran after the failure.
TEST_F(UpgradeTest, AFailingStatementIsReportedAndStopsTheUpgrade) {
    Executa("Alter Table T07_ABAS Drop T07_NUMFORNEC");
    Executa("Alter Table T08_OUTR Drop T08_NUMFORNEC");
    // Held open here, the table cannot be altered.
    auto Aberta = Tabela("T07_ABAS");
    Aberta->Open();

    TForm040 Form(*DM);
    Form.NovosCamposNasTabelas();
    ASSERT_EQ(
        Recorder.Texts(),
        std::vector<QString>{"Não foi possível adicionar novo campo na tabela T07_ABAS.DAT\rTente novamente. "
                             "Se essa mensagem persistir contacte o suporte."});
    EXPECT_EQ(Recorder.Messages[0].Type, TMessageType::Error);
    // Released before the fields are counted. The 9 shows that the refused statement left the
    // table as it was.
    Aberta->Close();
    EXPECT_EQ(Campos("T07_ABAS"), 9);
    EXPECT_EQ(Campos("T08_OUTR"), 8) << "the upgrade went on after the failure";
}

// The index names a table has, the primary's aside.
std::set<std::string> Secundarios(velqor::TVELQORTable& Tabela) {
    std::set<std::string> Result;
    for (const std::string& Nome : Tabela.GetIndexNames())
        if (!Nome.empty()) Result.insert(Nome);
    return Result;
}

class ReindexTest : public MaintenanceTest {
  protected:
    // Call it with the database closed, so that no table of this process still has its index file
    // open.
    void ApagaIndices() {
        for (const std::string& Nome : ArquivosCom(".idx"))
            std::filesystem::remove(Pasta() + "/" + Nome);
    }
    // Every table verified sound, with exactly its indexes.
    void TudoVerificado(const std::set<std::string>& Exceto = {}) {
        const std::map<std::string, std::set<std::string>> Indices = {
            {"T01_USUA", {}},
            {"T02_ACES", {}},
            {"T03_CONF", {}},
            {"T04_VEIC", {"I04_VEICULO"}},
            {"T05_COMB", {"I05_COMBUSTIVEL"}},
            {"T06_DESP", {"I06_DESCRICAO"}},
            {"T07_ABAS", {"I07_NUMVEICULO", "I07_NUMCOMBUST", "I07_DATA"}},
            {"T08_OUTR", {"I08_NUMVEICULO", "I08_NUMDESPESA", "I08_DATA"}},
            {"T09_OLEO", {"I09_NUMVEICULO", "I09_DATA"}},
            {"T10_FORN", {"I10_FORNECEDOR"}},
        };
        size_t Total = 0;
        for (const auto& [Nome, Esperados] : Indices) {
            if (Exceto.count(Nome)) continue;
            SCOPED_TRACE(Nome);
            // The local variable hides the fixture's method of the same name, so the call needs
            // this->.
            auto Tabela = this->Tabela(Nome);
            Tabela->SetExclusive(true);
            EXPECT_TRUE(Tabela->VerifyTable());
            EXPECT_EQ(Secundarios(*Tabela), Esperados);
            Total += Esperados.size();
        }
        // The expected names add up to 1 + 1 + 1 + 3 + 3 + 2 + 1 = 12. The total is checked only
        // when no table was left out.
        if (Exceto.empty()) {
            EXPECT_EQ(Total, 12u);
        }
    }
    // Compares each count shown by the form with one taken separately by Linhas. The first eight
    // characters of the file name are the table name: "T07_ABAS.DAT" gives "T07_ABAS".
    void ContagensMostradas(TForm040& Form) {
        for (int Indice = 0; Indice < TForm040::NumeroTabelas; ++Indice) {
            const std::string Nome = Form.Arquivo(Indice).left(8).toStdString();
            EXPECT_EQ(Form.Controls[TForm040::Registros(Indice)].Text(), QString::number(Linhas(Nome)))
                << Nome;
        }
    }
};

// Starts from missing index files in two states: none at all, or fresh ones holding no secondary
// index. The second matters because such a table can look sound while most of its indexes are
// gone, so the reindex must build them regardless of the verification.
TEST_F(ReindexTest, LostIndexFilesAreRebuiltWithEveryIndexAndTheCountsShowForAllTen) {
    Executa("Insert Into T05_COMB (T05_Combustivel) Values ('ETANOL')");
    Executa("Insert Into T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_Km) Values (1, 1, 100)");
    struct TCaso {
        const char* Nome;
        // Whether the upgrade's open of the tables has made new index files
        // (the primary alone) before the reindex runs.
        bool AbertasDepois;
    };
    for (const TCaso& Caso : {TCaso{"before the upgrade", false}, TCaso{"after the upgrade", true}}) {
        SCOPED_TRACE(Caso.Nome);
        Recorder.Messages.clear();
        DM->Database1->Close();
        ApagaIndices();
        DM->Database1->Open();
        if (Caso.AbertasDepois) {
            // The temporary form is destroyed at the end of this statement, so its table is not
            // open when the real one starts.
            TForm040(*DM).NovosCamposNasTabelas();
            EXPECT_FALSE(ArquivosCom(".idx").empty());
        }
        TForm040 Form(*DM);
        // An unticked table is rebuilt all the same by the deletion of the
        // index files; its count shows too.
        Form.Marcadas[1] = false;
        int Repinturas = 0;
        Form.OnRepinta = [&] { ++Repinturas; };
        Form.BotaoOKClick();
        EXPECT_TRUE(Recorder.Messages.empty()) << Recorder.Texts().front().toStdString();
        for (int Indice = 0; Indice < TForm040::NumeroTabelas; ++Indice)
            EXPECT_EQ(Form.Controls[TForm040::Status(Indice)].Caption(), Indice == 1 ? "" : "OK") << Indice;
        // One repaint after the statuses are cleared and one for each of the nine ticked tables.
        EXPECT_EQ(Repinturas, 1 + 9);
        ContagensMostradas(Form);
        EXPECT_EQ(Form.Controls[TForm040::Registros(4)].Text(), QString::number(Linhas("T05_COMB")));
        TudoVerificado();
    }
}

// Sends one byte to wake the other process. The negation before the void cast quiets the
// compiler's warning about an unused result.
void Sinaliza(int Descritor) {
    const char Byte = 1;
    (void)!::write(Descritor, &Byte, 1);
}

// Blocks until a byte arrives. End of the pipe or a read error gives false.
bool Espera(int Descritor) {
    char Byte = 0;
    return ::read(Descritor, &Byte, 1) == 1;
}

// Round r holds table 6 + r of the ten (T07_ABAS first) in a forked child.
TEST_F(ReindexTest, ATableHeldByAnotherProcessIsReportedAndKeepsItsIndexWhileTheOthersAreRebuilt) {
    const int Rodadas = velqor::testing::RandomCaseCount("QUELMARO_REINDEX_HELD_ROUNDS", 1);
    for (int Rodada = 0; Rodada < Rodadas; ++Rodada) {
        // Wraps round after the last table: round 3 holds number 9, T10_FORN, and round 4 holds
        // number 0, T01_USUA.
        const int Segurada = (6 + Rodada) % TForm040::NumeroTabelas;
        const QString Arquivo = TForm040::Arquivo(Segurada);
        const std::string Nome = Arquivo.left(8).toStdString();
        SCOPED_TRACE(Nome);
        Recorder.Messages.clear();
        // One pipe for each direction: the child writes to ParaPai and the parent to ParaFilho.
        int ParaPai[2];
        int ParaFilho[2];
        ASSERT_EQ(::pipe(ParaPai), 0);
        ASSERT_EQ(::pipe(ParaFilho), 0);
        const pid_t Filho = ::fork();
        // The child opens its own database object on the same folder instead of using the one
        // inherited through the fork. It leaves by _exit, so it neither goes on with the test nor
        // runs the parent's exit handlers. The result stays 1 unless every step succeeded.
        if (Filho == 0) {
            int Resultado = 1;
            try {
                velqor::TVELQORDatabase Banco;
                Banco.SetDatabaseName("Segurador");
                Banco.SetDirectory(Pasta());
                Banco.Open();
                velqor::TVELQORTable Segura;
                Segura.SetDatabaseName("Segurador");
                Segura.SetTableName(Nome);
                Segura.Open();
                Sinaliza(ParaPai[1]);
                Espera(ParaFilho[0]);
                Segura.Close();
                Resultado = 0;
            } catch (...) {
            }
            ::_exit(Resultado);
        }
        // The reindex must not start before the table is held, or it would find the table free.
        ASSERT_TRUE(Espera(ParaPai[0]));
        // Read while the child holds the table, to be compared after the reindex.
        const std::string Indice = Conteudo(Pasta() + "/" + Nome + ".idx");

        TForm040 Form(*DM);
        Form.BotaoOKClick();
        // Sent after the reindex has finished, so the table is held through all its steps, the
        // final count included.
        Sinaliza(ParaFilho[1]);
        int Estado = 0;
        ::waitpid(Filho, &Estado, 0);
        for (int Descritor : {ParaPai[0], ParaPai[1], ParaFilho[0], ParaFilho[1]})
            ::close(Descritor);
        EXPECT_TRUE(WIFEXITED(Estado) && WEXITSTATUS(Estado) == 0);

        // The same table is reported twice: first when its verification is refused, then when the
        // final count cannot open it. The upgrade adds no message.
        EXPECT_EQ(
            Recorder.Texts(),
            (std::vector<QString>{"Não foi possível acessar com exclusividade a tabela " + Arquivo +
                                      "\rEsta tabela não pode estar em uso neste momento.",
                                  "Ocorreu um erro ao abrir a tabela " + Arquivo + ".\rTente novamente."}));
        for (int Outra = 0; Outra < TForm040::NumeroTabelas; ++Outra)
            EXPECT_EQ(Form.Controls[TForm040::Status(Outra)].Caption(), Outra == Segurada ? "Erro" : "OK")
                << Outra;
        // Neither the deletion of the index files nor the index build may have touched the held
        // table.
        EXPECT_EQ(Conteudo(Pasta() + "/" + Nome + ".idx"), Indice);
        TudoVerificado({Nome});
        // With the child gone, exclusive access works again, and the table must verify with its
        // old index.
        auto Livre = Tabela(Nome);
        Livre->SetExclusive(true);
        EXPECT_TRUE(Livre->VerifyTable());
    }
}

// Damages the data file in two places and checks that the user is told about damage and not about
// a table in use, which would call for a different remedy.
TEST_F(ReindexTest, ADamagedDataFileIsRepairedOrReportedAsCorruptedNeverAsInUse) {
    // Twenty rows make the file long enough for both damaged ranges; the size check below guards
    // that.
    for (int Linha = 0; Linha < 20; ++Linha)
        Executa("Insert Into T05_COMB (T05_Combustivel) Values ('C" + std::to_string(Linha) + "')");
    DM->Database1->Close();
    const std::string Original = Conteudo(Pasta() + "/T05_COMB.dat");
    ASSERT_GT(Original.size(), 1200u);
    struct TCaso {
        const char* Nome;
        size_t Inicio;
        size_t Fim;
        // False: the repair cannot mend it.
        bool Reparavel;
    };
    const QString Corrompida =
        "A tabela T05_COMB.DAT está corrompida. \rSerá necessário que você restaure a cópia de segurança.";
    for (const TCaso& Caso : {TCaso{"header", 600, 1200, false},
                              TCaso{"records", Original.size() - 400, Original.size(), true}}) {
        SCOPED_TRACE(Caso.Nome);
        Recorder.Messages.clear();
        // The database is closed while its file is replaced from outside and opened again
        // afterwards.
        DM->Database1->Close();
        // Each case starts from the sound bytes, so the damage of the first does not carry over to
        // the second.
        std::string Dados = Original;
        // The value written changes with the position: at offset 600, which is 0x258, the low byte
        // of the result is 0xFD. The range therefore does not become a run of one repeated byte.
        for (size_t Byte = Caso.Inicio; Byte < Caso.Fim; ++Byte)
            Dados[Byte] = static_cast<char>(0xA5 ^ Byte);
        Grava(Pasta() + "/T05_COMB.dat", Dados);
        DM->Database1->Open();

        TForm040 Form(*DM);
        Form.BotaoOKClick();
        // Table 4 is T05_COMB.DAT, the damaged one; its trouble must not affect the other nine.
        for (int Indice = 0; Indice < TForm040::NumeroTabelas; ++Indice) {
            if (Indice != 4) {
                EXPECT_EQ(Form.Controls[TForm040::Status(Indice)].Caption(), "OK") << Indice;
            }
        }
        for (const QString& Texto : Recorder.Texts())
            EXPECT_FALSE(Texto.startsWith("Não foi possível acessar com exclusividade"))
                << Texto.toStdString();
        // The status is not checked in this case, because the index build may still fail on
        // damaged keys after a successful repair. What must hold is that the table verifies and is
        // not called corrupt.
        if (Caso.Reparavel) {
            // Mended: the table verifies and its rows read, whatever its
            // damaged keys let the index build do.
            auto Combustiveis = Tabela("T05_COMB");
            Combustiveis->SetExclusive(true);
            EXPECT_TRUE(Combustiveis->VerifyTable());
            const std::vector<QString> Textos = Recorder.Texts();
            EXPECT_EQ(std::count(Textos.begin(), Textos.end(), Corrompida), 0);
        } else {
            EXPECT_EQ(Form.Controls[TForm040::Status(4)].Caption(), "Erro");
            ASSERT_FALSE(Recorder.Messages.empty());
            // Just the first message is compared, since the final count may add its own about the
            // same table.
            EXPECT_EQ(Recorder.Messages[0].Message, Corrompida);
        }
    }
}

} // namespace
} // namespace quelmaro::testing
