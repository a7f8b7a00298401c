/*
 * Exercises TIndexKey over a small record layout of one text and one integer field, without
 * opening a table. The fixture holds a single context, layout and key that its helpers share: Load
 * describes an index in a chosen locale, KeyOf turns field values into key bytes through a real
 * record buffer, and Compare reduces the ordering to a sign. Load has to come before KeyOf,
 * because the key size and the fields copied come from the loaded index. The tests then check
 * order, padding, stepping, ranges, reloading and failures by comparing such keys with each other.
 */
#include "engine/cursor/index_key.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/cursor_limits.h"
#include "engine/cursor/definition_checks.h"
#include "engine/cursor/record_layout.h"
#include "engine/cursor/text_index_key.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/test_raised_code.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/support/bytes.h"
#include "engine/support/native_access.h"

namespace velqor {
namespace {

using testing::Field;
using testing::Index;
using testing::RaisedCode;
using TKey = std::vector<uint8_t>;

// A nonzero locale sends string fields through the collation and rules out the bytewise
// comparison; locale 0 keeps plain byte order.
constexpr int32_t PortugueseBrazil = 1046;
enum : uint16_t { fName = 1, fQty };

// Reduces a comparison result to -1, 0 or 1, so that a test can expect an exact value and its
// negation: 7 gives 1 - 0 = 1 and -7 gives 0 - 1 = -1.
int Sign(int32_t Value) {
    return (Value > 0) - (Value < 0);
}

// A table of a text field and an integer, and the key of one index over it.
class IndexKeyTest : public ::testing::Test {
  public:
    IndexKeyTest() {
        context.Engine = &engine;
        context.TableName = "T07_ABAS";
        std::vector<TFieldDefinition> stored = {Field(fName, "Name", dtString, 10),
                                                Field(fQty, "Qty", dtInteger, 0)};
        // Runs before the copy, because it yields the record size that the layout is given.
        const int32_t size = TDefinitionChecks(context).CheckFieldDefinitions(true, stored, false);
        layout.CopyFieldDefinitions(stored, static_cast<uint16_t>(size), false, TFieldOrigins::None);
    }

    // Loads an index over Fields (descending where asked) in the given locale.
    void Load(int32_t LocaleID, std::initializer_list<uint16_t> Fields, bool Unique,
              std::initializer_list<bool> Descending = {}, bool CaseInsensitive = false) {
        // Set before key.Load, which decides from the locale whether the key can be compared as
        // plain bytes.
        context.LocaleID = LocaleID;
        // A non-unique key ends in a 4-byte record ID. Name and quantity take 12 + 5 bytes, so
        // that index has 17 bytes when unique and 21 otherwise.
        int32_t size = Unique ? 0 : 4;
        for (uint16_t f : Fields)
            size += TDefinitionChecks::KeyFieldBytes(layout.GetPhysicalFieldDefinition(f));
        TIndexDefinition d = Index("ByName", Unique, Fields, static_cast<uint16_t>(size));
        int i = 0;
        for (bool desc : Descending)
            d.KeyDescendingFields[i++] = desc;
        d.KeyCaseInsensitive = CaseInsensitive;
        key.Load(d, 1);
    }

    // The key of a record; a nil name or qty leaves that field NULL.
    TKey KeyOf(const char* Name, const int32_t* Qty, int32_t RecordID = 1) {
        std::vector<uint8_t> record(layout.RecordSize(), 0);
        // The fields start out NULL, and only the values passed in are put over that.
        layout.ClearRecord(record.data());
        if (Name != nullptr) layout.PutField(fName, record.data(), reinterpret_cast<const uint8_t*>(Name));
        if (Qty != nullptr) {
            uint8_t bytes[4];
            native::Put<int32_t>(bytes, *Qty);
            layout.PutField(fQty, record.data(), bytes);
        }
        // Little-endian, as GetKeyValues reads the record ID back from the same offset.
        PutLE<int32_t>(record.data() + RecordIDOffset, RecordID);
        // Filled with a nonzero byte, so the key comes out right only if GetKeyValues clears the
        // buffer itself.
        TKey out(key.KeySize(), 0xEE);
        key.GetKeyValues(record.data(), out.data());
        return out;
    }
    // Lets tests pass a plain number. A literal 0 picks this overload as the exact match, while
    // nullptr picks the pointer one and means NULL.
    TKey KeyOf(const char* Name, int32_t Qty, int32_t RecordID = 1) { return KeyOf(Name, &Qty, RecordID); }

    // The default length stands for the whole key, since the comparison cuts any length down to
    // the key size.
    int Compare(const TKey& A, const TKey& B, int32_t Length = INT32_MAX) const {
        return Sign(key.CompareKeys(A.data(), B.data(), Length));
    }

    // The order of these members matters: the layout and the key are constructed with references
    // to the ones above them, which therefore have to be built first and destroyed last.
    TDataEngine engine;
    TCursorContext context;
    TRecordLayout layout{context};
    TIndexKey key{layout, context};
};

TEST_F(IndexKeyTest, ComparesInTheIndexOrder) {
    // The not-null byte and the 11 value bytes of the name. Comparing only this many bytes stops
    // just before the quantity, so 5 and 7 come out equal in the case that uses it.
    const int32_t nameBytes = 1 + 11;
    struct TCase {
        const char* What;
        int32_t LocaleID;
        std::initializer_list<bool> Descending;
        bool CaseInsensitive;
        const char* NameA;
        int32_t QtyA;
        const char* NameB;
        int32_t QtyB;
        int32_t Length;
        int Expected;
    };
    // Several cases share their values and differ only in settings, so the setting alone accounts
    // for the result. By bytes \xC9 lies above F (0x46) and gives 1; under the collation it is an
    // accented E and gives -1; a descending name turns that back to 1.
    const TCase cases[] = {
        {"bytes order the names", 0, {}, false, "ABC", 1, "ABD", 1, INT32_MAX, -1},
        {"a lower-case letter sorts after upper case by bytes",
         0,
         {},
         false,
         "abc",
         1,
         "ABD",
         1,
         INT32_MAX,
         1},
        {"case-insensitive keys ignore case", 0, {}, true, "abc", 1, "ABD", 1, INT32_MAX, -1},
        {"case-insensitive equal names fall to the quantity", 0, {}, true, "abc", 2, "ABC", 1, INT32_MAX, 1},
        {"an accent sorts by its byte without a locale", 0, {}, false, "\xC9", 1, "F", 1, INT32_MAX, 1},
        {"an accent sorts by the locale's collation",
         PortugueseBrazil,
         {},
         false,
         "\xC9",
         1,
         "F",
         1,
         INT32_MAX,
         -1},
        {"a descending name reverses the collation",
         PortugueseBrazil,
         {true},
         false,
         "\xC9",
         1,
         "F",
         1,
         INT32_MAX,
         1},
        {"a descending quantity reverses the numbers", 0, {false, true}, false, "A", 5, "A", 7, INT32_MAX, 1},
        {"negative numbers sort below positive ones", 0, {}, false, "A", -5, "A", 3, INT32_MAX, -1},
        {"only the compared length counts", 0, {false, true}, false, "A", 5, "A", 7, nameBytes, 0},
        {"descending text at a locale: case-insensitive equal",
         PortugueseBrazil,
         {true, true},
         true,
         "jo\xE3o",
         3,
         "JO\xC3O",
         3,
         INT32_MAX,
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Load(c.LocaleID, {fName, fQty}, true, c.Descending, c.CaseInsensitive);
        EXPECT_EQ(Compare(KeyOf(c.NameA, c.QtyA), KeyOf(c.NameB, c.QtyB), c.Length), c.Expected);
        // Swapping the operands must flip the sign, which catches a comparison that treats its two
        // sides differently.
        EXPECT_EQ(Compare(KeyOf(c.NameB, c.QtyB), KeyOf(c.NameA, c.QtyA), c.Length), -c.Expected);
    }
}

TEST_F(IndexKeyTest, NullsSortFirstAndTheRecordIDBreaksTies) {
    Load(PortugueseBrazil, {fName, fQty}, false);
    EXPECT_FALSE(key.KeyBytewise());
    EXPECT_LT(Compare(KeyOf(nullptr, 1), KeyOf("A", 1)), 0);
    // The not-null byte, 0 for NULL and 1 for a value, is compared before the number, so NULL
    // sorts below even the smallest integer.
    EXPECT_LT(Compare(KeyOf("A", nullptr), KeyOf("A", INT32_MIN)), 0);
    EXPECT_LT(Compare(KeyOf("A", 1, 7), KeyOf("A", 1, 8)), 0);
    // Leaving off the last 4 bytes drops the record ID, the only difference between these two
    // keys.
    EXPECT_EQ(Compare(KeyOf("A", 1, 7), KeyOf("A", 1, 8), key.KeySize() - 4), 0);
    // Without locale text or descending fields the whole key compares as
    // bytes, with the same answers.
    Load(0, {fQty}, false);
    EXPECT_TRUE(key.KeyBytewise());
    EXPECT_LT(Compare(KeyOf("A", nullptr), KeyOf("A", INT32_MIN)), 0);
    // The quantity stands ahead of the record ID, so -1 sorts below 0 although its record ID, 9,
    // is the larger one.
    EXPECT_LT(Compare(KeyOf("A", -1, 9), KeyOf("A", 0, 1)), 0);
}

// Padding from a prefix bounds every key with that prefix: the low pad sorts
// at or before each, the high pad at or after, and keys of other prefixes
// stay outside; descending fields and the record ID included.
TEST_F(IndexKeyTest, PaddedKeysBoundEveryKeyWithThePrefix) {
    for (const int32_t locale : {0, PortugueseBrazil}) {
        for (const bool descending : {false, true}) {
            SCOPED_TRACE(std::to_string(locale) + (descending ? " descending" : " ascending"));
            // The two fields run in opposite directions, so every pad has to mix low and high
            // bytes within one key.
            Load(locale, {fName, fQty}, false, {descending, !descending});
            // The prefix leaves everything behind it open: a NULL quantity, both integer extremes,
            // the largest record ID and longer names all have to fall between the pads.
            const std::vector<TKey> inside = {KeyOf("Be", nullptr, 1), KeyOf("Be", INT32_MIN, 2),
                                              KeyOf("Be", 0, 3),       KeyOf("Be", INT32_MAX, INT32_MAX),
                                              KeyOf("Bee", 5, 1),      KeyOf("Be\xE9", 5, 1)};
            const std::vector<TKey> before = {KeyOf("Ba", INT32_MAX, 1), KeyOf("B", 1, 1)};
            const std::vector<TKey> after = {KeyOf("Bf", INT32_MIN, 1), KeyOf("C", 1, 1)};
            const int32_t prefix = 3; // the not-null byte and "Be"
            // The quantity and record ID of 42 lie behind the prefix, and the padding has to
            // overwrite them completely.
            TKey low = KeyOf("Be", 42, 42), high = low;
            key.PadKeyLow(low.data(), prefix);
            key.PadKeyHigh(high.data(), prefix);
            for (const TKey& k : inside) {
                EXPECT_LE(Compare(low, k), 0);
                EXPECT_GE(Compare(high, k), 0);
            }
            // On a descending name the larger names come first, so Bf and C lie below the range
            // and Ba and B above it.
            for (const TKey& k : descending ? after : before) {
                EXPECT_GT(Compare(low, k), 0);
            }
            for (const TKey& k : descending ? before : after) {
                EXPECT_LT(Compare(high, k), 0);
            }
            TKey lowest(key.KeySize()), highest(key.KeySize());
            key.LowestKey(lowest.data());
            key.HighestKey(highest.data());
            EXPECT_LE(Compare(lowest, KeyOf(nullptr, nullptr, 0)), 0);
            // Padding from 0 also covers the not-null byte. Ascending, the highest key holds 255
            // there, above the 1 of a stored value; descending it holds 0, which sorts after 1.
            EXPECT_GE(Compare(highest, KeyOf("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", INT32_MIN)), 0);
        }
    }
}

TEST_F(IndexKeyTest, SuccessorAndPredecessorStopAtTheEdges) {
    // For a number the length leaves out the not-null byte, so stepping starts at index 4, the
    // last byte of the 5-byte key.
    const int32_t fieldKeySize = 4;
    struct TCase {
        bool Descending;
        int32_t Value;
        bool Successor;
        bool Exists;
        int32_t Expected;
    };
    // Successor means next in index order, so on a descending field the one after 5 is 4. At the
    // integer limits the carry or borrow runs through all four value bytes into the not-null byte,
    // and the step reports that no value exists.
    const TCase cases[] = {
        {false, 5, true, true, 6},           {false, 5, false, true, 4},
        {false, -1, true, true, 0},          {false, INT32_MAX, true, false, 0},
        {false, INT32_MIN, false, false, 0}, {true, 5, true, true, 4},
        {true, 5, false, true, 6},           {true, INT32_MIN, true, false, 0},
        {true, INT32_MAX, false, false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Value) + (c.Descending ? " descending" : "") +
                     (c.Successor ? " successor" : " predecessor"));
        Load(0, {fQty}, true, {c.Descending});
        // The name is not part of this index, so the empty text has no effect on the key.
        const TKey value = KeyOf("", c.Value);
        TKey step = value;
        const bool exists = c.Successor
                                ? key.SuccessorKey(step.data(), value.data(), fieldKeySize, dtInteger)
                                : key.PredecessorKey(step.data(), value.data(), fieldKeySize, dtInteger);
        EXPECT_EQ(exists, c.Exists);
        // After a failed step the carry has already rewritten the value bytes, so the key is
        // compared only when a value exists.
        if (c.Exists) {
            EXPECT_EQ(step, KeyOf("", c.Expected));
        }
    }
}

// Text steps at its last byte: the next value lies between the word and the
// next word, and a field of top bytes has none.
TEST_F(IndexKeyTest, TextSuccessorLiesBetweenWordsAndStopsAtTheTop) {
    // For text the length counts the not-null byte, so stepping starts at index 10, the tenth
    // character, and leaves the last byte of the 12-byte key alone.
    const int32_t fieldKeySize = 11;
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        Load(0, {fName}, true, {descending});
        const TKey value = KeyOf("AB", 0), following = KeyOf(descending ? "AA" : "AC", 0);
        TKey next = value;
        // Ascending, the step raises the tenth character, giving a value just above AB.
        // Descending, the empty characters borrow from the B and leave AA followed by top
        // characters, which sorts after AB and before AA.
        ASSERT_TRUE(key.SuccessorKey(next.data(), value.data(), fieldKeySize, dtString));
        EXPECT_GT(Compare(next, value), 0);
        EXPECT_LT(Compare(next, following), 0);
        TKey prior = following;
        ASSERT_TRUE(key.PredecessorKey(prior.data(), following.data(), fieldKeySize, dtString));
        EXPECT_LT(Compare(prior, following), 0);
        EXPECT_GT(Compare(prior, value), 0);
    }
    Load(0, {fName}, true);
    // All ten characters are at the top, so the carry runs through the whole name and no successor
    // is left.
    const TKey top = KeyOf("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 0);
    TKey next = top;
    EXPECT_FALSE(key.SuccessorKey(next.data(), top.data(), fieldKeySize, dtString));
}

TEST_F(IndexKeyTest, RangeBeyondTheLastValueIsEmpty) {
    Load(0, {fQty}, true);
    TKey begin = KeyOf("", INT32_MAX), end(key.KeySize());
    // Nothing follows INT32_MAX, so BuildKeyRange puts the highest key in begin and the lowest in
    // end, a crossed range that matches no key.
    key.BuildKeyRange(eoGT, dtInteger, false, false, end.data(), begin.data(), 0, 4);
    EXPECT_GT(Compare(begin, end), 0);
    begin = KeyOf("", INT32_MAX - 1);
    key.BuildKeyRange(eoGT, dtInteger, false, false, end.data(), begin.data(), 0, 4);
    EXPECT_EQ(Compare(begin, KeyOf("", INT32_MAX)), 0);
    // The upper end starts as the highest key, and its not-null byte is then set to 1. That leaves
    // exactly the key of INT32_MAX, so the range holds one value.
    EXPECT_EQ(Compare(end, KeyOf("", INT32_MAX)), 0);
}

// A key loaded over another (a cursor changing index) describes the new
// index exactly as a key that never held another one.
TEST_F(IndexKeyTest, ALoadOverAnotherKeyDescribesTheNewIndexAlone) {
    struct TLoad {
        std::vector<uint16_t> Fields;
        bool Unique;
        std::vector<bool> Descending;
        uint8_t IndexPos;
    };
    const auto definition = [&](const TLoad& L) {
        int32_t size = L.Unique ? 0 : 4;
        for (uint16_t f : L.Fields)
            size += TDefinitionChecks::KeyFieldBytes(layout.GetPhysicalFieldDefinition(f));
        // The field list goes in empty and is filled below, because the fields come from a vector
        // known only at run time.
        TIndexDefinition d = Index(L.Unique ? "ByQty" : "ByName", L.Unique, {}, static_cast<uint16_t>(size));
        d.KeyFieldCount = static_cast<uint8_t>(L.Fields.size());
        for (size_t i = 0; i < L.Fields.size(); ++i)
            d.KeyFields[i] = L.Fields[i];
        for (size_t i = 0; i < L.Descending.size(); ++i)
            d.KeyDescendingFields[i] = L.Descending[i];
        return d;
    };
    const TLoad two{{fName, fQty}, false, {true, false}, 1};
    const TLoad one{{fQty}, true, {}, 2};
    const TLoad text{{fName}, false, {}, TextIndexPos};
    const struct {
        // Covers going to fewer fields, to more, into the text index, out of it, and reloading the
        // same index, since each leaves different remains of the first load to clear.
        TLoad First, Second;
    } cases[] = {{two, one}, {one, two}, {two, text}, {text, one}, {two, two}};
    // With a locale set, the index with the name cannot compare bytewise while the one on the
    // quantity alone can, so a flag left over from the first load would show.
    context.LocaleID = PortugueseBrazil;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.First.Fields.size() * 10 + c.Second.Fields.size());
        // Shares the layout and context with the fixture's key, so the field definition pointers
        // of the two can be compared directly.
        TIndexKey fresh(layout, context);
        fresh.Load(definition(c.Second), c.Second.IndexPos);
        key.Load(definition(c.First), c.First.IndexPos);
        key.Load(definition(c.Second), c.Second.IndexPos);
        EXPECT_EQ(key.IndexName(), fresh.IndexName());
        EXPECT_EQ(key.KeySize(), fresh.KeySize());
        EXPECT_EQ(key.KeyFieldCount(), fresh.KeyFieldCount());
        EXPECT_EQ(key.KeyFields(), fresh.KeyFields());
        EXPECT_EQ(key.KeyUnique(), fresh.KeyUnique());
        EXPECT_EQ(key.KeyBytewise(), fresh.KeyBytewise());
        EXPECT_EQ(key.IsTextIndex(), fresh.IsTextIndex());
        EXPECT_EQ(key.NoKeyStatistics(), fresh.NoKeyStatistics());
        // Runs past the key field count on purpose: the slots behind it must not keep a definition
        // or a direction from the earlier index.
        for (int32_t i = 0; i < MaxKeyFields; ++i) {
            EXPECT_EQ(key.KeyFieldDescending(i), fresh.KeyFieldDescending(i)) << i;
            EXPECT_EQ(key.KeyFieldDefinition(i), fresh.KeyFieldDefinition(i)) << i;
        }
        // The text index sets no field definitions, and building a key from a record needs them.
        if (!fresh.IsTextIndex()) {
            const int32_t qty = 7;
            const TKey loaded = KeyOf("Placa", &qty);
            // KeyOf works on the fixture's key, so the fresh one is swapped in to build the same
            // record's key and swapped back afterwards.
            std::swap(key, fresh);
            EXPECT_EQ(loaded, KeyOf("Placa", &qty));
            std::swap(key, fresh);
        }
    }
}

TEST_F(IndexKeyTest, DamagedDefinitionsAndKeyViolationsRaise) {
    context.LocaleID = 0;
    // The quantity needs 5 bytes, its not-null byte and 4 value bytes, so a stated key size of 4
    // cannot hold it.
    TIndexDefinition tooShort = Index("ByQty", true, {fQty}, 4);
    EXPECT_EQ(RaisedCode([&] { key.Load(tooShort, 1); }), VELQOR_INDEXCORRUPT);
    // One byte over the limit is refused before any of the definition is taken over.
    TIndexDefinition tooLong = Index("ByQty", true, {fQty}, MaxKeyBufferSize + 1);
    EXPECT_EQ(RaisedCode([&] { key.Load(tooLong, 1); }), VELQOR_INDEXCORRUPT);
    // The refused load above cleared the key, so a valid index is loaded again before the
    // violation is raised in its name.
    Load(0, {fQty}, true);
    EXPECT_EQ(RaisedCode([&] { key.RaiseKeyViolation(); }), VELQOR_KEYVIOL);
}

} // namespace
} // namespace velqor
