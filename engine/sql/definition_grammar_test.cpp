/*
 * Feeds SQL definition and table statements to the parser and compares what comes out with written
 * expectations. Accepted text is checked in two ways: Describe flattens the column and index items
 * into lines for a golden comparison, while small lambdas look at settings that belong to the
 * table or the statement. Refused text is checked by its message and by the 1-based column at
 * which the error is reported. The last two tests build long statements and names in code, one at
 * a limit and one just beyond it, so that a comparison that is off by one shows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/sql/test_grammar_cases.h"

namespace velqor {
namespace {

using testing::TSqlWorld;

// The column and index items of a parsed definition, one line each, with
// only what the text set.
std::string Describe(const TDataQuery& q) {
    // The words follow the order of these lines, not the order in the SQL text. A setting printed
    // by a new line therefore changes only the expectations of cases that write it, while moving
    // an existing line can break many of them.
    std::string out;
    for (const auto& f : q.CreateFields()) {
        out += "column " + f->FieldName();
        // The new name is filled when ParseColumnDefinition runs a second time on a REDEFINE item.
        // `redefine c d varchar(20)` gives "c -> d", whereas `redefine z date` finds a type after
        // z, runs once and leaves it empty.
        if (!f->NewFieldName().empty()) out += " -> " + f->NewFieldName();
        if (f->AddField()) out += " add";
        if (f->RedefineField()) out += " redefine";
        if (f->DropField()) out += " drop";
        if (f->OnlyIfExists()) out += " if-exists";
        if (f->OnlyIfNotExists()) out += " if-not-exists";
        // Type 0 means that no type was written, which REDEFINE and DROP allow. The second number
        // is the subtype and tells apart columns of one base type: `int` gives 6/0, `int identity`
        // gives 6/29.
        if (f->DataType() != 0)
            out += " type " + std::to_string(f->DataType()) + "/" + std::to_string(f->SubType());
        // This is the declared length, not the storage size: the parser takes one off DataSize()
        // for strings and keeps it whole for byte types, so `varchar(40)` shows 40 and `bytes(16)`
        // shows 16. A `guid` states no length and still shows 38.
        if (f->Length() != 0) out += " length " + std::to_string(f->Length());
        if (f->Decimals() != 0) out += " decimals " + std::to_string(f->Decimals());
        // AT accepts 0, but position 0 prints nothing here and so looks like a missing AT. A case
        // about `at 0` would have to check AtPos() directly.
        if (f->AtPos() != 0) out += " at " + std::to_string(f->AtPos());
        // From here on the Set flags decide, not the values, because zero and false are real
        // settings. `charcase nochange` is stored as 0 and has to look different from a column
        // without CHARCASE, since ALTER TABLE may state one option and leave the others alone.
        if (f->DescriptionSet()) out += " description '" + f->Description() + "'";
        // Three outcomes are possible: NOT NULL, NULLABLE, or neither word written. Testing
        // Required() alone would merge the last two.
        if (f->RequiredSet()) out += f->Required() ? " not-null" : " nullable";
        // Constraint values are kept as text. The sign is joined to the value and letter case
        // stays as typed, while a string loses its quotes: `maximum +7` gives "+7", `TRUE` stays
        // "TRUE" and `'x''y'` becomes "x'y".
        if (f->DefaultValueSet()) out += " default " + f->DefaultValue();
        if (f->MinimumValueSet()) out += " min " + f->MinimumValue();
        if (f->MaximumValueSet()) out += " max " + f->MaximumValue();
        if (f->CharCaseSet()) out += " charcase " + std::to_string(f->CharCase());
        if (f->CompressionSet()) out += " compress " + std::to_string(f->Compression());
        out += "\n";
    }
    // One printer serves ordinary indexes and the text index, with the leading word telling them
    // apart. It holds the result by reference, so its lines are appended to the same text as the
    // columns.
    auto index = [&out](const char* kind, const TCreateIndex& i) {
        out += kind;
        if (!i.IndexName().empty()) out += " " + i.IndexName();
        // The position pins down the token an index error would point at. In CREATE TABLE and
        // ALTER TABLE it is the start of the clause or option; CREATE INDEX moves it to the index
        // name, so in `create index if not exists [my index]` it is column 28, where the bracket
        // opens.
        out += " at " + std::to_string(i.Line()) + ":" + std::to_string(i.Column());
        if (i.Unique()) out += " unique";
        if (i.CaseInsensitive()) out += " nocase";
        if (i.AddIndex()) out += " add";
        if (i.RedefineIndex()) out += " redefine";
        if (i.DropIndex()) out += " drop";
        if (i.TextIndex()) out += " text";
        // NONE is stored as level 0, so an explicit `compress none` prints the same as no COMPRESS
        // at all.
        if (i.CompressionLevel() != 0) out += " compress " + std::to_string(i.CompressionLevel());
        if (i.NoKeyStats()) out += " nokeystats";
        out += " (";
        // The cast is there to reach FieldsList(); the loop only reads. An opening bracket at the
        // end of the text marks the first key, and later keys get a comma before them. For a
        // listed key the literal already contains the direction as typed, and "=desc" comes from
        // the flag, so `a desc` prints "a desc=desc" while `"RecordHash" ascending` gets no
        // suffix.
        for (const auto& k : const_cast<TCreateIndex&>(i).FieldsList())
            out +=
                (out.back() == '(' ? "" : ", ") + k->ExpressionLiteral() + (k->Descending() ? "=desc" : "");
        out += ")\n";
    };
    // Indexes come after the columns wherever they stood in the statement. `redefine primary key
    // (a), drop primary key, drop if exists q int` therefore prints column q first, then the two
    // index lines in their written order.
    for (const auto& i : q.CreateIndexes())
        index("index", *i);
    // The text index is held apart from the other indexes and is null when the statement has none,
    // so it needs the check and does not appear in the loop above.
    if (q.CreateTextIndex() != nullptr) index("text index", *q.CreateTextIndex());
    return out;
}

// An accepted statement with the exact text Describe has to return for it, including the newline
// that ends each line. A statement that makes no items, such as `alter table if exists t`, expects
// nothing.
struct TGoldenCase {
    std::string Text;
    std::string Items;
};

// Guards the path from text to items: names, types, option values, the order of indexes and their
// positions. Order matters because the first index of CREATE TABLE becomes the primary one, so a
// change that collects column indexes separately would alter the table without any parse error.
TEST(DefinitionGrammarTest, DefinitionsGiveTheirColumnAndIndexItems) {
    // Positions are counted by hand from 1 and shift with an edit of the text before them. In the
    // first case `create table t (` fills columns 1 to 16, the bracketed name starts at 17, the
    // second column at 44, and `primary` at 74, which gives "1:74". The bracketed [Description]
    // also shows how a column can bear a word that would otherwise end the column list.
    const std::vector<TGoldenCase> cases = {
        {"create table t ([Description] varchar(40), a integer not null default 0, primary key (a))",
         "column Description type 1/0 length 40\n"
         "column a type 6/0 not-null default 0\n"
         "index at 1:74 (a)\n"},
        // Column options make indexes where their columns stand: a UNIQUE
        // column before the PRIMARY KEY comes first.
        {"create table t (u char(8) unique, k int primary key, v word)", "column u type 1/31 length 8\n"
                                                                         "column k type 6/0\n"
                                                                         "column v type 12/0\n"
                                                                         "index u at 1:27 unique (u)\n"
                                                                         "index at 1:41 (k)\n"},
        {"create table t (a int, b bytes(16), constraint pk unique nocase primary key (RecordID, a desc, "
         "\"RecordHash\" ascending) compress trailbyte nokeystats)",
         "column a type 6/0\n"
         "column b type 9/0 length 16\n"
         "index at 1:37 unique nocase compress 2 nokeystats (RecordID, a desc=desc, \"RecordHash\" "
         "ascending)\n"},
        {"create table t (a int identity, b autoinc, c largeint, d smallint, e decimal(10, 2), f numeric, "
         "g float(8, 2), h money, i character(3), j widechar(5), k guid, l binary(4), m varbytes(9), "
         "n varbinary(1), o date, p time, q timestamp, r boolean, s bool, t bit, u blob, v longvarbinary, "
         "w memo, x longvarchar, y graphic, z int)",
         "column a type 6/29\ncolumn b type 6/29\ncolumn c type 18/0\ncolumn d type 5/0\n"
         "column e type 8/0 decimals 2\ncolumn f type 8/0\ncolumn g type 7/0\ncolumn h type 7/21\n"
         "column i type 1/31 length 3\ncolumn j type 1/32 length 5\ncolumn k type 1/50 length 38\n"
         "column l type 9/0 length 4\ncolumn m type 15/0 length 9\ncolumn n type 15/0 length 1\n"
         "column o type 2/0\ncolumn p type 10/0\ncolumn q type 11/0\ncolumn r type 4/0\ncolumn s type 4/0\n"
         "column t type 4/0\ncolumn u type 3/0\ncolumn v type 3/0\ncolumn w type 3/22\ncolumn x type 3/22\n"
         "column y type 3/26\ncolumn z type 6/0\n"},
        {"create table t (a char(10) description 'col' nullable unique default 'x''y' min -1.5 maximum +7 "
         "charcase upper compress 6, b timestamp default current_timestamp, c boolean default TRUE)",
         "column a type 1/31 length 10 description 'col' nullable default x'y min -1.5 max +7 charcase 2 "
         "compress 6\n"
         "column b type 11/0 default current_timestamp\n"
         "column c type 4/0 default TRUE\n"
         "index a at 1:55 unique (a)\n"},
        {"create table if not exists t (a integer, primary key (a) compress full nokeystats text index (a) "
         "stop words 'a an the' index page size 8192 user minor version 2 user major version 3)",
         "column a type 6/0\n"
         "index at 1:42 compress 3 nokeystats (a)\n"
         "text index at 1:83 text (a)\n"},
        {"create table t (a memo, text index () space chars ' ' + #9 include chars '-_')",
         "column a type 3/22\n"
         "text index at 1:25 text ()\n"},
        {"create nocase unique index i on t (a desc) compress dupbyte",
         "index i at 1:28 unique nocase compress 1 (a desc=desc)\n"},
        {"create index if not exists [my index] on t (a, RecordID) nokeystats",
         "index my index at 1:28 nokeystats (a, RecordID)\n"},
        // ALTER: positions, renames and the primary key clauses.
        {"alter table t add b integer at 1, redefine c d varchar(20), drop column e nobackup",
         "column b add type 6/0 at 1\n"
         "column c -> d redefine type 1/0 length 20\n"
         "column e drop\n"},
        {"alter table t add column if not exists x char(4) at 999 not null, redefine if exists y at 2, "
         "redefine z date",
         "column x add if-not-exists type 1/31 length 4 at 999 not-null\n"
         "column y redefine if-exists at 2\n"
         "column z redefine type 2/0\n"},
        {"alter table t redefine a description 'x'", "column a redefine description 'x'\n"},
        {"alter table t redefine a b", "column a -> b redefine\n"},
        {"alter table t drop constraint pk primary key, add nocase primary key (a, b desc)",
         "index at 1:20 drop ()\n"
         "index at 1:51 nocase add (a, b desc=desc)\n"},
        {"alter table t redefine primary key (a), drop primary key, drop if exists q int",
         "column q drop if-exists type 6/0\n"
         "index at 1:24 redefine (a)\n"
         "index at 1:46 drop ()\n"},
        {"alter table if exists t", ""},
    };
    for (const TGoldenCase& c : cases) {
        // The statement is added to the failure output, since the item texts alone do not say
        // which case they belong to.
        SCOPED_TRACE(c.Text);
        // A world of its own for each case keeps the cases independent of their order.
        TSqlWorld world;
        EXPECT_EQ(Describe(world.Query(c.Text)), c.Items);
    }
}

// Covers what Describe leaves out: statement type, table names, flags and table options. The Set
// flags are checked beside the values because a value may equal its default, and then only the
// flag shows whether the option was written.
TEST(DefinitionGrammarTest, StatementsSetTheirTableSettings) {
    using TNames = std::vector<std::string>;
    // The lambdas get the statement for its type and the query for everything else. Their
    // expectations do not stop at the first failure, so one run reports every wrong setting of a
    // case.
    const std::vector<testing::TGrammarModelCase> cases = {
        {"create table if not exists t (a integer, primary key (a) compress full nokeystats text index (a) "
         "stop words 'a  an the ' index page size 8192 user minor version 2 user major version 3)",
         [](const TQueryStatement& s, const TDataQuery& q) {
             EXPECT_EQ(s.StatementType(), estCreateTable);
             EXPECT_EQ(q.ResultTableName(), "t");
             EXPECT_TRUE(q.OnlyIfNotExists());
             // The text is `'a  an the '`, with two spaces inside and one at the end. Runs of
             // spaces and a trailing space must not produce empty stop words.
             EXPECT_EQ(q.StopWords(), (TNames{"a", "an", "the"}));
             EXPECT_TRUE(q.StopWordsSet());
             // SPACE CHARS was not written, so its flag has to stay false even though STOP WORDS
             // of the same text index clause was.
             EXPECT_FALSE(q.SpaceCharsSet());
             EXPECT_EQ(q.IndexPageSize(), 8192);
             EXPECT_TRUE(q.IndexPageSizeSet());
             // The text gives the minor version first, so this also catches the two numbers being
             // assigned by order rather than by keyword.
             EXPECT_EQ(q.UserMajorVersion(), 3);
             EXPECT_EQ(q.UserMinorVersion(), 2);
             EXPECT_TRUE(q.UserMajorVersionSet() && q.UserMinorVersionSet());
             EXPECT_FALSE(q.DescriptionSet());
         }},
        {"create table t (a memo, text index (a) space chars ' ' + #9 include chars upper('-_'))",
         [](const TQueryStatement&, const TDataQuery& q) {
             // The set does not keep the order of writing: the text is a space followed by #9, and
             // the tab comes back first. The expectation has to follow the order CharSetToText
             // gives.
             EXPECT_EQ(CharSetToText(q.SpaceChars()), "\t ");
             // UPPER leaves these two characters as they are; the point is that a function over
             // constants is evaluated while parsing.
             EXPECT_EQ(CharSetToText(q.IncludeChars()), "-_");
             EXPECT_TRUE(q.SpaceCharsSet() && q.IncludeCharsSet());
         }},
        // A table description needs the columns to end first.
        {"create table t (a int, primary key (a) description 'tab' blob block size 1024 locale code 0 "
         "encrypted with 'pw' user major version 65535 last autoinc 41)",
         [](const TQueryStatement&, const TDataQuery& q) {
             // The primary key clause stands between the column and DESCRIPTION. Directly after `a
             // int` the word would be read by ParseColumnOptions and describe the column.
             EXPECT_EQ(q.Description(), "tab");
             EXPECT_TRUE(q.DescriptionSet());
             EXPECT_EQ(q.BlobBlockSize(), 1024);
             // The locale code written here is 0, so its flag is what proves that the clause was
             // read.
             EXPECT_TRUE(q.BlobBlockSizeSet() && q.LocaleIDSet() && q.EncryptedSet() && q.Encrypted());
             // 65535 is the largest version accepted; the error cases below refuse 65536.
             EXPECT_EQ(q.UserMajorVersion(), 65535);
             EXPECT_FALSE(q.UserMinorVersionSet());
             EXPECT_EQ(q.LastAutoInc(), 41);
             EXPECT_TRUE(q.StructureAltered());
         }},
        {"alter table if exists t nobackup",
         [](const TQueryStatement& s, const TDataQuery& q) {
             EXPECT_EQ(s.StatementType(), estAlterTable);
             EXPECT_TRUE(q.OnlyIfExists());
             EXPECT_TRUE(q.NoBackups());
             // NOBACKUP alone is not a change of structure, unlike the table options of the case
             // before, which set this flag.
             EXPECT_FALSE(q.StructureAltered());
             // The loop in ParseAlterTable leaves at once when it sees no ADD, REDEFINE or DROP,
             // so a statement made of table options alone creates no items.
             EXPECT_TRUE(q.CreateFields().empty() && q.CreateIndexes().empty());
         }},
        {"alter table t add a int description 'd' last autoinc 5",
         [](const TQueryStatement&, const TDataQuery& q) {
             // ParseColumnOptions runs before ParseTableOptions and takes DESCRIPTION for the
             // added column. LAST is no column option, so it ends the column and reaches the
             // table.
             EXPECT_EQ(q.CreateFields()[0]->Description(), "d");
             EXPECT_FALSE(q.DescriptionSet());
             EXPECT_EQ(q.LastAutoInc(), 5);
         }},
        {"drop index t.idx",
         [](const TQueryStatement& s, const TDataQuery& q) {
             EXPECT_EQ(s.StatementType(), estDropIndex);
             // The dotted name is split: the part before the dot is the table, the part after it
             // the index.
             EXPECT_EQ(q.ResultTableName(), "t");
             EXPECT_EQ(q.ResultIndexName(), "idx");
         }},
        {"drop index if exists t",
         [](const TQueryStatement&, const TDataQuery& q) {
             EXPECT_TRUE(q.OnlyIfExists());
             EXPECT_EQ(q.ResultIndexName(), "");
         }},
        {"drop index if exists t.PRIMARY",
         [](const TQueryStatement&, const TDataQuery& q) { EXPECT_EQ(q.ResultIndexName(), "PRIMARY"); }},
        {"export table t exclusive to \"/tmp/out dir/t.txt\" delimiter ';' with headers columns (a, [b c]) "
         "date 'dd/mm/yyyy' time 'hh:mm' decimal ','",
         [](const TQueryStatement& s, const TDataQuery& q) {
             EXPECT_EQ(s.StatementType(), estExportTable);
             EXPECT_TRUE(q.ResultExclusive());
             // A file name that contains spaces or slashes is quoted like an identifier, and the
             // quotes are not part of the result. Single quotes are refused, as an error case
             // below shows.
             EXPECT_EQ(q.ResultFile(), "/tmp/out dir/t.txt");
             EXPECT_EQ(q.Delimiter(), ';');
             EXPECT_TRUE(q.Headers());
             EXPECT_EQ(q.Fields(), (TNames{"a", "b c"}));
             EXPECT_EQ(q.DateFormat(), "dd/mm/yyyy");
             EXPECT_EQ(q.TimeFormat(), "hh:mm");
             // The options here stand in the order the grammar reads them. DELIMITER after DECIMAL
             // is refused in the error cases, so reordering this text would break it.
             EXPECT_EQ(q.DecSeparator(), ',');
         }},
        {"import table if exists t from [in.txt] delimiter #9",
         [](const TQueryStatement& s, const TDataQuery& q) {
             EXPECT_EQ(s.StatementType(), estImportTable);
             EXPECT_TRUE(q.OnlyIfExists());
             EXPECT_FALSE(q.ResultExclusive());
             EXPECT_EQ(q.ResultFile(), "in.txt");
             EXPECT_EQ(q.Delimiter(), '\t');
             // Neither DATE nor DECIMAL was written, so this line and the next fix the defaults.
             // Changing them would change how existing import statements read their files.
             EXPECT_EQ(q.DateFormat(), "yyyy-mm-dd");
             EXPECT_EQ(q.DecSeparator(), '.');
         }},
        {"export table t to f",
         [](const TQueryStatement&, const TDataQuery& q) {
             // The shortest EXPORT fixes the remaining defaults: a comma as delimiter, no header
             // line and an empty column list.
             EXPECT_EQ(q.Delimiter(), ',');
             EXPECT_FALSE(q.Headers());
             EXPECT_TRUE(q.Fields().empty());
         }},
        {"optimize table t on idx nobackup",
         [](const TQueryStatement& s, const TDataQuery& q) {
             EXPECT_EQ(s.StatementType(), estOptimizeTable);
             EXPECT_EQ(q.ResultIndexName(), "idx");
             EXPECT_TRUE(q.NoBackups());
         }},
        {"repair table if exists data\\t forceindexrebuild",
         [](const TQueryStatement& s, const TDataQuery& q) {
             EXPECT_EQ(s.StatementType(), estRepairTable);
             // In C++ the doubled backslash is a single one, so the name is `data`, a backslash
             // and `t`, with no tab. The parser keeps the backslash as part of the table name.
             EXPECT_EQ(q.ResultTableName(), "data\\t");
             EXPECT_TRUE(q.OnlyIfExists() && q.ForceIndexRebuild());
         }},
        {"rename table t to [new name]",
         [](const TQueryStatement& s, const TDataQuery& q) {
             EXPECT_EQ(s.StatementType(), estRenameTable);
             EXPECT_EQ(q.NewResultTableName(), "new name");
         }},
        {"empty table t",
         [](const TQueryStatement& s, const TDataQuery&) { EXPECT_EQ(s.StatementType(), estEmptyTable); }},
        {"verify table t;",
         [](const TQueryStatement& s, const TDataQuery&) { EXPECT_EQ(s.StatementType(), estVerifyTable); }},
        {"upgrade table if exists t",
         [](const TQueryStatement& s, const TDataQuery& q) {
             EXPECT_EQ(s.StatementType(), estUpgradeTable);
             EXPECT_TRUE(q.OnlyIfExists());
         }},
        {"drop table t",
         [](const TQueryStatement& s, const TDataQuery& q) {
             EXPECT_EQ(s.StatementType(), estDropTable);
             EXPECT_FALSE(q.OnlyIfExists());
         }},
    };
    // The table above only stores the lambdas; their checks run through this call.
    testing::ExpectModels(cases);
}

// Messages are compared in full, so a change of wording in the grammar has to be made here too.
// When the text ends too early the form changes from "Expected ... but instead found ..." to
// "Missing ...", and the column is one past the last character: `alter table t add b` has 19
// characters and reports 20.
TEST(DefinitionGrammarTest, FaultsAreReportedWordForWordAtTheirPlace) {
    // Shared by the cases where a constant is given but is not text, such as `stop words 1` or
    // `delimiter null`. They get past the check for a constant, which `stop words b` fails with
    // another message, and are refused by type.
    const std::string types = "Expected NULL, Memo expression but instead found ";
    // Each entry is the text, the message up to the statement name, and the column of the
    // offending token. A number beyond its range is reported as if it were no integer: COMPRESS
    // takes 0 to 255, so `compress 256` gives "Expected Integer but instead found 256" at the
    // number. The statement name is built from the first two words, which is why `create unique i
    // on t (a)` reports CREATE UNIQUE.
    const std::vector<testing::TGrammarErrorCase> cases = {
        // DESCRIPTION ends the column list: the table option takes varchar
        // as its text.
        {"create table t (description varchar(40))", "Expected ) but instead found ( in CREATE TABLE", 36},
        {"create table t (a int) description 'x'",
         "Expected end of statement but instead found description in CREATE TABLE", 24},
        {"create table t a int", "Expected ( but instead found a in CREATE TABLE", 16},
        {"create table if t (a int)", "Expected NOT but instead found t in CREATE TABLE", 17},
        {"create table if not t (a int)", "Expected EXISTS but instead found t in CREATE TABLE", 21},
        {"create table t (a)", "Expected SQL data type but instead found ) in CREATE TABLE", 18},
        {"create table t (t.a int)", "Invalid expression . found in CREATE TABLE", 18},
        {"create table t ('a' int)", "Expected column name but instead found 'a' in CREATE TABLE", 17},
        {"create table t (a char)", "Expected ( but instead found ) in CREATE TABLE", 23},
        {"create table t (a char(0))",
         "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE", 24},
        {"create table t (a varbytes(513))",
         "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE", 28},
        {"create table t (a decimal(10, 5))",
         "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 in CREATE "
         "TABLE",
         31},
        {"create table t (a int not x)", "Expected NULL but instead found x in CREATE TABLE", 27},
        {"create table t (a int primary x)", "Expected KEY but instead found x in CREATE TABLE", 31},
        {"create table t (a int default x)",
         "Expected default expression but instead found x in CREATE TABLE", 31},
        {"create table t (a int default - )",
         "Expected default expression but instead found ) in CREATE TABLE", 33},
        {"create table t (a int min (1))", "Expected minimum expression but instead found ( in CREATE TABLE",
         27},
        {"create table t (a int maximum null)",
         "Expected maximum expression but instead found null in CREATE TABLE", 31},
        {"create table t (a char(5) charcase big)",
         "Expected UPPER, LOWER, or NOCHANGE but instead found big in CREATE TABLE", 36},
        {"create table t (a blob compress x)", "Expected Integer but instead found x in CREATE TABLE", 33},
        {"create table t (a blob compress 256)", "Expected Integer but instead found 256 in CREATE TABLE",
         33},
        {"create table t (a int, primary key (a) compress some)",
         "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found some in CREATE TABLE", 49},
        {"create table t (a int, constraint 'c' primary key (a))",
         "Expected constraint name but instead found 'c' in CREATE TABLE", 35},
        {"create table t (a int, constraint c unique primary (a))",
         "Expected KEY but instead found ( in CREATE TABLE", 52},
        {"create table t (a int, nocase (a))", "Expected PRIMARY but instead found ( in CREATE TABLE", 31},
        {"create table t (a int, primary key a)", "Expected ( but instead found a in CREATE TABLE", 36},
        {"create table t (a int, primary key ())", "Expected expression but instead found ) in CREATE TABLE",
         37},
        {"create table t (a int, primary key (a + 1))", "Expected ) but instead found + in CREATE TABLE", 39},
        {"create table t (a int, text (a))", "Expected INDEX but instead found ( in CREATE TABLE", 29},
        {"create table t (a int, text index (a) stop a)",
         "Expected WORDS but instead found a in CREATE TABLE", 44},
        {"create table t (a int, text index (a) space words ' ')",
         "Expected CHARS but instead found words in CREATE TABLE", 45},
        // Texts taken while parsing cannot read a row.
        {"create table t (a int, text index (a) stop words b)",
         "Expected constant value but instead found b in CREATE TABLE", 50},
        {"create table t (a int, text index (a) space chars ' ' + b)",
         "Expected constant value but instead found b in CREATE TABLE", 57},
        {"create table t (a int, text index (a) include chars upper(a))",
         "Expected constant value but instead found a in CREATE TABLE", 59},
        {"create table t (a int, text index (a) stop words 1)", types + "1 in CREATE TABLE", 50},
        {"create table t (a int, text index (a) stop words ?)", "Invalid expression ? found in CREATE TABLE",
         50},
        // A text computed while parsing fails as a parse error, never as
        // the evaluator's own exception.
        {"create table t (a int, text index (a) stop words cast(sqrt(-1) as char(10)))",
         "Invalid floating point operation in CREATE TABLE", 50},
        {"create table t (a int primary key index size 4096)",
         "Expected PAGE but instead found size in CREATE TABLE", 41},
        {"create table t (a int, primary key (a) index page size x)",
         "Expected Integer but instead found x in CREATE TABLE", 56},
        {"create table t (a int, primary key (a) blob size 512)",
         "Expected BLOCK but instead found size in CREATE TABLE", 45},
        {"create table t (a int, primary key (a) user version 1)",
         "Expected MAJOR or MINOR but instead found version in CREATE TABLE", 45},
        {"create table t (a int, primary key (a) user major 1)",
         "Expected VERSION but instead found 1 in CREATE TABLE", 51},
        {"create table t (a int, primary key (a) user major version 65536)",
         "Expected Integer but instead found 65536 in CREATE TABLE", 59},
        {"create table t (a int, primary key (a) user major version 1 user minor version 1 user major "
         "version 2)",
         "Expected ) but instead found user in CREATE TABLE", 82},
        {"create table t (a int, primary key (a) last 5)",
         "Expected AUTOINC but instead found 5 in CREATE TABLE", 45},
        {"create table t (a int, primary key (a) nobackup)",
         "Expected ) but instead found nobackup in CREATE TABLE", 40},
        {"create table t (a int, primary key (a) locale code 99999999)",
         "Expected locale code but instead found 99999999 in CREATE TABLE", 52},
        {"create index 'i' on t (a)", "Expected index name but instead found 'i' in CREATE INDEX", 14},
        {"create unique i on t (a)", "Expected INDEX but instead found i in CREATE UNIQUE", 15},
        {"create nocase index i t (a)", "Expected ON but instead found t in CREATE NOCASE", 23},
        {"create index i on t a", "Expected ( but instead found a in CREATE INDEX", 21},
        {"create index i on t (a) compress", "Missing FULL, DUPBYTE, TRAILBYTE, or NONE in CREATE INDEX", 33},
        {"create index i on t (a) nokeystats compress full",
         "Expected end of statement but instead found compress in CREATE INDEX", 36},
        {"drop index t.", "Missing index name in DROP INDEX", 14},
        {"drop index t.'i'", "Expected index name but instead found 'i' in DROP INDEX", 14},
        {"optimize table t on", "Missing index name in OPTIMIZE TABLE", 20},
        {"rename table t u", "Expected TO but instead found u in RENAME TABLE", 16},
        {"verify table if t", "Expected EXISTS but instead found t in VERIFY TABLE", 17},
        {"repair table t forceindexrebuild x",
         "Expected end of statement but instead found x in REPAIR TABLE", 34},
        {"empty table t x", "Expected end of statement but instead found x in EMPTY TABLE", 15},
        {"export table t into f", "Expected TO but instead found into in EXPORT TABLE", 16},
        {"import table t to f", "Expected FROM but instead found to in IMPORT TABLE", 16},
        {"export table t to 'f.txt'", "Expected file name but instead found 'f.txt' in EXPORT TABLE", 19},
        {"export table t to f with header", "Expected HEADERS but instead found header in EXPORT TABLE", 26},
        {"export table t to f columns a", "Expected ( but instead found a in EXPORT TABLE", 29},
        {"export table t to f columns (a, 'b')", "Expected column name but instead found 'b' in EXPORT TABLE",
         33},
        {"export table t to f date dd", "Expected date format string but instead found dd in EXPORT TABLE",
         26},
        {"export table t to f time 5", "Expected time format string but instead found 5 in EXPORT TABLE", 26},
        {"export table t to f decimal ',' delimiter ';'",
         "Expected end of statement but instead found delimiter in EXPORT TABLE", 33},
        {"export table t to f delimiter x", "Expected constant value but instead found x in EXPORT TABLE",
         31},
        {"export table t to f delimiter 1", types + "1 in EXPORT TABLE", 31},
        {"export table t to f delimiter ';' + ','",
         "Expected end of statement but instead found + in EXPORT TABLE", 35},
        // An empty delimiter or separator would split nothing.
        {"export table t to f delimiter ''",
         "Expected delimiter character but instead found '' in EXPORT TABLE", 31},
        {"import table t from f decimal ''",
         "Expected decimal separator character but instead found '' in IMPORT TABLE", 31},
        {"import table t from f delimiter null", types + "null in IMPORT TABLE", 33},
        {"alter table t add b", "Missing SQL data type in ALTER TABLE", 20},
        {"alter table t add column if exists b int", "Expected NOT but instead found exists in ALTER TABLE",
         29},
        {"alter table t redefine if not exists b", "Expected EXISTS but instead found not in ALTER TABLE",
         27},
        {"alter table t add b int at x", "Expected Integer but instead found x in ALTER TABLE", 28},
        {"alter table t drop constraint c primary", "Missing KEY in ALTER TABLE", 40},
        {"alter table t drop constraint c key", "Expected PRIMARY but instead found key in ALTER TABLE", 33},
        {"alter table t add b int nobackup x", "Expected end of statement but instead found x in ALTER TABLE",
         34},
        {"alter table t add b int add c int",
         "Expected end of statement but instead found add in ALTER TABLE", 25},
        // The primary index changes only through its own clauses.
        {"alter table t add b integer PRIMARY KEY", "Invalid expression PRIMARY found in ALTER TABLE", 29},
        {"alter table t add b integer not null unique", "Invalid expression unique found in ALTER TABLE", 38},
        {"alter table t redefine b integer UNIQUE", "Invalid expression UNIQUE found in ALTER TABLE", 34},
        {"alter table t redefine b PRIMARY key", "Invalid expression PRIMARY found in ALTER TABLE", 26},
        {"alter table t redefine b c description 'x' primary key",
         "Invalid expression primary found in ALTER TABLE", 44},
    };
    // The ending common to the messages is passed once here, so the entries above stop after the
    // statement name.
    testing::ExpectParseErrors(cases, " SQL statement");
}

// A statement of n items made by Item(i), i from 1.
std::string Repeated(const std::string& Head, int Count, const std::function<std::string(int)>& Item,
                     const std::string& Tail) {
    std::string text = Head;
    // The comma goes before each item except the first, so Tail follows the last item directly:
    // two columns give "c1 int, c2 int". Counting from 1 makes the last number equal to Count, so
    // the item beyond a limit can be found by its name.
    for (int i = 1; i <= Count; ++i)
        text += (i == 1 ? "" : ", ") + Item(i);
    return text + Tail;
}

// The number keeps the names distinct and makes a text such as "c1025 int" occur once in the
// statement, so that find() gives its place.
std::string Column(int i) {
    return "c" + std::to_string(i) + " int";
}

// Limits are checked while the items are read, at the item that exceeds
// them, so that nothing built from the items later can overflow.
TEST(DefinitionGrammarTest, LimitsAreRefusedAtTheItemBeyondThem) {
    // One world serves the whole test, with refused statements between accepted ones. The exact
    // sizes checked below also show that items of an earlier statement are not counted again.
    TSqlWorld world;
    // AddCreateField compares the number of columns before it adds one: the 1024th finds 1023 and
    // passes, the 1025th finds 1024 and is refused.
    EXPECT_EQ(world.Query(Repeated("create table t (", 1024, Column, ")")).CreateFields().size(), 1024u);
    const std::string tooMany = Repeated("create table t (", 1025, Column, ")");
    testing::TRaised raised = world.PrepareError(tooMany);
    EXPECT_EQ(raised.Code, 11949);
    EXPECT_EQ(raised.Message, "Maximum number of columns (1024) exceeded in CREATE TABLE SQL statement");
    // find() counts from 0 and error columns from 1. The check runs before the name is read, so
    // the current token is still the first character of c1025.
    EXPECT_EQ(raised.Column, static_cast<int32_t>(tooMany.find("c1025 int")) + 1);

    // ALTER counts the columns it adds, not those it redefines or drops.
    const auto add = [](int i) { return "add " + Column(i); };
    // Head ends with a comma because Repeated puts none before its first item.
    const std::string changes = Repeated("alter table t redefine a int, drop b, ", 1024, add, "");
    // 1024 added columns plus one redefined and one dropped make 1026 items. The size of the item
    // list may therefore exceed the column limit, and code that builds from it must not take 1024
    // as its bound.
    EXPECT_EQ(world.Query(changes).CreateFields().size(), 1026u);
    const std::string tooManyAdds = Repeated("alter table t ", 1025, add, "");
    raised = world.PrepareError(tooManyAdds);
    EXPECT_EQ(raised.Message, "Maximum number of columns (1024) exceeded in ALTER TABLE SQL statement");
    // ADD has been read by the time the column is counted, so the error points at the name and not
    // at the keyword.
    EXPECT_EQ(raised.Column, static_cast<int32_t>(tooManyAdds.find("c1025 int")) + 1);

    // One primary and 30 secondary indexes.
    const auto unique = [](int i) { return "u" + std::to_string(i) + " int unique"; };
    // Each UNIQUE option makes an index of its own. AddCreateIndex refuses when more than 30 exist
    // already, so the 31st, which finds 30, is still accepted.
    EXPECT_EQ(world.Query(Repeated("create table t (", 31, unique, ")")).CreateIndexes().size(), 31u);
    // Thirty column indexes and the key clause make exactly 31, which is allowed: both ways of
    // writing an index draw on the same count.
    const std::string tooManyIndexes = Repeated("create table t (", 30, unique, ", k int, primary key (k))");
    EXPECT_EQ(world.Query(tooManyIndexes).CreateIndexes().size(), 31u);
    const std::string oneMore = Repeated("create table t (", 31, unique, ", k int, primary key (k))");
    raised = world.PrepareError(oneMore);
    EXPECT_EQ(raised.Message,
              "Maximum number of secondary indexes (30) exceeded in CREATE TABLE SQL statement");
    // The index item is added before the words of the clause are read, so the error stands at
    // PRIMARY. With 31 UNIQUE columns before it, this clause would be the 32nd index.
    EXPECT_EQ(raised.Column, static_cast<int32_t>(oneMore.find("primary key")) + 1);

    // 128 key columns in one index, whichever clause makes it.
    const auto key = [](int i) { return "k" + std::to_string(i); };
    // Three clauses share ParseIndexColumns, and each is tried at the limit and one key beyond it.
    // For CREATE INDEX the expected column 14 is that of the index name, because the parser moves
    // the position there.
    const struct {
        std::string Head;
        std::string Tail;
        int32_t Clause; // where the index clause begins
    } indexes[] = {{"create table t (a int, primary key (", "))", 24},
                   {"create index i on t (", ")", 14},
                   {"create table t (a int, text index (", "))", 24}};
    for (const auto& index : indexes) {
        SCOPED_TRACE(index.Head);
        // Code 0 means that no error was raised. It also shows that k1 to k128 need not be columns
        // of the statement, since the tables here declare at most the column a.
        EXPECT_EQ(world.PrepareError(Repeated(index.Head, 128, key, index.Tail)).Code, 0);
        raised = world.PrepareError(Repeated(index.Head, 129, key, index.Tail));
        EXPECT_EQ(raised.Code, 11949);
        // The first 47 characters end with the space after "exceeded". What follows names the
        // statement and differs between CREATE TABLE and CREATE INDEX.
        EXPECT_EQ(raised.Message.substr(0, 47), "Maximum number of index columns (128) exceeded ");
        // Unlike the column limit, this one is reported where the index begins and not at k129,
        // because ParseIndexColumns uses the position stored in the index.
        EXPECT_EQ(raised.Column, index.Clause);
    }
}

// A stored name holds 60 characters; a longer one is refused rather than
// cut, since two names cut to the same 60 would name one column twice.
TEST(DefinitionGrammarTest, NamesLongerThanAStoredNameAreRefused) {
    const std::string sixty(60, 'n');
    // This name and the one ending in "b" in the first case differ only in character 61, so
    // cutting both to 60 would make them equal.
    const std::string sixtyOne = sixty + "a";
    TSqlWorld world;
    // The written text has 62 characters with its brackets. The limit applies to the name inside
    // them, so exactly 60 passes.
    EXPECT_EQ(world.Query("create table t ([" + sixty + "] int)").CreateFields()[0]->FieldName(), sixty);
    EXPECT_EQ(world.Query("create index [" + sixty + "] on t (a)").CreateIndexes()[0]->IndexName(), sixty);
    // The cases reach the check by different routes: a plain and a quoted column name, an added
    // column, the new name of a REDEFINE, and an index name. For a bracketed or quoted name the
    // error column is that of the opening mark, as 24 is in the second case.
    const struct {
        std::string Text;
        std::string Message;
        size_t At;
    } cases[] = {
        {"create table t (" + sixtyOne + " int, " + sixty + "b int)",
         "Maximum column name length (60) exceeded in CREATE TABLE SQL statement", 17},
        {"create table t (a int, \"" + sixtyOne + "\" char(2) unique)",
         "Maximum column name length (60) exceeded in CREATE TABLE SQL statement", 24},
        {"alter table t add " + sixtyOne + " int",
         "Maximum column name length (60) exceeded in ALTER TABLE SQL statement", 19},
        {"alter table t redefine a " + sixtyOne,
         "Maximum column name length (60) exceeded in ALTER TABLE SQL statement", 26},
        {"create index [" + sixtyOne + "] on t (a)",
         "Maximum index name length (60) exceeded in CREATE INDEX SQL statement", 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const testing::TRaised raised = world.PrepareError(c.Text);
        // The same code as for the counted limits above, so the message is what tells the errors
        // apart.
        EXPECT_EQ(raised.Code, 11949);
        EXPECT_EQ(raised.Message, c.Message);
        EXPECT_EQ(raised.Column, static_cast<int32_t>(c.At));
    }
}

} // namespace
} // namespace velqor
