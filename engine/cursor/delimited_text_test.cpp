/*
 * Tests writing a table to a delimited text file and reading it back through a cursor, on real
 * tables in a temporary folder. The fixture creates a table, exports to out.txt or imports from
 * in.txt, and compares the file's bytes or the stored records. Fixed cases cover quoting, header
 * lines, odd line ends and failures. A random round trip then has to return equal records for
 * several delimiters and decimal separators. The search for the last complete line is tested
 * directly on short strings.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "engine/cursor/delimited_text.h"
#include "engine/cursor/test_btree_world.h"
#include "engine/cursor/test_stream_table.h"
#include "engine/storage/data_engine.h"
#include "engine/support/bcd.h"

namespace velqor {
namespace {

using testing::EnvCount;
using testing::NewCursor;
using testing::RecordTexts;
using testing::TableWorld;
using testing::TempFolder;

// Codigo (primary), Nome (512 characters), Data, Valor, Preco, Hora,
// Momento, Nota (BLOB), Qtd, Ativo.
TCursorCreateParams TextTable() {
    TCursorCreateParams params;
    params.Table.IndexPageSize = 4096;
    params.Table.BlobBlockSize = 512;
    params.Table.FieldDefinitions = {
        testing::Field(1, "Codigo", dtInteger, 0),    testing::Field(2, "Nome", dtString, 512),
        testing::Field(3, "Data", dtDate, 0),         testing::Field(4, "Valor", dtFloat, 0),
        testing::Field(5, "Preco", dtBCD, 0),         testing::Field(6, "Hora", dtTime, 0),
        testing::Field(7, "Momento", dtTimeStamp, 0), testing::Field(8, "Nota", dtBlob, 0),
        testing::Field(9, "Qtd", dtSmallInt, 0),      testing::Field(10, "Ativo", dtBoolean, 0)};
    // Entry 4 is Preco, as the vector counts from 0. The helper call leaves out the length and
    // decimals that the BCD field is to have.
    params.Table.FieldDefinitions[4].Length = 12;
    params.Table.FieldDefinitions[4].Decimals = 2;
    // Index definitions are passed as a full set of slots, with the primary index in slot 0.
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    params.Table.IndexDefinitions[0] = testing::Index("", true, {1}, 0);
    return params;
}

// Gives each test its own folder and table world. Export and Import share one file each, so a test
// must read out.txt before its next export replaces it.
class DelimitedTextTest : public ::testing::Test {
  protected:
    void SetUp() override { world = std::make_unique<TableWorld>(folder.Path()); }

    // Creates the table and returns an open cursor set to index 0, the primary index on Codigo.
    std::unique_ptr<TDataCursor> Make(const std::string& Name) {
        testing::CreateTable(*world->directory, Name, TextTable());
        auto cursor = NewCursor(*world->directory, Name);
        cursor->OpenCursor();
        cursor->SetIndexPos(0);
        return cursor;
    }
    // The cursor's fields by name, as the callers pass them.
    static std::vector<TFieldDefinition> Columns(TDataCursor& Cursor, const std::vector<std::string>& Names) {
        std::vector<TFieldDefinition> columns;
        for (const std::string& name : Names)
            columns.push_back(Cursor.Layout().GetFieldDefinitionByName(name));
        return columns;
    }
    // The pointers refer into the vector passed in, so it must outlive them and must not grow
    // meanwhile. The callers therefore keep the columns in a named variable until the cursor call
    // returns.
    static std::vector<const TFieldDefinition*> Pointers(const std::vector<TFieldDefinition>& Columns) {
        std::vector<const TFieldDefinition*> pointers;
        for (const TFieldDefinition& c : Columns)
            pointers.push_back(&c);
        return pointers;
    }
    std::string File(const std::string& Name) const { return folder.Path() + "/" + Name; }
    // Binary mode keeps CR and LF as the test wrote them on platforms that would translate line
    // ends. The stream is a temporary, so the file is closed before the import opens it.
    void Write(const std::string& Name, const std::string& Text) const {
        std::ofstream(File(Name), std::ios::binary) << Text;
    }
    std::string Read(const std::string& Name) const {
        std::ifstream in(File(Name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Exports the named columns in the given order and returns what the cursor reports, the number
    // of records written. The defaults are a comma, no header line and a decimal point.
    int32_t Export(TDataCursor& Cursor, const std::vector<std::string>& Names, char Delimiter = ',',
                   bool Headers = false, char DecSeparator = '.') {
        const auto columns = Columns(Cursor, Names);
        const auto pointers = Pointers(columns);
        return Cursor.ExportTable(File("out.txt"), Delimiter, uint16_t(pointers.size()), pointers,
                                  "dd/mm/yyyy", "hh:mm:ss", DecSeparator, Headers, false);
    }
    int32_t Import(TDataCursor& Cursor, const std::string& Text, const std::vector<std::string>& Names,
                   char Delimiter = ',', bool Headers = false, char DecSeparator = '.') {
        Write("in.txt", Text);
        const auto columns = Columns(Cursor, Names);
        const auto pointers = Pointers(columns);
        return Cursor.ImportTable(File("in.txt"), Delimiter, uint16_t(pointers.size()), pointers,
                                  "dd/mm/yyyy", "hh:mm:ss", DecSeparator, Headers, false);
    }
    // Stores one record with Codigo and Nome; an empty Nome is stored as null. The other fields
    // keep what InitRecord gave them, apart from the optional BLOB. Nome must stay shorter than
    // the 600 bytes of the value buffer.
    static void Append(TDataCursor& Cursor, int32_t Codigo, const std::string& Nome, bool WithBlob = false) {
        std::vector<uint8_t> record(Cursor.RecordSize());
        Cursor.Layout().InitRecord(record.data());
        uint8_t value[600] = {};
        PutLE<int32_t>(value, Codigo);
        Cursor.Layout().PutField(1, record.data(), value);
        // Clears the bytes of Codigo, so that Nome is followed by zeros whatever its length.
        std::memset(value, 0, sizeof(value));
        std::memcpy(value, Nome.data(), Nome.size());
        Cursor.Layout().PutField(2, record.data(), Nome.empty() ? nullptr : value);
        if (WithBlob) {
            int32_t size = 0;
            // The BLOB is written against the record buffer before the record is appended, and its
            // buffers are freed after the append, when they are no longer needed.
            Cursor.OpenBlob(8, record.data(), TBlobBuffer::omReadWrite, false, false, size);
            Cursor.PutBlob(8, record.data(), 0, reinterpret_cast<const uint8_t*>("blob"), 4, false);
        }
        Cursor.AppendRecord(record.data(), true, true, false, false, false);
        Cursor.FreeAllBlobs(true);
    }
    static std::string Text(TDataCursor& Cursor, int32_t Record, uint16_t Field) {
        std::vector<uint8_t> record(Cursor.RecordSize());
        Cursor.SetToBegin();
        for (int32_t i = 0; i <= Record; ++i)
            if (Cursor.GetNextRecord(record.data()) != 0) return "<none>";
        std::vector<uint8_t> value(600, 0);
        bool blank = true;
        Cursor.Layout().GetField(Field, record.data(), value.data(), blank);
        if (blank) return "<null>";
        if (Field == 1) return std::to_string(GetLE<int32_t>(value.data()));
        return reinterpret_cast<const char*>(value.data());
    }
    // Returns the code and the message as one text, so a test can compare a short prefix with the
    // code or a longer one with the wording. An empty text means that nothing was raised.
    static std::string ImportError(const std::function<void()>& Fn) {
        try {
            Fn();
            return "";
        } catch (const EVELQOREngineError& e) {
            return std::to_string(e.ErrorCode) + " " + e.Message();
        }
    }

    // Declared before world, so it is destroyed after it: the world works on this folder's path.
    TempFolder folder;
    std::unique_ptr<TableWorld> world;
};

TEST_F(DelimitedTextTest, ExportQuotesStringsAndLeavesNullsAndBlobsEmpty) {
    auto cursor = Make("Saida");
    // With no records the file still gets its header line.
    Export(*cursor, {"Nome", "Qtd", "Nota"}, ',', true);
    EXPECT_EQ(Read("out.txt"), "Nome,Qtd,Nota\r\n");
    Append(*cursor, 1, "diz \"oi\"", true);
    EXPECT_EQ(Export(*cursor, {"Nome", "Qtd", "Nota"}), 1);
    // Nome is quoted with its inner quotes doubled. Qtd is empty because it is null, Nota because
    // it is a BLOB, although this record has four bytes stored in it.
    EXPECT_EQ(Read("out.txt"), "\"diz \"\"oi\"\"\",,\r\n");
}

// Delimiter and decimal separator are both a comma here. Without quotes, 2,5 would read back as
// two values, so the number must be quoted, and the import must take the quoted text as a number
// again.
TEST_F(DelimitedTextTest, ANumberHoldingTheDelimiterIsQuoted) {
    auto cursor = Make("Numeros");
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->Layout().InitRecord(record.data());
    uint8_t value[64] = {};
    PutLE<int32_t>(value, 1);
    cursor->Layout().PutField(1, record.data(), value);
    PutDoubleLE(value, 2.5);
    cursor->Layout().PutField(4, record.data(), value);
    cursor->AppendRecord(record.data(), true, true, false, false, false);
    Export(*cursor, {"Codigo", "Valor"}, ',', false, ',');
    EXPECT_EQ(Read("out.txt"), "1,\"2,5\"\r\n");
    auto back = Make("Numeros2");
    Import(*back, Read("out.txt"), {"Codigo", "Valor"}, ',', false, ',');
    EXPECT_EQ(RecordTexts(*back), RecordTexts(*cursor));
}

// Imports one small text per case into a new table and compares the failure and the records left
// in it. The records are checked after failures as well: when the second line has too many values,
// the record of the first line stays.
TEST_F(DelimitedTextTest, ImportCases) {
    const std::string long600(600, 'x');
    struct Case {
        const char* Name;
        std::string Text;
        bool Headers;
        std::vector<std::string> Rows; // Codigo:Nome of each record
        std::string Error;             // the start of the failure, "" for none
    };
    // Lines without a header are read into Codigo, Nome and Nota, so "10,b,c,d" has one value too
    // many, while "3,a" may leave Nota out. The header case names Nome before Codigo, which shows
    // that the header and not the table decides the order. A last line without a line end still
    // counts.
    const std::vector<Case> cases = {
        {"middle value empty", "1,,\"c\"\r\n", false, {"1:<null>"}, ""},
        {"600 characters into 512", "2," + long600 + "\r\n", false, {"2:" + std::string(512, 'x')}, ""},
        {"last line without CR LF", "3,a\r\n4,b", false, {"3:a", "4:b"}, ""},
        {"lines ended by LF alone", "5,a\n6,b\n", false, {"5:a", "6:b"}, ""},
        {"empty file", "", false, {}, ""},
        {"quoted line ends", "7,\"um\r\ndois\"\r\n", false, {"7:um\r\ndois"}, ""},
        {"header line", "Nome,Codigo\r\nz,8\r\n", true, {"8:z"}, ""},
        {"unknown header name", "Nome,Nada\r\nz,8\r\n", true, {}, "9985"},
        {"too many values",
         "9,a\r\n10,b,c,d\r\n",
         false,
         {"9:a"},
         "11309 VELQOR Engine Error # 11309 An error "
         "occurred during the import into the table "
         "'Entrada' - Invalid number of fields"},
        {"CR without LF", "11,a\rb\r\n", false, {}, "11309"},
        {"unclosed quote", "12,\"a\r\n", false, {}, "11309"},
        {"value that does not convert", "abc,a\r\n", false, {}, "11309"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = "Entrada" + std::to_string(n++);
        auto cursor = Make(name);
        // The tables are numbered per case, so a fixed error name lets the expected message hold
        // 'Entrada' whichever case runs.
        cursor->SetErrorTableName("Entrada");
        std::string error;
        if (c.Headers) {
            Write("in.txt", c.Text);
            error = ImportError([&] {
                // No columns are passed, so they must come from the header line.
                cursor->ImportTable(File("in.txt"), ',', 0, {}, "dd/mm/yyyy", "hh:mm:ss", '.', true, false);
            });
        } else {
            error = ImportError([&] { Import(*cursor, c.Text, {"Codigo", "Nome", "Nota"}); });
        }
        EXPECT_EQ(error.substr(0, c.Error.size()), c.Error) << error;
        // Comparing with an empty prefix succeeds for whatever error came, so a case that expects
        // none needs this second check.
        if (c.Error.empty()) {
            EXPECT_EQ(error, "");
        }
        std::vector<std::string> rows;
        for (int32_t i = 0; i < cursor->TotalRecordCount(); ++i)
            rows.push_back(Text(*cursor, i, 1) + ":" + Text(*cursor, i, 2));
        EXPECT_EQ(rows, c.Rows);
    }
}

TEST_F(DelimitedTextTest, BadDelimitersAndTooManyHeaderNamesAreRefused) {
    auto cursor = Make("Limites");
    Append(*cursor, 1, "a");
    // These are the characters ValidDelimiter refuses, apart from the zero character. Export
    // reports them with 11310 and import with 11309.
    for (char delimiter : {'"', '\'', '\r', '\n'}) {
        EXPECT_EQ(ImportError([&] { Export(*cursor, {"Codigo"}, delimiter); }).substr(0, 5), "11310");
        EXPECT_EQ(ImportError([&] { Import(*cursor, "2\r\n", {"Codigo"}, delimiter); }).substr(0, 5),
                  "11309");
    }
    std::string header;
    // 1025 names, one more than DelimitedMaxColumns.
    for (int i = 0; i < 1025; ++i)
        header += std::string(i ? "," : "") + "Codigo";
    Write("in.txt", header + "\r\n");
    const std::string error = ImportError(
        [&] { cursor->ImportTable(File("in.txt"), ',', 0, {}, "dd/mm/yyyy", "hh:mm:ss", '.', true, false); });
    EXPECT_NE(error.find("Invalid number of fields"), std::string::npos) << error;
    // An export without columns is refused as well.
    EXPECT_EQ(ImportError([&] { Export(*cursor, {}); }).substr(0, 5), "11310");
}

// Random values with quotes, delimiters, line ends and blanks; decimal
// commas; over several windows of the file.
TEST_F(DelimitedTextTest, ExportThenImportGivesTheSameRecords) {
    // The rounds can be raised through the environment. The delimiter changes with a period of 5
    // and the separator with 2, so ten rounds cover the combinations. The default of three reaches
    // the comma, semicolon and bar; tab and blank need at least five.
    const int32_t rounds = EnvCount("VELQOR_TEXT_ROUNDS", 3);
    // A fixed seed gives the same data on each run, so a failing round can be repeated.
    std::mt19937 random(17);
    // Nota is left out, because a BLOB is exported as an empty value and could not come back.
    const std::vector<std::string> all = {"Codigo", "Nome",    "Data", "Valor", "Preco",
                                          "Hora",   "Momento", "Qtd",  "Ativo"};
    for (int32_t round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        auto source = Make("Origem" + std::to_string(round));
        const char delimiter = ",;|\t "[round % 5];
        const char separator = round % 2 == 0 ? ',' : '.';
        const int32_t count = 300 + int32_t(random() % 300);
        for (int32_t i = 1; i <= count; ++i) {
            std::vector<uint8_t> record(source->RecordSize());
            TRecordLayout& layout = source->Layout();
            layout.InitRecord(record.data());
            uint8_t value[600] = {};
            // Stores the value, or null in about one of six cases, and then clears the buffer so
            // that a shorter value after it finds no old bytes. Codigo is never null, as it is the
            // primary key and identifies the record.
            auto put = [&](uint16_t Pos) {
                if (Pos != 1 && random() % 6 == 0)
                    layout.PutField(Pos, record.data(), nullptr);
                else
                    layout.PutField(Pos, record.data(), value);
                std::memset(value, 0, sizeof(value));
            };
            PutLE<int32_t>(value, i);
            put(1);
            std::string text;
            const std::string pieces[] = {"a", "\"", "'", ",", ";", "|", "\t", " ", "\r\n", "\n", "1,5", "é"};
            // About a third of the texts have 200 to 499 characters, the others at most 11. The
            // long ones push the file past one window, so line ends and quotes can fall near a
            // window's edge.
            const size_t length = random() % 3 == 0 ? 200 + random() % 300 : random() % 12;
            while (text.size() < length)
                text += pieces[random() % std::size(pieces)];
            // Some pieces are longer than one byte, so the text may overshoot; cutting it to
            // length can also split a CR LF pair, which leaves a lone CR inside the quotes.
            text.resize(std::min<size_t>(length, 512));
            // Blanks at the ends of an unquoted value do not survive; a
            // string is always quoted, so they do here.
            std::memcpy(value, text.data(), text.size());
            put(2);
            PutLE<int32_t>(value, 693594 + int32_t(random() % 80000));
            put(3);
            PutDoubleLE(value, double(int32_t(random() % 2000000) - 1000000) / 100.0);
            put(4);
            TBcd bcd;
            CurrencyToBCDValue(2, bcd, (int64_t(random() % 2000000) - 1000000) * 100);
            WriteBcd(bcd, value);
            put(5);
            // Whole seconds, because the format hh:mm:ss has no place for a fraction, which would
            // be lost on the way.
            PutLE<int32_t>(value, int32_t(random() % 86400) * 1000);
            put(6);
            PutDoubleLE(value,
                        (693594.0 + double(random() % 80000)) * 86400000.0 + double(random() % 86400) * 1000);
            put(7);
            // The cast keeps 16 bits, so negative numbers come up too.
            PutLE<int16_t>(value, int16_t(random()));
            put(9);
            PutLE<uint16_t>(value, uint16_t(random() % 2));
            put(10);
            source->AppendRecord(record.data(), true, true, false, false, false);
        }
        EXPECT_EQ(Export(*source, all, delimiter, round % 2 == 1, separator), count);
        auto target = Make("Destino" + std::to_string(round));
        const std::string exported = Read("out.txt");
        // Makes sure that the first round really spans more than one window; with less data the
        // test would pass without crossing an edge.
        if (round == 0) {
            EXPECT_GT(exported.size(), DelimitedWindowSize);
        }
        // Odd rounds wrote a header line and import without a column list, so the names in the
        // file must be enough. Even rounds pass the list and have no header.
        if (round % 2 == 1) {
            Write("in.txt", exported);
            EXPECT_EQ(target->ImportTable(File("in.txt"), delimiter, 0, {}, "dd/mm/yyyy", "hh:mm:ss",
                                          separator, true, false),
                      count);
        } else {
            EXPECT_EQ(Import(*target, exported, all, delimiter, false, separator), count);
        }
        const auto expected = RecordTexts(*source);
        const auto got = RecordTexts(*target);
        // Stops here on a different count, as the loop below indexes both lists with the same
        // position.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << "record " << i;
    }
}

// Needs no table, so it is a plain TEST. Its suite has a name of its own, because a suite cannot
// mix TEST with TEST_F.
TEST(DelimitedTextLineEndTest, TheLastLineEndSkipsLineEndsInQuotes) {
    EXPECT_EQ(LastLineEnd("a,b\r\nc", ','), 5u);
    // The line end at 5 lies inside quotes and is skipped, the one at 9 gives 10. The quote opened
    // after "d," is not closed, so the line end behind it does not count.
    EXPECT_EQ(LastLineEnd("a,\"b\r\nc\"\r\nd,\"e\r\n", ','), 10u);
    EXPECT_EQ(LastLineEnd("x\"y\r\nz", ','), 5u); // a quote inside a value is a character
    // The doubled quote belongs to the value, which is thus still open where the text ends.
    EXPECT_EQ(LastLineEnd("\"a\"\"", ','), 0u);
    EXPECT_EQ(LastLineEnd("abc", ','), 0u);
}

} // namespace
} // namespace velqor
