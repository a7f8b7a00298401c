/*
 * Exercises the hooks both without a host procedure and with one, along with the text-index
 * defaults and the word splitter. The host procedures are lambdas that capture nothing, so those
 * that need state receive it through the client-data pointer, and the test reads it back after the
 * calls. Small helpers turn output parameters into return values so that results compare in one
 * expression, and engine failures are compared by the code RaisedCode yields. Each test that needs
 * hooks builds its own TEngineHooks, so a procedure set in one cannot reach another.
 */
#include "engine/storage/engine_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/test_raised_code.h"
#include "engine/support/engine_error.h"

namespace velqor {
namespace {

using testing::RaisedCode;
using TWords = std::vector<std::pair<std::string, intptr_t>>;

// Pairs each word with its object in list order, so comparing the result checks the order of the
// words as well as their counts or positions.
TWords Words(const TLocaleStringList& list) {
    TWords out;
    for (int i = 0; i < list.Count(); ++i)
        out.emplace_back(list.Strings(i), list.Objects(i));
    return out;
}

// Runs the splitter with the default character sets. The fixed names "T" and "F" matter to the
// token-filter test, which expects its procedure to receive them.
TWords Split(TEngineHooks& hooks, const std::string& text, bool occurrences, bool partialWords) {
    TLocaleStringList list;
    hooks.BuildWordList("T", "F", reinterpret_cast<const uint8_t*>(text.data()),
                        static_cast<int32_t>(text.size()), list, GetDefaultTextIndexSpaceChars(),
                        GetDefaultTextIndexIncludeChars(), occurrences, partialWords);
    return Words(list);
}

TEST(TextIndexDefaults, StopWordsAndCharacterSets) {
    TLocaleStringList stopWords;
    TCharSet space, include;
    GetDefaultTextIndexParams(stopWords, space, include);
    ASSERT_EQ(stopWords.Count(), 22);
    EXPECT_EQ(stopWords.Strings(0), "A");
    EXPECT_EQ(stopWords.Strings(21), "WILL");
    // The entries checked above are in upper case and this lookup is in lower case: finding a word
    // must not depend on case.
    EXPECT_GE(stopWords.IndexOf("which"), 0);

    EXPECT_EQ(space, GetDefaultTextIndexSpaceChars());
    EXPECT_EQ(include, GetDefaultTextIndexIncludeChars());
    // Collects the members in ascending byte order, so the expected strings below must list their
    // characters in that order too.
    auto members = [](const TCharSet& set) {
        std::string bytes;
        for (int b = 0; b < 256; ++b)
            if (set.Contains(static_cast<char>(b))) bytes.push_back(static_cast<char>(b));
        return bytes;
    };
    std::string expectedSpace;
    // Starts at 1: byte 0 is in neither set, so it does not separate words but is dropped from
    // inside them, as the "nul byte dropped" case shows.
    for (int b = 1; b <= 32; ++b)
        expectedSpace.push_back(static_cast<char>(b));
    expectedSpace += "*+,-./:;<=>\\`";
    EXPECT_EQ(members(space), expectedSpace);
    std::string expectedInclude = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    // Stops at 254: byte 255 is in neither set, which is why a lone \xFF yields no word in the
    // splitter cases.
    for (int b = 128; b <= 254; ++b)
        expectedInclude.push_back(static_cast<char>(b));
    EXPECT_EQ(members(include), expectedInclude);
}

TEST(BuildWordList, SplitsTextIntoWordsAsTheDefaultsSay) {
    struct Case {
        const char* name;
        std::string text;
        bool occurrences;
        bool partialWords;
        TWords words;
    };
    const std::string seventy(70, 'x');
    // Expected words stand in sorted order, not text order. A position counts bytes from 0 and
    // stays at the first occurrence: in "a b a" the word a keeps 0, not 4. In "  'abc" the
    // apostrophe at 2 is dropped, so the word starts at 3. The nul case passes its length, 5,
    // because a string built from the bare literal would end after "ab".
    const std::vector<Case> cases = {
        {"star separates", "Hello, World*", true, false, {{"Hello", 1}, {"World", 1}}},
        {"star kept", "Hello, World*", true, true, {{"Hello", 1}, {"World*", 1}}},
        {"apostrophe dropped", "O'Neil", true, false, {{"ONeil", 1}}},
        {"counts", "a b a", true, false, {{"a", 2}, {"b", 1}}},
        {"first positions", "a b a", false, false, {{"a", 0}, {"b", 2}}},
        {"case folded into first spelling", "Word WORD word", true, false, {{"Word", 3}}},
        {"position of first kept character", "  'abc", false, false, {{"abc", 3}}},
        {"long word cut", seventy + " y", true, false, {{std::string(60, 'x'), 1}, {"y", 1}}},
        {"high bytes", "caf\xE9 \xFF", true, false, {{"caf\xE9", 1}}},
        {"nul byte dropped", std::string("ab\0cd", 5), true, false, {{"abcd", 1}}},
        {"only separators", " ,;. ", true, false, {}},
        {"empty", "", true, false, {}},
    };
    TEngineHooks hooks;
    for (const Case& c : cases)
        EXPECT_EQ(Split(hooks, c.text, c.occurrences, c.partialWords), c.words) << c.name;
}

TEST(BuildWordList, EmptiesTheListFirstAndCapsTheCountAt65535) {
    TEngineHooks hooks;
    TLocaleStringList list;
    list.Add("stale");
    std::string text;
    // Two occurrences more than the cap: a 16-bit counter that wrapped would end at 1, so the
    // expected 65535 proves that the count stops at its limit.
    for (int i = 0; i < 65537; ++i)
        text += "a ";
    hooks.BuildWordList("T", "F", reinterpret_cast<const uint8_t*>(text.data()),
                        static_cast<int32_t>(text.size()), list, GetDefaultTextIndexSpaceChars(),
                        GetDefaultTextIndexIncludeChars(), true, false);
    EXPECT_EQ(Words(list), (TWords{{"a", 65535}}));
}

TEST(BuildWordList, TokenFilterDecidesAndARaisingFilterIncludes) {
    struct Seen {
        std::vector<std::string> tokens;
        std::string table, field;
    } seen;
    TEngineHooks hooks;
    // Records its arguments before it may raise, so the token "boom" is seen even though the
    // procedure never sets include for it.
    hooks.SetTextIndexTokenFilterCallback(&seen,
                                          [](void* data, const std::string& table, const std::string& field,
                                             const std::string& token, bool& include) {
                                              auto* s = static_cast<Seen*>(data);
                                              s->tokens.push_back(token);
                                              s->table = table;
                                              s->field = field;
                                              if (token == "boom") throw std::runtime_error("filter failed");
                                              include = token != "the";
                                              return true;
                                          });
    // The refused word "the" is missing, while "boom" is kept because a raising filter includes
    // the word. The list is sorted, whereas the procedure saw the tokens in text order.
    EXPECT_EQ(Split(hooks, "the cat boom", true, false), (TWords{{"boom", 1}, {"cat", 1}}));
    EXPECT_EQ(seen.tokens, (std::vector<std::string>{"the", "cat", "boom"}));
    EXPECT_EQ(seen.table, "T");
    EXPECT_EQ(seen.field, "F");

    hooks.SetTextIndexTokenFilterCallback(nullptr, nullptr);
    EXPECT_EQ(Split(hooks, "the", true, false), (TWords{{"the", 1}}));
}

TEST(TextIndexFilter, PassesTheTextThroughUnlessAProcedureChangesIt) {
    TEngineHooks hooks;
    std::string storage;
    std::string_view in = "Some <b>text</b>";
    // Compares addresses, not characters: without a procedure the result must be a view of the
    // input itself, with no copy made in storage.
    EXPECT_EQ(hooks.TextIndexFilter("T", "F", in, storage).data(), in.data());

    hooks.SetTextIndexFilterCallback(nullptr,
                                     [](void*, const std::string&, const std::string&, std::string& text) {
                                         if (text.empty()) throw std::runtime_error("nothing to filter");
                                         text = "Some text";
                                         return true;
                                     });
    // This view points into storage, so storage has to stay alive and unchanged while the view is
    // in use.
    EXPECT_EQ(hooks.TextIndexFilter("T", "F", in, storage), "Some text");
    std::string_view empty;
    // The procedure raises on empty text, and the input view comes back rather than the "Some
    // text" of the previous call.
    EXPECT_EQ(hooks.TextIndexFilter("T", "F", empty, storage).data(), empty.data());
}

// --- Compression ---

std::vector<uint8_t> Bytes(const std::string& s) {
    // The braces select the iterator constructor, since string iterators do not convert to
    // uint8_t; the result holds one byte per character.
    return {s.begin(), s.end()};
}

std::vector<uint8_t> Compressed(TEngineHooks& hooks, const std::vector<uint8_t>& in, uint8_t level) {
    std::vector<uint8_t> out;
    hooks.Compress(in.data(), static_cast<int32_t>(in.size()), level, out);
    return out;
}

std::vector<uint8_t> Decompressed(TEngineHooks& hooks, const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    hooks.Decompress(in.data(), static_cast<int32_t>(in.size()), out);
    return out;
}

TEST(Compression, ZlibRoundTripsAtEveryLevel) {
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(5);
    // More than the 65,535 bytes one stored deflate block can hold, so at level 0 this input needs
    // several blocks.
    std::vector<uint8_t> noise(70000);
    for (auto& b : noise)
        b = static_cast<uint8_t>(random());
    std::vector<uint8_t> repetitive;
    for (int i = 0; i < 20000; ++i)
        repetitive.push_back(static_cast<uint8_t>("Abastecimento "[i % 14]));

    TEngineHooks hooks;
    for (const auto& input : {std::vector<uint8_t>{}, Bytes("x"), repetitive, noise}) {
        for (uint8_t level : {0, 1, 6, 9}) {
            std::vector<uint8_t> packed = Compressed(hooks, input, level);
            // Must abort the test on failure, because the next two checks read the first two
            // bytes. Even empty input has to produce a stream with a header.
            ASSERT_GE(packed.size(), 2u);
            EXPECT_EQ(packed[0] & 0x0F, 8) << "deflate method of an RFC 1950 stream";
            // The two header bytes, read as a big-endian number, must be a multiple of 31: 0x78
            // 0x9C gives 30876, which is 31 * 996.
            EXPECT_EQ(((packed[0] << 8) | packed[1]) % 31, 0) << "RFC 1950 header check";
            EXPECT_EQ(Decompressed(hooks, packed), input) << input.size() << " bytes, level " << +level;
        }
    }
    EXPECT_LT(Compressed(hooks, repetitive, 9).size(), repetitive.size() / 20);
}

TEST(Compression, DamagedOrCutStreamsAndBadLevelsRaiseTheirCodes) {
    TEngineHooks hooks;
    std::vector<uint8_t> packed = Compressed(hooks, Bytes(std::string(5000, 'q') + "tail"), 6);

    // A zlib stream ends with a 4-byte Adler-32 checksum, so dropping 6 bytes also removes the
    // last 2 bytes of the deflate data.
    std::vector<uint8_t> cut(packed.begin(), packed.end() - 6);
    std::vector<uint8_t> flipped = packed;
    flipped[packed.size() / 2] ^= 0x55;
    std::vector<uint8_t> badChecksum = packed;
    // Damages the stored checksum alone: the data still inflates in full, and the error has to
    // come from the comparison at the end.
    badChecksum.back() ^= 1;
    for (const auto& bad : {cut, flipped, badChecksum, Bytes("not zlib at all"), std::vector<uint8_t>{}}) {
        EXPECT_EQ(RaisedCode([&] { Decompressed(hooks, bad); }), VELQOR_UNCOMPRESS);
    }
    // zlib levels run from 0 to 9, so 10 is the first one out of range.
    EXPECT_EQ(RaisedCode([&] { Compressed(hooks, Bytes("abc"), 10); }), VELQOR_COMPRESS);
    // Filled beforehand to show that a failing call leaves the output empty instead of keeping old
    // bytes.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_EQ(RaisedCode([&] { hooks.Compress(nullptr, -1, 6, out); }), VELQOR_COMPRESS);
    EXPECT_TRUE(out.empty());
}

TEST(Compression, AStreamLongerThanTheCallerAllowsIsRefused) {
    TEngineHooks hooks;
    // A few hundred bytes that inflate to a megabyte: a caller that knows its
    // pieces are small must not be made to allocate for the whole of it.
    std::vector<uint8_t> bomb = Compressed(hooks, std::vector<uint8_t>(1 << 20, 0), 9);
    ASSERT_LT(bomb.size(), 2000u);
    std::vector<uint8_t> out;
    EXPECT_EQ(
        RaisedCode([&] { hooks.Decompress(bomb.data(), static_cast<int32_t>(bomb.size()), out, 65536); }),
        VELQOR_UNCOMPRESS);
    EXPECT_TRUE(out.empty());
    // Bounds the memory as well as the result: the allowance is twice the limit plus one, 131,074
    // bytes, which leaves room for a buffer that grows by doubling but is far below the full
    // 1,048,576.
    EXPECT_LE(out.capacity(), 65537u * 2);
    hooks.Decompress(bomb.data(), static_cast<int32_t>(bomb.size()), out, 1 << 20); // exactly fits
    EXPECT_EQ(out.size(), size_t{1} << 20);
}

TEST(Compression, HostProceduresReplaceZlibAndTheirFailuresBecomeEngineErrors) {
    TEngineHooks hooks;
    int calls = 0;
    // The input length selects the outcome: 0 bytes raises, 1 byte reports failure, and longer
    // input is reversed. Reversing twice restores the data, so the decompression procedure can do
    // the same. The call is counted first, so failing calls count too.
    hooks.SetCompressCallback(
        &calls, [](void* data, const uint8_t* in, int32_t inBytes, uint8_t, std::vector<uint8_t>& out) {
            ++*static_cast<int*>(data);
            if (inBytes == 0) throw std::runtime_error("host compression failed");
            if (inBytes == 1) return false;
            out.assign(in, in + inBytes);
            std::reverse(out.begin(), out.end());
            return true;
        });
    hooks.SetDecompressCallback(
        &calls, [](void* data, const uint8_t* in, int32_t inBytes, std::vector<uint8_t>& out) {
            ++*static_cast<int*>(data);
            if (inBytes == 0) throw std::invalid_argument("host decompression failed");
            if (inBytes == 1) return false;
            out.assign(in, in + inBytes);
            std::reverse(out.begin(), out.end());
            return true;
        });
    EXPECT_EQ(Compressed(hooks, Bytes("abc"), 3), Bytes("cba"));
    EXPECT_EQ(Decompressed(hooks, Bytes("cba")), Bytes("abc"));
    EXPECT_EQ(RaisedCode([&] { Compressed(hooks, {}, 3); }), VELQOR_COMPRESS);
    EXPECT_EQ(RaisedCode([&] { Decompressed(hooks, {}); }), VELQOR_UNCOMPRESS);
    // A procedure that reports failure is a failure too, not an empty result.
    EXPECT_EQ(RaisedCode([&] { Compressed(hooks, Bytes("a"), 3); }), VELQOR_COMPRESS);
    EXPECT_EQ(RaisedCode([&] { Decompressed(hooks, Bytes("a")); }), VELQOR_UNCOMPRESS);
    // Three calls to each procedure: one that succeeds, one that raises and one that returns
    // false.
    EXPECT_EQ(calls, 6);

    hooks.SetCompressCallback(nullptr, nullptr);
    hooks.SetDecompressCallback(nullptr, nullptr);
    EXPECT_EQ(Decompressed(hooks, Compressed(hooks, Bytes("abc"), 3)), Bytes("abc"));
    // Still 6: after the reset the round trip went through zlib and reached neither procedure.
    EXPECT_EQ(calls, 6);
}

// --- Custom functions ---

TFunctionDefinition* Definition(const char* name) {
    // The caller owns the returned object; the tests hand it straight to a slot's reset, which
    // takes it over.
    auto* d = new TFunctionDefinition;
    d->FunctionName = name;
    return d;
}

TEST(CustomFunctions, TableIsFilledByTheHostAndFreedOnReset) {
    TEngineHooks hooks;
    EXPECT_EQ(hooks.GetFunctionDefinitionByPos(0), nullptr);
    hooks.LoadFunctionDefinitions(); // no procedure: stays empty
    EXPECT_EQ(hooks.FunctionCount(), 0);
    EXPECT_EQ(hooks.GetFunctionDefinitionByName("Anything"), nullptr);

    hooks.SetGetCustomFunctionsCallback(nullptr, [](void*, uint16_t& count, TFunctionDefinitionSlots& slots) {
        // Slots count from 0 but positions from 1, so slots[0] is position 1. The slots can be
        // assigned without a resize, as they exist before the procedure runs.
        slots[0].reset(Definition("DaysBetween"));
        slots[1].reset(Definition("KmPerLitre"));
        slots[2].reset(Definition("daysbetween"));
        count = 3;
        return true;
    });
    hooks.LoadFunctionDefinitions();
    ASSERT_EQ(hooks.FunctionCount(), 3);
    EXPECT_EQ(hooks.GetFunctionDefinitionByPos(0), nullptr);
    EXPECT_EQ(hooks.GetFunctionDefinitionByPos(2)->FunctionName, "KmPerLitre");
    EXPECT_EQ(hooks.GetFunctionDefinitionByPos(4), nullptr);
    // Positions 1 and 3 both match when case is ignored, and the lower one wins. The next check
    // shows that a mere prefix does not match.
    EXPECT_EQ(hooks.GetFunctionDefinitionByName("DAYSBETWEEN"), hooks.GetFunctionDefinitionByPos(1));
    EXPECT_EQ(hooks.GetFunctionDefinitionByName("Days"), nullptr);

    hooks.FreeFunctionDefinitions();
    EXPECT_EQ(hooks.FunctionCount(), 0);
    EXPECT_EQ(hooks.GetFunctionDefinitionByPos(1), nullptr);
}

TEST(CustomFunctions, ACountBeyondTheSlotsIsCutToThem) {
    TEngineHooks hooks;
    hooks.SetGetCustomFunctionsCallback(nullptr, [](void*, uint16_t& count, TFunctionDefinitionSlots& slots) {
        // The procedure may resize the vector itself, yet the count is still cut to 1024: position
        // 1025 gives nil although its slot was filled here.
        slots.resize(1500);
        for (auto& slot : slots)
            slot.reset(Definition("F"));
        count = 1500;
        return true;
    });
    hooks.LoadFunctionDefinitions();
    EXPECT_EQ(hooks.FunctionCount(), 1024);
    EXPECT_NE(hooks.GetFunctionDefinitionByPos(1024), nullptr);
    EXPECT_EQ(hooks.GetFunctionDefinitionByPos(1025), nullptr);
}

TEST(CustomFunctions, CallsTheHostProcedureForTheResult) {
    TEngineHooks hooks;
    int32_t size = -1;
    // Old content must be gone after the call even though no procedure is set to write a new
    // result.
    std::vector<uint8_t> result{9, 9};
    hooks.CustomFunction("F", 0, nullptr, nullptr, 6, 0, size, result);
    EXPECT_TRUE(result.empty());

    hooks.SetCustomFunctionCallback(nullptr, [](void*, const std::string& name, uint16_t count,
                                                const TFieldDefinition*, const uint8_t* record, uint8_t type,
                                                uint8_t, int32_t& resultSize, std::vector<uint8_t>& out) {
        // Packs the arguments into the result so that one comparison checks them: "Twice" has 5
        // letters, then 1 parameter, the record's first byte 1 and data type 6, giving {5, 1, 1,
        // 6}.
        out = {static_cast<uint8_t>(name.size()), static_cast<uint8_t>(count), record[0], type};
        resultSize = 4;
        return true;
    });
    uint8_t record[] = {1, 42};
    hooks.CustomFunction("Twice", 1, nullptr, record, 6, 0, size, result);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(result, (std::vector<uint8_t>{5, 1, 1, 6}));
}

// --- Triggers and the error callback ---

struct TriggerLog {
    std::vector<std::string> calls;
};

TEST(Triggers, PassTheirArgumentsInOrderAndLetExceptionsThrough) {
    TEngineHooks hooks;
    uint8_t record[] = {1, 'x'}, old[] = {1, 'y'};
    std::runtime_error failure("key violation");
    // 7 is not one of the answers a procedure may give, so finding it unchanged shows that Error
    // left the response alone.
    uint8_t response = 7;
    // Without procedures nothing happens.
    hooks.Trigger(ttBeforeInsert, nullptr, nullptr, nullptr, -1, record, old);
    hooks.Error(0, nullptr, nullptr, nullptr, -1, record, failure, response);
    EXPECT_EQ(response, 7);
    hooks.TransactionTrigger(ttCommit, nullptr, nullptr, {});
    hooks.SQLTrigger(nullptr, nullptr, 1, "select 1", 0.5, 0);

    TriggerLog log;
    // Made-up addresses that must never be dereferenced. The trigger procedure just prints them as
    // numbers, so 0x10, 0x20 and 0x30 appear in the log as 16, 32 and 48.
    auto* session = reinterpret_cast<TDataSession*>(0x10);
    auto* directory = reinterpret_cast<TDataDirectory*>(0x20);
    auto* cursor = reinterpret_cast<TBufferedFileReader*>(0x30);
    hooks.SetTriggerCallback(&log, [](void* data, uint8_t type, TDataSession* s, TDataDirectory* d,
                                      TBufferedFileReader* c, int32_t number, uint8_t* buffer,
                                      uint8_t* oldBuffer) {
        static_cast<TriggerLog*>(data)->calls.push_back(
            "trigger " + std::to_string(type) + " " + std::to_string(reinterpret_cast<intptr_t>(s)) + " " +
            std::to_string(reinterpret_cast<intptr_t>(d)) + " " +
            std::to_string(reinterpret_cast<intptr_t>(c)) + " " + std::to_string(number) + " " +
            char(buffer[1]) + char(oldBuffer[1]));
        // Raised after the call is logged, so the denied delete still has its entry.
        if (type == ttBeforeDelete) throw std::runtime_error("denied");
        buffer[1] = 'z'; // a before-trigger may change the record
        return true;
    });
    hooks.SetErrorCallback(&log, [](void* data, uint8_t type, TDataSession*, TDataDirectory*,
                                    TBufferedFileReader*, int32_t number, uint8_t*, const std::exception& e,
                                    uint8_t& answer) {
        static_cast<TriggerLog*>(data)->calls.push_back("error " + std::to_string(type) + " " +
                                                        std::to_string(number) + " " + e.what());
        answer = 2;
        return true;
    });
    hooks.SetTransactionTriggerCallback(&log, [](void* data, uint8_t type, TDataSession*, TDataDirectory*,
                                                 const std::vector<std::string>& tables) {
        static_cast<TriggerLog*>(data)->calls.push_back("transaction " + std::to_string(type) + " " +
                                                        std::to_string(tables.size()));
        return true;
    });
    hooks.SetSQLTriggerCallback(&log, [](void* data, TDataSession*, TDataDirectory*, uint8_t type,
                                         const std::string& sql, double, int32_t rows) {
        static_cast<TriggerLog*>(data)->calls.push_back("sql " + std::to_string(type) + " " + sql + " " +
                                                        std::to_string(rows));
        return true;
    });

    hooks.Trigger(ttBeforeUpdate, session, directory, cursor, 12, record, old);
    EXPECT_EQ(record[1], 'z');
    EXPECT_THROW(hooks.Trigger(ttBeforeDelete, session, directory, cursor, 12, record, old),
                 std::runtime_error);
    hooks.Error(1, session, directory, cursor, 12, record, failure, response);
    EXPECT_EQ(response, 2);
    hooks.TransactionTrigger(ttRollback, session, directory, {"T07_ABAS", "T04_VEIC"});
    hooks.SQLTrigger(session, directory, 3, "delete from T07_ABAS", 0.25, 4);
    // The calls made before any procedure was set leave no entry. The second trigger line shows
    // "zy" because the first trigger changed the caller's record from x to z. The type numbers
    // also pin the enumeration values: 2 for ttBeforeUpdate, 4 for ttBeforeDelete and 2 for
    // ttRollback.
    EXPECT_EQ(log.calls, (std::vector<std::string>{
                             "trigger 2 16 32 48 12 xy",
                             "trigger 4 16 32 48 12 zy",
                             "error 1 12 key violation",
                             "transaction 2 2",
                             "sql 3 delete from T07_ABAS 4",
                         }));
}

} // namespace
} // namespace velqor
