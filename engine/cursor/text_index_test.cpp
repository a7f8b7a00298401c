/*
 * Tests that a table's text index holds the keys its records' words call for, and that searches
 * served by it agree with reading the records. A small model splits the text of the live records,
 * drops stop words and works out the expected keys and hits, which ExpectIndexMatchesRecords
 * compares with the real index. The tests run appends, edits and deletes against that check, in
 * and out of transactions, after injected failures and after new stop words. Records are looked up
 * by the Km primary key, while search results and the model speak of physical slots.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "engine/cursor/index_dump.h"
#include "engine/cursor/test_record_changes.h"
#include "engine/cursor/text_index_params.h"
#include "engine/cursor/text_index_words.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_locale.h"

namespace velqor {
namespace {

using testing::CodeOf;
using testing::EnvCount;
using testing::NewCursor;
using testing::TableWorld;
using testing::TempFolder;
using testing::TFaultyCursor;

constexpr const char* TableName = "T09_NOTAS";
constexpr uint16_t TituloField = 1;
constexpr uint16_t NotaField = 2;
constexpr uint16_t KmField = 3;

// Two text-indexed fields and a unique primary key to find records by.
TCursorCreateParams NotesTable(bool TextIndexed = true) {
    TCursorCreateParams params;
    params.Table.IndexPageSize = 1024;
    params.Table.BlobBlockSize = 512;
    params.Table.FieldDefinitions = {testing::Field(TituloField, "Titulo", dtString, 40),
                                     testing::Field(NotaField, "Nota", dtString, 80),
                                     testing::Field(KmField, "Km", dtInteger, 0)};
    // The slots must exist before TextIndexPos is written to. With TextIndexed false that slot
    // keeps its default definition, and the table starts without a text index.
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    params.Table.IndexDefinitions[0] = testing::Index("", true, {KmField}, 0);
    if (TextIndexed) {
        params.Table.IndexDefinitions[TextIndexPos].KeyFields[0] = TituloField;
        // The text index code reads KeyFields up to the first zero entry, so the fields have to
        // fill the list from the front without a gap.
        params.Table.IndexDefinitions[TextIndexPos].KeyFields[1] = NotaField;
    }
    return params;
}

// Builds a whole record image in memory and leaves the table alone. The same image serves as a new
// record, as the new state of an edit and, with empty texts, as a probe for a key lookup.
std::vector<uint8_t> NoteRecord(TDataCursor& Cursor, const std::string& Titulo, const std::string& Nota,
                                int32_t Km) {
    std::vector<uint8_t> record(Cursor.RecordSize(), 0);
    Cursor.Layout().InitRecord(record.data());
    auto put = [&](uint16_t Field, std::string Text, size_t Size) {
        // Pads the text with zeros to the length PutField reads: 41 bytes for the 40 characters of
        // Titulo and 81 for the 80 of Nota, which leaves room for a closing zero. "red" becomes
        // three letters and 38 zeros.
        Text.resize(Size, 0);
        Cursor.Layout().PutField(Field, record.data(), reinterpret_cast<const uint8_t*>(Text.data()));
    };
    put(TituloField, Titulo, 41);
    put(NotaField, Nota, 81);
    uint8_t value[4];
    PutLE<int32_t>(value, Km);
    Cursor.Layout().PutField(KmField, record.data(), value);
    return record;
}

void AppendNote(TDataCursor& Cursor, const std::string& Titulo, const std::string& Nota, int32_t Km) {
    auto record = NoteRecord(Cursor, Titulo, Nota, Km);
    Cursor.AppendRecord(record.data(), false, true, false, false, false);
}

// Makes the record with that primary key current; false when there is none.
bool GoToKm(TDataCursor& Cursor, int32_t Km) {
    // Index 0 is built on Km alone, so the empty texts of the probe play no part in the key.
    auto probe = NoteRecord(Cursor, "", "", Km);
    std::vector<uint8_t> key(MaxKeyBufferSize);
    // A read section first: changes seen later would move the cursor back
    // onto its previous record.
    Cursor.PrepareTableRead();
    Cursor.SelectIndex(0);
    Cursor.CalcRangeSequenceNumbers();
    Cursor.GetKeyValues(probe.data(), key.data());
    // The result is kept in a variable so that the read section can be closed before returning it.
    const bool found = Cursor.FindKey(key.data(), false, false);
    Cursor.ReadUnlockTable();
    return found;
}

// Replaces both texts of the record with that Km. The ASSERT macros return only from this helper,
// so a failed lookup marks the test as failed but the caller carries on.
void ModifyNote(TDataCursor& Cursor, int32_t Km, const std::string& Titulo, const std::string& Nota) {
    ASSERT_TRUE(GoToKm(Cursor, Km));
    std::vector<uint8_t> buffer(Cursor.RecordSize());
    // The edit starts from the stored record's hash.
    ASSERT_EQ(Cursor.GetCurrentRecord(buffer.data(), false), 0);
    ASSERT_EQ(Cursor.GetCurrentRecord(buffer.data(), true), 0);
    // Km is written again unchanged, so the primary key stays the same and the key changes come
    // from the words alone.
    auto changed = NoteRecord(Cursor, Titulo, Nota, Km);
    Cursor.ModifyRecord(changed.data(), true, false, false);
}

// Reads the record before deleting it, because DeleteRecord is handed the buffer with its current
// content.
void DeleteNote(TDataCursor& Cursor, int32_t Km) {
    ASSERT_TRUE(GoToKm(Cursor, Km));
    std::vector<uint8_t> buffer(Cursor.RecordSize());
    ASSERT_EQ(Cursor.GetCurrentRecord(buffer.data(), false), 0);
    Cursor.DeleteRecord(buffer.data(), false);
}

// Counts the keys in the text index, not records: one record with "red green" in a single field
// adds two. The other figures are taken only because the call returns them together.
int32_t TextKeyCount(TDataCursor& Cursor) {
    int32_t inner = 0, innerSpace = 0, leaves = 0, leafSpace = 0, keys = 0;
    TIndexDump::GetIndexSpaceStats(Cursor, TextIndexPos, inner, innerSpace, leaves, leafSpace, keys);
    return keys;
}

std::set<int32_t> Slots(const TDataBitmap& Bitmap) {
    std::set<int32_t> slots;
    // NextBitSet moves n on to the next set bit and returns false when there is none, so the loop
    // needs no step of its own. Starting at 0 suits slots that count from 1.
    for (int32_t n = 0; Bitmap.NextBitSet(n);)
        slots.insert(n);
    return slots;
}

// Runs an index-served search inside its own read section and returns physical slots, not Km
// values. Tests that expect {3} for Km 3 rely on records having been appended in order to an empty
// table.
std::set<int32_t> Search(TDataCursor& Cursor, uint16_t Field, const std::string& Words) {
    TDataBitmap bitmap;
    Cursor.PrepareTableRead();
    Cursor.TextSearchBitmap(Field, Words, bitmap);
    Cursor.ReadUnlockTable();
    return Slots(bitmap);
}

std::string Upper(std::string Text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (char& c : Text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return Text;
}

// The words the index must hold for a text of space-separated words: each
// distinct word once, upper-cased, stop words left out.
std::set<std::string> ModelWords(const std::string& Text, const std::set<std::string>& StopWords) {
    // The set folds repeats together, so "red RED the" gives just RED when THE is a stop word. The
    // stop words passed in must already be upper-cased, and words are split at white space only,
    // so a comma in the text would stay part of its word.
    std::set<std::string> words;
    std::istringstream in(Text);
    for (std::string word; in >> word;)
        if (!StopWords.count(Upper(word))) words.insert(Upper(word));
    return words;
}

// Reads the stop words in force for this cursor, so the model follows when a test changes them.
// They are upper-cased because ModelWords looks them up in that form.
std::set<std::string> StopWordSet(TDataCursor& Cursor) {
    std::set<std::string> stop;
    const TLocaleStringList& list = TTextIndexParams::TextStopWords(Cursor);
    for (int i = 0; i < list.Count(); ++i)
        stop.insert(Upper(list.Strings(i)));
    return stop;
}

// A copy of one live record: its decoded texts for the model, and its raw bytes because
// VerifyTextIndexWords reads the fields and the record ID from a record buffer.
struct TNote {
    std::string Titulo;
    std::string Nota;
    std::vector<uint8_t> Record;
};

// Reads every used slot and returns the records that are not deleted, keyed by slot. It goes past
// the indexes, which makes its result a fair yardstick for them.
std::map<int32_t, TNote> LiveNotes(TDataCursor& Cursor) {
    std::map<int32_t, TNote> notes;
    for (int32_t slot = 1; slot <= Cursor.PhysicalRecordsUsed(); ++slot) {
        TRecord* record = nullptr;
        EXPECT_TRUE(Cursor.GetDataRecord(slot, false, false, record));
        // EXPECT_TRUE records a failure without leaving the loop, so a null record has to be
        // skipped here.
        if (record == nullptr) continue;
        if (record->Status() != rsDeleted) {
            TNote& note = notes[slot];
            // The bytes are copied because the record goes back through PutDataRecord at the end
            // of this step.
            note.Record.assign(record->Buffer(), record->Buffer() + Cursor.RecordSize());
            auto text = [&](uint16_t Field) {
                // 100 zeroed bytes hold the longest text, 80 characters, and still end in a zero,
                // which the std::string constructor below needs.
                std::vector<char> value(100, 0);
                bool blank = true;
                Cursor.Layout().GetPhysicalField(Field, note.Record.data(),
                                                 reinterpret_cast<uint8_t*>(value.data()), blank);
                return blank ? std::string() : std::string(value.data());
            };
            note.Titulo = text(TituloField);
            note.Nota = text(NotaField);
        }
        // Deleted records are handed back too; only a null one skips this call.
        Cursor.PutDataRecord(record);
    }
    return notes;
}

// The words share prefixes on purpose of the wildcard searches: ap* finds apple and apricot, ban*
// finds banana and band, data* finds data and database. The, and, a and of are stop words until a
// test sets its own list.
const std::vector<std::string> Vocabulary = {"apple",    "apricot", "banana", "band", "data",
                                             "database", "red",     "green",  "blue", "the",
                                             "and",      "a",       "of",     "zebra"};

// The text index holds exactly the keys the records' words call for: as
// many keys as the model counts, every record's words found pointing to its
// slot, and each word's search giving the records whose text holds it.
void ExpectIndexMatchesRecords(TDataCursor& Cursor) {
    const auto notes = LiveNotes(Cursor);
    const auto stop = StopWordSet(Cursor);
    int32_t expected = 0;
    // Maps a field and an upper-cased word to the slots that hold it. Slot 1 with the Titulo "red
    // RED the" adds one to expected and puts 1 under RED for that field.
    std::map<std::pair<uint16_t, std::string>, std::set<int32_t>> holders;
    for (const auto& [slot, note] : notes) {
        for (const auto& [field, text] :
             {std::pair{TituloField, note.Titulo}, std::pair{NotaField, note.Nota}}) {
            for (const std::string& word : ModelWords(text, stop)) {
                ++expected;
                holders[{field, word}].insert(slot);
            }
        }
        EXPECT_TRUE(TTextIndexWords::VerifyTextIndexWords(Cursor, note.Record.data(), slot))
            << "slot " << slot;
    }
    // The check on each record proves that no key is absent; the equal total proves that no stale
    // key is left over from an older text or a deleted record.
    EXPECT_EQ(TextKeyCount(Cursor), expected);
    for (uint16_t field : {TituloField, NotaField})
        for (const std::string& word : Vocabulary) {
            // Each vocabulary word is searched, including words no record holds. For those,
            // holders yields an empty set, so a key that outlived its record shows up as a wrong
            // hit.
            const auto found = Search(Cursor, field, word);
            if (stop.count(Upper(word))) {
                // A search made of a stop word alone finds nothing, even when records contain that
                // word.
                EXPECT_TRUE(found.empty()) << word;
            } else {
                EXPECT_EQ(found, (holders[{field, Upper(word)}])) << "field " << field << " word " << word;
            }
        }
}

// Gives each test a fresh folder and a new, empty table with the text index on Titulo and Nota.
class TextIndexTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world = std::make_unique<TableWorld>(folder.Path());
        testing::CreateTable(*world->directory, TableName, NotesTable());
    }
    // The cursor returned is already open. Tests that alter the text index or its parameters ask
    // for exclusive use.
    std::unique_ptr<TDataCursor> Open(bool Exclusive = false) {
        auto cursor = NewCursor(*world->directory, TableName, Exclusive);
        cursor->OpenCursor();
        return cursor;
    }

    // Declared before world so that it is destroyed after it: the table's engine objects go first,
    // then the folder they work in.
    TempFolder folder;
    std::unique_ptr<TableWorld> world;
};

// A cursor that counts the index-key changes of the record changes.
class TCountingCursor : public TDataCursor {
  public:
    using TDataCursor::TDataCursor;
    int32_t KeyChanges = 0;
    // The text index code reports csIndexKey just before it inserts or deletes a word key, and
    // this counter sees each of those calls.
    void ChangeStepReached(TChangeStep Step) override {
        if (Step == csIndexKey) ++KeyChanges;
    }
};

// Follows the key count through append, edit and delete for repeated words, stop words and words
// shared by the old and the new text.
TEST_F(TextIndexTest, RecordsKeepOneKeyPerDistinctWordThatIsNotAStopWord) {
    TCountingCursor cursor(*world->directory);
    cursor.SetTableName(TableName);
    cursor.OpenCursor();
    AppendNote(cursor, "Data data DATA", "", 1);
    EXPECT_EQ(TextKeyCount(cursor), 1);
    EXPECT_EQ(Search(cursor, TituloField, "dAtA"), std::set<int32_t>{1});
    EXPECT_TRUE(Search(cursor, NotaField, "data").empty());

    // Nothing but stop words in both fields, so the record is stored and the key count stays at 1.
    AppendNote(cursor, "the and of", "a it", 2);
    EXPECT_EQ(TextKeyCount(cursor), 1);

    AppendNote(cursor, "red green", "", 3);
    // The append of record 3 has already moved the counter, so it is set back to count the edit
    // alone.
    cursor.KeyChanges = 0;
    ModifyNote(cursor, 3, "green blue", "");
    // red out, blue in; green keeps its key.
    EXPECT_EQ(cursor.KeyChanges, 2);
    EXPECT_TRUE(Search(cursor, TituloField, "red").empty());
    EXPECT_EQ(Search(cursor, TituloField, "green blue"), std::set<int32_t>{3});
    ExpectIndexMatchesRecords(cursor);

    // Record 2 has no word keys at all, and its deletion must go through all the same.
    for (int32_t km : {1, 2, 3})
        DeleteNote(cursor, km);
    EXPECT_EQ(TextKeyCount(cursor), 0);
    cursor.CloseCursor();
}

// Checks TextSearch and TextOccurs on values passed in directly; the table stays empty and only
// lends its field and stop words.
TEST_F(TextIndexTest, TextSearchAndTextOccursFollowTheIndex) {
    auto cursor = Open();
    struct Case {
        const char* Value;
        const char* Search;
        bool Matches;
        int32_t Occurs;
    };
    // A match needs every search word that is not a stop word; the count adds up the hits of each
    // search word. "red blue" against "red green" is therefore no match but counts 1, and a* over
    // "apple and apricot and banana" counts 4: apple, apricot and both ands.
    const Case cases[] = {
        {"Database", "dat*", true, 1},
        {"red green", "GREEN red", true, 2},
        {"red green", "the red", true, 1},
        {"red green", "red blue", false, 1},
        // Stop words alone, or nothing, match nothing: the index holds no key
        // for them.
        {"the red", "the", false, 0},
        {"the red", "", false, 0},
        {"the red", "  ,  ", false, 0},
        // A prefix needs a word that is not a stop word; counting takes
        // every word.
        {"and of", "a*", false, 1},
        {"apple and apricot and banana", "a*", true, 4},
        {"apple and apricot and banana", "*", true, 5},
        {"red red red", "red", true, 3},
        {"", "red", false, 0},
    };
    for (const Case& c : cases) {
        const std::string value = c.Value;
        const auto* bytes = reinterpret_cast<const uint8_t*>(value.c_str());
        // The length includes the closing zero of the string, so "Database" is passed as 9 bytes
        // and an empty value as 1.
        const int32_t size = static_cast<int32_t>(value.size()) + 1;
        EXPECT_EQ(cursor->TextSearch(TituloField, "Titulo", c.Search, bytes, size), c.Matches)
            << c.Value << " / " << c.Search;
        EXPECT_EQ(cursor->TextOccurs(TituloField, "Titulo", c.Search, bytes, size), c.Occurs)
            << c.Value << " / " << c.Search;
    }
}

// A filter's TEXTSEARCH = TRUE over a text-indexed column is answered by the
// text index; compared with anything else the records are read. Both give
// what the records say.
TEST_F(TextIndexTest, FiltersServeTextSearchThroughTheIndexOnlyWhenItCanAnswer) {
    // Green stands in the Titulo of records 1 and 2 and in the Nota of record 3. The counts follow
    // from that: 2 for Titulo, 1 for Nota, and 1 for the negated forms, which leave record 3.
    auto cursor = Open();
    AppendNote(*cursor, "red green", "blue", 1);
    AppendNote(*cursor, "green apple", "red", 2);
    AppendNote(*cursor, "the end", "green", 3);
    const struct Case {
        const char* Text;
        TOptimizeLevel Level;
        int32_t Count;
    } cases[] = {
        {"TEXTSEARCH('green' IN Titulo)", olFull, 2},
        {"TEXTSEARCH('gr* red' IN Titulo)", olFull, 1},
        {"TEXTSEARCH('the' IN Titulo)", olFull, 0},
        {"TEXTSEARCH('green' IN Titulo) = TRUE", olFull, 2},
        {"TEXTSEARCH('green' IN Titulo) = FALSE", olNone, 1},
        // NOT over an index-served operand is partly served.
        {"NOT TEXTSEARCH('green' IN Titulo)", olPartial, 1},
        {"TEXTSEARCH('green' IN Nota)", olFull, 1},
        {"TEXTSEARCH('green' IN Nota) OR TEXTSEARCH('apple' IN Titulo)", olFull, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        int32_t handle = 0;
        cursor->AddFilter(nullptr, c.Text, nullptr, true, nullptr, false, true, false, false, handle);
        cursor->ActivateFilter(handle);
        EXPECT_EQ(cursor->FilterOptimizeLevel(), c.Level);
        EXPECT_EQ(cursor->RecordCount(), c.Count);
        // Dropped before the next case, so that each filter's level and count are measured alone.
        cursor->DropFilter(handle);
    }
}

// Changes the stop words without rebuilding the index, so that keys made under the old list meet
// changes made under the new one.
TEST_F(TextIndexTest, RecordsStayChangeableAfterTheStopWordsChanged) {
    auto cursor = Open(true);
    // Gives three keys, alpha, beta and cat, because the is still a stop word here.
    AppendNote(*cursor, "alpha beta", "the cat", 1);
    TLocaleStringList stop;
    stop.Add("BETA");
    TTextIndexParams::SetTextIndexParams(*cursor, &stop, TTextIndexParams::TextSpaceChars(*cursor),
                                         TTextIndexParams::TextIncludeChars(*cursor));
    // beta has a key although it is a stop word now; the had none although
    // it is not one any more: neither stops the change, and neither stays.
    ModifyNote(*cursor, 1, "gamma", "dog");
    // Only gamma and dog remain, so the key of beta went although beta is a stop word by now.
    EXPECT_EQ(TextKeyCount(*cursor), 2);
    EXPECT_EQ(Search(*cursor, TituloField, "gamma"), std::set<int32_t>{1});
    EXPECT_TRUE(Search(*cursor, TituloField, "alpha").empty());
    // Under the new list beta gets no key, while alpha and the do. Deleting both records must
    // bring the count back to 0.
    AppendNote(*cursor, "beta alpha", "the", 2);
    DeleteNote(*cursor, 2);
    DeleteNote(*cursor, 1);
    EXPECT_EQ(TextKeyCount(*cursor), 0);
}

TEST_F(TextIndexTest, SearchesOfOtherFieldsAndRemoteCursorsAreRefused) {
    auto cursor = Open();
    TDataBitmap bitmap;
    EXPECT_EQ(CodeOf([&] { cursor->TextSearchBitmap(KmField, "red", bitmap); }), VELQOR_SEARCHCOLREQD);
    world->session.SetIsRemote(true);
    // The code is kept and the session made local again before the comparison, so the remote
    // setting covers just this one call.
    const int code = CodeOf([&] { cursor->TextSearchBitmap(TituloField, "red", bitmap); });
    world->session.SetIsRemote(false);
    EXPECT_EQ(code, VELQOR_REMOTECONNECT);
}

// Joins 0 to MaxWords vocabulary words, about a third of them upper-cased. The longest results
// still fit their fields: four times "database" with spaces is 35 characters of 40, and eight
// times is 71 of 80.
std::string RandomText(std::mt19937& Random, int32_t MaxWords) {
    std::string text;
    const int32_t count = static_cast<int32_t>(Random() % (MaxWords + 1));
    for (int32_t i = 0; i < count; ++i) {
        std::string word = Vocabulary[Random() % Vocabulary.size()];
        if (Random() % 3 == 0) word = Upper(word);
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

std::string RandomSearch(std::mt19937& Random) {
    static const std::vector<std::string> parts = {"ap*",  "ban*",  "d*",  "*",    "z*",  "a*",
                                                   "th*",  "x*",    "the", "and",  "RED", "red",
                                                   "Data", "data*", ",",   "green"};
    std::string search;
    // Takes 0 to 3 parts, so a search can be empty or consist only of commas or stop words, and
    // both paths must then find nothing.
    const int32_t count = static_cast<int32_t>(Random() % 4);
    for (int32_t i = 0; i < count; ++i)
        search += parts[Random() % parts.size()] + " ";
    return search;
}

// The index-served result of random searches equals TextSearch record by
// record.
void ExpectSearchesAgree(TDataCursor& Cursor, std::mt19937& Random, int32_t Searches) {
    // Read once for all the searches, which is enough because searching changes no record.
    const auto notes = LiveNotes(Cursor);
    for (int32_t s = 0; s < Searches; ++s) {
        const std::string search = RandomSearch(Random);
        for (const auto& [field, name] : {std::pair{TituloField, "Titulo"}, std::pair{NotaField, "Nota"}}) {
            std::set<int32_t> expected;
            for (const auto& [slot, note] : notes) {
                const std::string& text = field == TituloField ? note.Titulo : note.Nota;
                // TextSearch judges the text itself, while Search below asks the index, so the two
                // sides of the comparison come by their answers differently.
                if (Cursor.TextSearch(field, name, search, reinterpret_cast<const uint8_t*>(text.c_str()),
                                      static_cast<int32_t>(text.size()) + 1))
                    expected.insert(slot);
            }
            EXPECT_EQ(Search(Cursor, field, search), expected) << "search '" << search << "' field " << name;
        }
    }
}

TEST_F(TextIndexTest, RandomChangesKeepTheIndexEqualToTheRecordsAndSearchesAgree) {
    // The environment variable can set another number of rounds; without it 12 are run.
    const int32_t rounds = EnvCount("VELQOR_TEXT_INDEX_CASES", 12);
    // The fixed seed makes each run repeat the same changes, so a failing round can be reproduced.
    std::mt19937 random(20240611);
    auto cursor = Open();
    std::vector<int32_t> live;
    int32_t nextKm = 1;
    for (int32_t round = 0; round < rounds; ++round) {
        // Rounds go in threes: 0 works without a transaction, 1 commits and 2 rolls back. Twelve
        // rounds give four of each.
        const bool transaction = round % 3 != 0;
        const bool rollback = round % 3 == 2;
        if (transaction) world->directory->StartTransaction(true);
        std::vector<int32_t> liveBefore = live;
        for (int32_t op = 0; op < 12; ++op) {
            // With no live record there is nothing to edit or delete, so the step has to be an
            // append.
            const uint32_t kind = live.empty() ? 0 : random() % 3;
            if (kind == 0) {
                AppendNote(*cursor, RandomText(random, 4), RandomText(random, 8), nextKm);
                // A rollback restores the live list but not nextKm, so a Km is never handed out
                // twice and the unique primary key cannot clash.
                live.push_back(nextKm++);
            } else {
                const size_t at = random() % live.size();
                if (kind == 1) {
                    ModifyNote(*cursor, live[at], RandomText(random, 4), RandomText(random, 8));
                } else {
                    DeleteNote(*cursor, live[at]);
                    live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
                }
            }
        }
        if (rollback) {
            world->directory->RollbackTransaction(true);
            // The list of live Km values must go back together with the table, or later rounds
            // would look for records that no longer exist.
            live = liveBefore;
            cursor->CloseCursor();
            cursor->OpenCursor();
        } else if (transaction) {
            world->directory->CommitTransaction(false, true, true);
        }
        ExpectIndexMatchesRecords(*cursor);
        ExpectSearchesAgree(*cursor, random, 6);
        // Later rounds build on this state, so after a failure they would only repeat it.
        if (HasFailure()) return;
    }
    // New stop words: the index is built afresh under them.
    cursor->CloseCursor();
    auto exclusive = Open(true);
    TLocaleStringList stop;
    for (const char* word : {"RED", "THE", "BANANA"})
        stop.Add(word);
    // The definition is taken from the table, so the fields stay the same and the new stop words
    // are the difference that calls for the rebuild. Red and banana lose their keys, and and, a
    // and of gain theirs.
    TIndexDefinition definition = exclusive->GetIndexDefinition(TextIndexPos);
    exclusive->AlterTextIndex(definition, &stop, TCharSet{}, TCharSet{});
    ExpectIndexMatchesRecords(*exclusive);
    ExpectSearchesAgree(*exclusive, random, 10);
    exclusive->CloseCursor();
    auto reopened = Open();
    // Read through a newly opened cursor, which shows that the stop words were stored with the
    // table.
    EXPECT_EQ(StopWordSet(*reopened), (std::set<std::string>{"RED", "THE", "BANANA"}));
    ExpectIndexMatchesRecords(*reopened);
}

// A change failing at any key step leaves neither the record nor any of its
// words changed.
void RunTextFaults(TDataDirectory& Directory, bool InTransaction) {
    TFaultyCursor cursor(Directory);
    cursor.SetTableName(TableName);
    cursor.OpenCursor();
    for (int32_t km = 1; km <= 6; ++km)
        AppendNote(cursor, "red green blue " + std::to_string(km), "apple band data", km);
    int32_t round = 0;
    for (int32_t kind = 0; kind < 3; ++kind) {
        // Lets the same kind of change fail at step 1, then 2 and so on, until one goes through
        // because it ends before step k. That success moves on to the next kind.
        for (int32_t k = 1;; ++k) {
            if (InTransaction) Directory.StartTransaction(true);
            const auto before = LiveNotes(cursor);
            cursor.FailAt = k;
            bool failed = false;
            try {
                ++round;
                // Km values from 101 up stay clear of the six starting records, and round grows
                // with each attempt, so no two appends share a key.
                if (kind == 0) AppendNote(cursor, "zebra apricot red", "banana green", 100 + round);
                // 1 + round % 6 stays within 1 to 6. Those records all exist, since a failed
                // delete must leave its record and the first delete that succeeds ends the loop.
                if (kind == 1) ModifyNote(cursor, 1 + round % 6, "blue zebra apricot", "database band");
                if (kind == 2) DeleteNote(cursor, 1 + round % 6);
            } catch (const std::runtime_error&) {
                failed = true;
                cursor.CancelRecord();
            }
            // Switched off before the checks, so that they run without injected failures.
            cursor.FailAt = 0;
            if (failed) {
                const auto after = LiveNotes(cursor);
                EXPECT_EQ(after.size(), before.size()) << "kind " << kind << " step " << k;
                // With equal sizes, finding each old slot again with its old texts means that no
                // record was added, lost or altered.
                for (const auto& [slot, note] : before)
                    EXPECT_TRUE(after.count(slot) && after.at(slot).Titulo == note.Titulo &&
                                after.at(slot).Nota == note.Nota)
                        << "kind " << kind << " step " << k << " slot " << slot;
            }
            ExpectIndexMatchesRecords(cursor);
            testing::VerifyTable(cursor);
            // Commits after a failed change too. The change has to have undone its own keys, since
            // no rollback is there to clear them away.
            if (InTransaction) Directory.CommitTransaction(false, true, true);
            // Stopping at a test failure also keeps the loop from running on without end when the
            // table is already wrong.
            if (!failed || ::testing::Test::HasFailure()) break;
        }
    }
    cursor.CloseCursor();
}

TEST_F(TextIndexTest, AFailureInTheMiddleOfAChangeLeavesNoHalfWrittenWords) {
    RunTextFaults(*world->directory, false);
}

// Here the change fails while a transaction is open, and the transaction is then committed with
// whatever the failed change left.
TEST_F(TextIndexTest, AFailureInsideATransactionLeavesNoHalfWrittenWordsEither) {
    RunTextFaults(*world->directory, true);
}

TEST_F(TextIndexTest, ATextIndexAddedToATableWithRecordsIsBuiltAllOrNothing) {
    testing::CreateTable(*world->directory, "T10_PLAIN", NotesTable(false));
    TFaultyCursor cursor(*world->directory);
    cursor.SetTableName("T10_PLAIN");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    for (int32_t km = 1; km <= 60; ++km)
        AppendNote(cursor, "title " + std::to_string(km) + " red", "green the blue apple", km);
    EXPECT_FALSE(TTextIndexWords::IsTextIndexedField(cursor, TituloField));
    TIndexDefinition definition;
    definition.KeyFields[0] = TituloField;
    definition.KeyFields[1] = NotaField;
    // The failures fall on the first step, early on and later in the build. After each one the
    // field must count as not indexed and the index must hold no key.
    for (int32_t failAt : {1, 7, 40}) {
        cursor.FailAt = failAt;
        cursor.Steps = 0;
        cursor.Armed = true;
        // Each attempt gets its own copy, so the definition used for the final build is the one
        // set up above.
        TIndexDefinition attempt = definition;
        EXPECT_THROW(cursor.AlterTextIndex(attempt, nullptr, TCharSet{}, TCharSet{}), std::runtime_error);
        cursor.Armed = false;
        EXPECT_FALSE(TTextIndexWords::IsTextIndexedField(cursor, TituloField)) << failAt;
        EXPECT_EQ(TextKeyCount(cursor), 0) << failAt;
    }
    // Opened again to see whether the stored table, and not just this cursor, is free of the
    // failed builds.
    cursor.CloseCursor();
    cursor.OpenCursor();
    EXPECT_FALSE(TTextIndexWords::IsTextIndexedField(cursor, TituloField));
    cursor.AlterTextIndex(definition, nullptr, TCharSet{}, TCharSet{});
    EXPECT_TRUE(TTextIndexWords::IsTextIndexedField(cursor, NotaField));
    // All 60 records carry apple in Nota, so one search covers the whole build.
    EXPECT_EQ(Search(cursor, NotaField, "apple").size(), 60u);
    ExpectIndexMatchesRecords(cursor);
    // Unchanged fields and parameters build nothing; a field that is not
    // text is refused.
    cursor.AlterTextIndex(definition, nullptr, TCharSet{}, TCharSet{});
    TIndexDefinition numeric;
    numeric.KeyFields[0] = KmField;
    EXPECT_EQ(CodeOf([&] { cursor.AlterTextIndex(numeric, nullptr, TCharSet{}, TCharSet{}); }),
              VELQOR_SEARCHCOLREQD);
    cursor.CloseCursor();
    cursor.OpenCursor();
    ExpectIndexMatchesRecords(cursor);
    cursor.CloseCursor();
}

} // namespace
} // namespace velqor
