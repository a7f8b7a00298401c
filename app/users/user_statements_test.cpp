// Every statement of the user, login, rights, password, settings and style
// windows, run as the windows run them on an installed folder: none is
// refused, and the new user's number reads back as the last one given.
#include "app/data/sql_change.h"
#include "app/testing/test_record_windows.h"

namespace quelmaro::testing {
namespace {

using UserStatementsTest = RecordWindowsTest;

// Runs the statements one after another through a single query object, then reads the tables back.
// The rows depend on their order: the rights are deleted before one is inserted, so exactly that
// one is left for the check at the end.
TEST_F(UserStatementsTest, EveryStatementRunsOnTheInstalledTables) {
    struct TCaso {
        const char* Sql;
        std::vector<velqor::Variant> Valores;
    };
    // Each row pairs a statement with its values in the order of its parameters. The byte \xE9 is
    // "é" in the ANSI code page and must read back as "Rodapé".
    const std::vector<TCaso> Casos = {
        {"Select * From T01_USUA   Where T01_Exclusao is Null and T01_NumUsuario = -1 ", {}},
        {"Update T03_CONF Set T03_PedeSenha  = :P00", {true}},
        {"Select T01_NumUsuario From T01_USUA Where T01_Exclusao is Null and T01_Usuario  = :P0", {"ADMIN"}},
        {"Select LastAutoInc( 'T01_USUA' ) as qUltimoNumero from T01_USUA Top 1", {}},
        {"Select * From T01_USUA Where T01_Exclusao is Null  Order By T01_Usuario ", {}},
        {"Select * From T01_USUA Where T01_Exclusao is Null and T01_Usuario like 'A%' Order By T01_Usuario ",
         {}},
        {"Select * From T01_USUA Where T01_Exclusao is Null and T01_Usuario like :pFiltro Order By "
         "T01_Usuario ",
         {"A%"}},
        {"Select T01_NumUsuario From T01_USUA Where T01_Exclusao   is Null and T01_Usuario     = :P0  and "
         "T01_NumUsuario <> :P1",
         {"ADMIN", 1}},
        {"Select * From T02_ACES Where T02_NumUsuario = :P00", {1}},
        {"Delete From T02_ACES Where T02_NumUsuario = :P00", {1}},
        {"Insert Into T02_ACES  (T02_NumUsuario ,     T02_Acao       ,     T02_Acesso      ) Values (:P00, "
         ":P01, "
         ":P02 )",
         {1, "Altera Senha", "N"}},
        {"Select * From T01_USUA Where T01_Exclusao is Null and T01_Usuario  = :P00  and T01_Senha    = :P01",
         {"ADMIN", "ADMIN"}},
        {"Update T01_USUA Set T01_Senha = :P00 Where T01_NumUsuario = :P01", {"ADMIN", 1}},
        {"Update T03_CONF          Set T03_Rodape      = :P00 , T03_MarSup      = :P01 , T03_ArqFoto     = "
         ":P02 , "
         "T03_PastaBackup = :P03 , T03_Relatorio   = :P04",
         {"Rodap\xE9", 20, "foto1.jpg", "/tmp", false}},
        {"Update T03_Conf Set T03_Skin = :P00", {3}},
    };
    velqor::TVELQORQuery Query;
    Query.SetSessionName(DM->Database1->SessionName());
    Query.SetDatabaseName("Database1");
    for (const TCaso& Caso : Casos) {
        SCOPED_TRACE(Caso.Sql);
        // An exception is turned into a failure under the statement's trace, so one refused
        // statement does not keep the later ones from running.
        try {
            Query.Close();
            Query.SetSQL(Caso.Sql);
            for (size_t Indice = 0; Indice < Caso.Valores.size(); ++Indice) {
                // The parameters belong to the text just set, so SetSQL has to come before this
                // loop. The type is left unknown and the variant alone says what is passed.
                velqor::TVELQORParam* Param = Query.Params()[static_cast<int32_t>(Indice)];
                Param->SetDataType(velqor::ftUnknown);
                Param->SetValue(Caso.Valores[Indice]);
            }
            // A Select is opened for its rows and anything else is executed. The comparison minds
            // upper and lower case, so a new query row must begin with exactly "Select".
            if (std::string_view(Caso.Sql).substr(0, 6) == "Select")
                Query.Open();
            else
                Query.ExecSQL();
        } catch (const std::exception& E) {
            ADD_FAILURE() << E.what();
        }
        Query.Close();
    }
    // The row's fields are joined with "|". The three updates of T03_CONF set different columns,
    // so all their values show up together.
    EXPECT_EQ(
        Linhas("Select T03_PedeSenha, T03_Rodape, T03_MarSup, T03_ArqFoto, T03_PastaBackup, T03_Relatorio, "
               "T03_Skin From T03_CONF"),
        std::vector<QString>{"True|Rodapé|20|foto1.jpg|/tmp|False|3"});
    EXPECT_EQ(Linhas("Select T02_NumUsuario, T02_Acao, T02_Acesso From T02_ACES"),
              std::vector<QString>{"1|Altera Senha|N"});

    // Before any insert the last number given is 1, that of the installed ADMIN.
    AbreSql(Query, "Select LastAutoInc( 'T01_USUA' ) as qUltimoNumero from T01_USUA Top 1", {});
    EXPECT_EQ(Query.FieldByName("qUltimoNumero")->AsInteger(), 1);
    Query.Close();
    // The new user's number, read in the transaction that adds the user.
    GravaEmTransacao(*DM->Database1, [&] {
        ExecutaSql(Query, "Insert Into T01_USUA (T01_Usuario, T01_Senha) Values (:P00, :P01)",
                   {"ANA", "SOL"});
        AbreSql(Query, "Select LastAutoInc( 'T01_USUA' ) as qUltimoNumero from T01_USUA Top 1", {});
        EXPECT_EQ(Query.RecordCount(), 1);
        EXPECT_EQ(Query.FieldByName("qUltimoNumero")->AsInteger(), 2);
        Query.Close();
    });
}

} // namespace
} // namespace quelmaro::testing
