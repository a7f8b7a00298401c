// Values of every field type written through a query's parameters and read
// back through its fields unchanged; integers, doubles, texts and dates
// also as SQLite gives back the same bound values.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "components/test_queries.h"
#include "engine/support/calendar.h"

namespace velqor {
namespace {

using testing::QueryTest;

// Sends a fixed set of records through typed query parameters into a table with a column for each
// type, and reads them back through the fields. Cases gives the records, Insert binds and stores
// one of them, and the tests fetch each again by its Codigo and compare it with the TValues it
// came from. TSqlitePeer takes part of the same record through SQLite as a second opinion. Dates
// and times are kept as separate numbers here, and DateOf and TimeOf encode them wherever a value
// is bound or compared.
struct TValues {
    // The key by which a record is found again in both databases, so it must differ from case to
    // case.
    int32_t Codigo;
    int32_t Pequeno;
    int32_t Palavra;
    int64_t Grande;
    double Valor;
    // For example 12345678 stands for 1234.5678.
    int64_t Dinheiro; // ten-thousandths
    std::string Numero;
    bool Logico;
    std::string Texto;
    std::string Fixo;
    int32_t Ano, Mes, Dia;
    int32_t Hora, Minuto, Segundo, Milissegundo;
    std::vector<uint8_t> Bytes;
    std::vector<uint8_t> VarBytes;
    std::string Memo;
    // May contain zero bytes, so it has to be handled by its length and not as a C string.
    std::string Blob;
};

TDateTime DateOf(const TValues& V) {
    TDateTime date = 0;
    // EXPECT and not ASSERT, since a function that returns a value can't use the latter; a date
    // that can't be encoded fails the test and yields 0.
    EXPECT_TRUE(TryEncodeDate(V.Ano, V.Mes, V.Dia, date));
    return date;
}

TDateTime TimeOf(const TValues& V) {
    TDateTime time = 0;
    EXPECT_TRUE(TryEncodeTime(V.Hora, V.Minuto, V.Segundo, V.Milissegundo, time));
    return time;
}

// Pads the year to four digits, as SQLite's own date text does: year 1 gives 0001-01-01.
std::string IsoDate(TDateTime Date) {
    int32_t y = 0, m = 0, d = 0;
    TryDecodeDate(Date, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
}

const std::vector<TValues>& Cases() {
    // Built once and handed out by reference. The first record is an ordinary one; the second
    // takes low ends, such as the smallest 32-bit integer and year 1, and texts that fill their
    // columns; the third takes high ends, such as the largest double and the last millisecond of
    // year 9999. The smallest integer is written as -2147483647 - 1 because 2147483648 does not
    // fit an int. The first blob starts with a zero byte, so its length of 3 is given, or the
    // string would be empty.
    static const std::vector<TValues> cases = {
        {1,
         12,
         65000,
         1234567890123LL,
         1500.25,
         12345678,
         "-1234.56",
         true,
         "Troca de \xD3leo",
         "ab  ",
         2023,
         1,
         25,
         13,
         45,
         10,
         250,
         {1, 2, 3, 4},
         {9, 8},
         "uma nota",
         std::string("\x00\x01\xFF", 3)},
        {-2147483647 - 1,
         -32768,
         0,
         -(1LL << 62),
         -1e-300,
         -12345678901234LL,
         "0.01",
         false,
         std::string(512, 'x'),
         "abcdef",
         1,
         1,
         1,
         0,
         0,
         0,
         0,
         {0, 0, 0, 0},
         {255},
         std::string(513, 'm'),
         std::string(70000, 'b')},
        {2147483647,
         32767,
         65535,
         (1LL << 62),
         1.7976931348623157e308,
         0,
         "99999999.99",
         true,
         "  com brancos",
         "x",
         9999,
         12,
         31,
         23,
         59,
         59,
         999,
         {255, 0, 255, 0},
         {1, 2, 3, 4},
         "m",
         "b"},
    };
    return cases;
}

class QueryValuesTest : public QueryTest {
  protected:
    QueryValuesTest() {
        Run("CREATE TABLE Tudo (Codigo INTEGER, Pequeno SMALLINT, Palavra WORD, Grande LARGEINT, Valor "
            "FLOAT, "
            "Dinheiro MONEY, Numero DECIMAL(20,2), Logico BOOLEAN, Texto VARCHAR(512), Fixo CHAR(6), Data "
            "DATE, "
            "Hora TIME, Momento TIMESTAMP, Bytes BYTES(4), VarBytes VARBYTES(6), Memo MEMO, Binario BLOB)");
    }

    // Sets every parameter of kInsert, so one query can be used for record after record with
    // nothing left over from the last. It works prepared or not, and expects exactly one row to be
    // written.
    static void Insert(TVELQORQuery& Q, const TValues& V) {
        Q.ParamByName("Codigo")->SetAsInteger(V.Codigo);
        Q.ParamByName("Pequeno")->SetAsSmallInt(V.Pequeno);
        Q.ParamByName("Palavra")->SetAsWord(V.Palavra);
        Q.ParamByName("Grande")->SetAsLargeInt(V.Grande);
        Q.ParamByName("Valor")->SetAsFloat(V.Valor);
        Q.ParamByName("Dinheiro")->SetAsCurrency(V.Dinheiro);
        // The type comes first and the number follows as text, so the test itself never turns a
        // value such as 0.01 into a double, which can't hold it exactly.
        Q.ParamByName("Numero")->SetDataType(ftBCD);
        Q.ParamByName("Numero")->SetText(V.Numero);
        Q.ParamByName("Logico")->SetAsBoolean(V.Logico);
        Q.ParamByName("Texto")->SetAsString(V.Texto);
        Q.ParamByName("Fixo")->SetDataType(ftFixedChar);
        Q.ParamByName("Fixo")->SetValue(Variant(V.Fixo));
        Q.ParamByName("Data")->SetAsDate(DateOf(V));
        Q.ParamByName("Hora")->SetAsTime(TimeOf(V));
        Q.ParamByName("Momento")->SetAsDateTime(CombineDateTime(DateOf(V), TimeOf(V)));
        Q.ParamByName("Bytes")->SetDataType(ftBytes);
        // Raw bytes have no typed setter in use here: the type is set by hand and the value goes
        // in as a byte Variant. VarBytes is done the same way, with lengths from 1 to 4 in a
        // column of 6.
        Q.ParamByName("Bytes")->SetValue(Variant::FromBytes(V.Bytes));
        Q.ParamByName("VarBytes")->SetDataType(ftVarBytes);
        Q.ParamByName("VarBytes")->SetValue(Variant::FromBytes(V.VarBytes));
        Q.ParamByName("Memo")->SetAsMemo(V.Memo);
        Q.ParamByName("Binario")->SetAsBlob(V.Blob);
        Q.ExecSQL();
        EXPECT_EQ(Q.RowsAffected(), 1);
    }
};

// Names no columns, so the 17 values must stand in the order of the CREATE TABLE above; a column
// added or moved there has to be added or moved here too.
constexpr const char* kInsert =
    "INSERT INTO Tudo VALUES (:Codigo, :Pequeno, :Palavra, :Grande, :Valor, :Dinheiro, :Numero, :Logico, "
    ":Texto, :Fixo, :Data, :Hora, :Momento, :Bytes, :VarBytes, :Memo, :Binario)";

TEST_F(QueryValuesTest, EveryTypeComesBackThroughTheFieldsUnchanged) {
    auto insert = Query(kInsert);
    insert->Prepare();
    for (const TValues& v : Cases())
        Insert(*insert, v);
    insert->UnPrepare();

    auto q = Query("SELECT * FROM Tudo WHERE Codigo = :Codigo");
    for (const TValues& v : Cases()) {
        // Adds the record's Codigo to any failure message, since the same checks run for each
        // case.
        SCOPED_TRACE(v.Codigo);
        q->ParamByName("Codigo")->SetAsInteger(v.Codigo);
        q->Open();
        // Stops the test when the row is missing, as the field checks below would have nothing to
        // read.
        ASSERT_FALSE(q->IsEmpty());
        EXPECT_EQ(q->FieldByName("Pequeno")->AsInteger(), v.Pequeno);
        EXPECT_EQ(q->FieldByName("Palavra")->AsInteger(), v.Palavra);
        EXPECT_EQ(q->FieldByName("Grande")->AsLargeInt(), v.Grande);
        // Compared exactly, with no tolerance: the double must return bit for bit, even at
        // 1.7976931348623157e308.
        EXPECT_EQ(q->FieldByName("Valor")->AsFloat(), v.Valor);
        EXPECT_EQ(q->FieldByName("Dinheiro")->AsCurrency(), v.Dinheiro);
        EXPECT_EQ(q->FieldByName("Numero")->AsString(), v.Numero);
        EXPECT_EQ(q->FieldByName("Logico")->AsBoolean(), v.Logico);
        EXPECT_EQ(q->FieldByName("Texto")->AsString(), v.Texto);
        // Trailing blanks count: "ab  " must come back with its two blanks, neither trimmed nor
        // filled up to the column's 6.
        EXPECT_EQ(q->FieldByName("Fixo")->AsString(), v.Fixo);
        EXPECT_EQ(q->FieldByName("Data")->AsDateTime(), DateOf(v));
        // A TDateTime counts in days, so 1e-9 is about 0.09 ms: room for rounding, yet a value one
        // millisecond off still fails.
        EXPECT_NEAR(q->FieldByName("Hora")->AsDateTime(), TimeOf(v), 1e-9);
        EXPECT_NEAR(q->FieldByName("Momento")->AsDateTime(), CombineDateTime(DateOf(v), TimeOf(v)), 1e-9);
        EXPECT_EQ(q->FieldByName("Bytes")->Value().AsBytes(), v.Bytes);
        EXPECT_EQ(q->FieldByName("VarBytes")->Value().AsBytes(), v.VarBytes);
        EXPECT_EQ(q->FieldByName("Memo")->AsString(), v.Memo);
        EXPECT_EQ(q->FieldByName("Binario")->AsString(), v.Blob);
        // Closed at the end of each turn so that the next Open runs the select again with another
        // Codigo.
        q->Close();
    }
}

TEST_F(QueryValuesTest, EmptyAndBlankTextsAndUnsetValuesAreNull) {
    auto insert =
        Query("INSERT INTO Tudo (Codigo, Texto, Fixo, Valor) VALUES (:Codigo, :Texto, :Fixo, :Valor)");
    insert->ParamByName("Codigo")->SetAsInteger(1);
    insert->ParamByName("Texto")->SetAsString("");
    // Nothing but blanks counts as no value, unlike "ab  " in the test above, which keeps its
    // blanks.
    insert->ParamByName("Fixo")->SetAsString("   ");
    // Only the type is given; a parameter without a value is stored as null.
    insert->ParamByName("Valor")->SetDataType(ftFloat);
    insert->ExecSQL();
    auto q = Query("SELECT Texto, Fixo, Valor FROM Tudo");
    q->Open();
    EXPECT_TRUE(q->FieldByName("Texto")->IsNull());
    EXPECT_TRUE(q->FieldByName("Fixo")->IsNull());
    EXPECT_TRUE(q->FieldByName("Valor")->IsNull());
}

// The values SQLite gives back for the same bound integers, doubles, texts
// and dates.
class TSqlitePeer {
  public:
    TSqlitePeer() {
        // The database lives in memory and ends with the peer, so each test that makes one starts
        // with an empty table.
        sqlite3_open(":memory:", &FDatabase);
        sqlite3_exec(FDatabase, "CREATE TABLE t (k INTEGER, g INTEGER, v REAL, s TEXT, d TEXT)", nullptr,
                     nullptr, nullptr);
    }
    ~TSqlitePeer() { sqlite3_close(FDatabase); }

    struct TRow {
        int64_t Integer, Large;
        double Real;
        std::string Text, Date;
    };

    // Stores one record and reads it back by K, which must not have been used before on this peer.
    // D has to be a date that SQLite's date() accepts, because anything else is stored as NULL and
    // could not be read into Date.
    TRow RoundTrip(int32_t K, int64_t G, double V, const std::string& S, const std::string& D) {
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(FDatabase, "INSERT INTO t VALUES (?, ?, ?, ?, date(?))", -1, &insert, nullptr);
        sqlite3_bind_int(insert, 1, K);
        sqlite3_bind_int64(insert, 2, G);
        sqlite3_bind_double(insert, 3, V);
        // Length and SQLITE_TRANSIENT go together: SQLite takes exactly that many bytes and makes
        // its own copy.
        sqlite3_bind_text(insert, 4, S.data(), static_cast<int>(S.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, D.data(), static_cast<int>(D.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        // Each statement is finalized before the function ends; sqlite3_close refuses to close a
        // database that still has statements.
        sqlite3_finalize(insert);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(FDatabase, "SELECT k, g, v, s, d FROM t WHERE k = ?", -1, &select, nullptr);
        sqlite3_bind_int(select, 1, K);
        // Starts out zeroed, so a row that is not found shows up as a mismatch in the caller and
        // not as stray values.
        TRow row{};
        if (sqlite3_step(select) == SQLITE_ROW) {
            row.Integer = sqlite3_column_int64(select, 0);
            row.Large = sqlite3_column_int64(select, 1);
            row.Real = sqlite3_column_double(select, 2);
            // Read as bytes with their count, so a text such as the one with \xD3, which is not
            // valid UTF-8, arrives as it was stored.
            row.Text.assign(reinterpret_cast<const char*>(sqlite3_column_blob(select, 3)),
                            static_cast<size_t>(sqlite3_column_bytes(select, 3)));
            // The text belongs to the statement, so it is copied into the row before the finalize
            // below.
            row.Date = reinterpret_cast<const char*>(sqlite3_column_text(select, 4));
        }
        sqlite3_finalize(select);
        return row;
    }

  private:
    sqlite3* FDatabase = nullptr;
};

TEST_F(QueryValuesTest, IntegersDoublesTextsAndDatesAgreeWithSqlite) {
    TSqlitePeer peer;
    auto insert = Query(kInsert);
    // Only the five columns the peer has too; the remaining types are covered by the field test
    // above.
    auto q = Query("SELECT Codigo, Grande, Valor, Texto, Data FROM Tudo WHERE Codigo = :Codigo");
    for (const TValues& v : Cases()) {
        SCOPED_TRACE(v.Codigo);
        // The insert is not prepared beforehand here, so each ExecSQL also has to prepare the
        // statement for itself.
        Insert(*insert, v);
        const TSqlitePeer::TRow sqlite =
            peer.RoundTrip(v.Codigo, v.Grande, v.Valor, v.Texto, IsoDate(DateOf(v)));
        q->ParamByName("Codigo")->SetAsInteger(v.Codigo);
        q->Open();
        EXPECT_EQ(q->FieldByName("Codigo")->AsInteger(), sqlite.Integer);
        EXPECT_EQ(q->FieldByName("Grande")->AsLargeInt(), sqlite.Large);
        EXPECT_EQ(q->FieldByName("Valor")->AsFloat(), sqlite.Real);
        EXPECT_EQ(q->FieldByName("Texto")->AsString(), sqlite.Text);
        // SQLite keeps the date as text, so the field's value is brought to the same form before
        // comparing.
        EXPECT_EQ(IsoDate(q->FieldByName("Data")->AsDateTime()), sqlite.Date);
        q->Close();
    }
}

} // namespace
} // namespace velqor
