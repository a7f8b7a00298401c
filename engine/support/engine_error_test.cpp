/*
 * Checks the error table and the raising path. The table tests expand the two .inc lists again,
 * this time into arrays, so that order, counts and placeholders can be checked over whole lists
 * and not just for a few samples. The exception tests build or raise an EVELQOREngineError and
 * read its public fields back. A pending OS number belongs to the running thread and outlives the
 * test that set it, so each test has it consumed by a raise or resets it to 0.
 */
#include "engine/support/engine_error.h"

#include <gtest/gtest.h>

#include <tuple>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velqor {
namespace {

struct Entry {
    uint16_t code;
    const char* name;
    const char* args;
    const char* message;
};

// Unlike the enum, this expansion keeps the unnamed entries, with an empty name. The list is
// static, so references into it stay valid for the whole run.
const std::vector<Entry>& AllErrors() {
    static const std::vector<Entry> all = {
#define VELQOR_ERROR(code, name, args, message) {code, #name, args, message},
#define VELQOR_ERROR_UNNAMED(code, args, message) {code, "", args, message},
#include "engine/support/error_codes.inc"
#undef VELQOR_ERROR
#undef VELQOR_ERROR_UNNAMED
    };
    return all;
}

// Unnamed requests expand to nothing here, so the checks on this list cover the named codes alone.
std::vector<std::pair<uint16_t, std::string>> AllRequests() {
    return {
#define VELQOR_REQUEST(code, name, port) {code, #name},
#define VELQOR_REQUEST_UNNAMED(code, port)
#include "engine/support/request_codes.inc"
#undef VELQOR_REQUEST
#undef VELQOR_REQUEST_UNNAMED
    };
}

TEST(ErrorTable, IsCompleteAscendingAndAgreesWithItsPlaceholders) {
    const auto& all = AllErrors();
    // Adding or removing an entry in error_codes.inc means changing this count, and the unnamed
    // count below if the entry has no name.
    EXPECT_EQ(all.size(), 112u);
    int unnamed = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const Entry& e = all[i];
        SCOPED_TRACE(e.code);
        if (i > 0) {
            // The strict comparison rejects a duplicate code as well as one out of order.
            EXPECT_LT(all[i - 1].code, e.code);
        }
        EXPECT_GE(e.code, 8705);
        EXPECT_LE(e.code, 15878);
        if (*e.name == '\0') ++unnamed;
        // Each %s must be filled by a text field, each %u by a number field.
        const char* arg = e.args;
        // args holds one letter per placeholder, in message order; arg moves on one letter for
        // each % found.
        for (const char* p = e.message; *p != '\0'; ++p) {
            if (*p != '%') continue;
            ++p;
            // A message ending in a lone % stops the test here, before the loop could step past
            // the terminator.
            ASSERT_TRUE(*p == 's' || *p == 'u') << e.message;
            // Must come before the strchr below, which would also find the terminating zero and
            // take a missing field for a number.
            ASSERT_NE(*arg, '\0') << "more placeholders than fields";
            bool numeric = std::strchr("LCSO", *arg) != nullptr;
            EXPECT_EQ(numeric, *p == 'u');
            ++arg;
        }
        EXPECT_EQ(*arg, '\0') << "more fields than placeholders";
    }
    EXPECT_EQ(unnamed, 11);

    auto requests = AllRequests();
    EXPECT_EQ(requests.size(), 153u);
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_LT(requests[i - 1].first, requests[i].first);
}

TEST(ErrorTable, SpotEntries) {
    TErrorContext c;
    c.TableName = "T1";
    c.IndexName = "I1";
    c.FieldName = "F1";
    c.Message = "bad token";
    c.Line = 3;
    c.Column = 14;
    // One context serves all the cases, since a message uses just the fields it names. The last
    // three codes have no message: 0 and 11284 are written into the enum by hand, and 1 lies below
    // the table's range.
    struct Case {
        uint16_t code;
        const char* text;
    } cases[] = {
        {9729, "Duplicate key found in the index 'I1' of the table 'T1'"},
        {10051, "Filter error for the table 'T1' - bad token at line 3, column 14"},
        {11949, "SQL parsing error - bad token at line 3, column 14"},
        {9730, "The value for the field 'F1' in the table 'T1' is below the minimum allowable value"},
        {11016, "There is insufficient operating system memory available for the current operation"},
        {0, "An unknown error occurred"},
        {11284, "An unknown error occurred"},
        {1, "An unknown error occurred"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(GetErrorString(k.code, c), k.text) << k.code;

    EXPECT_EQ(TranslateErrorConstant(9729), "VELQOR_KEYVIOL");
    EXPECT_EQ(TranslateErrorConstant(10243), "");
    EXPECT_EQ(TranslateErrorConstant(11315), "");
    EXPECT_EQ(TranslateRequestConstant(150), "REQUEST_OPENCURSOR");
    EXPECT_EQ(TranslateRequestConstant(1360), "REQUEST_DELETERECORDBLOCK");
    EXPECT_EQ(TranslateRequestConstant(5), "");
}

TEST(EngineError, MessageIsBuiltFromTypedFieldsAndCut) {
    TErrorContext c;
    c.TableName = "100%s_%u"; // printed as it is, never read as a format
    c.OSErrorNumber = 87;
    EVELQOREngineError e(11047, c);
    // what() puts a prefix with the code before the text that GetErrorString gives alone.
    EXPECT_STREQ(
        e.what(),
        "VELQOR Engine Error # 11047 An unknown operating system error 87 occurred with the table or "
        "backup file '100%s_%u'");
    EXPECT_EQ(e.OSErrorCode, 87);

    c.Message = std::string(400, 'x');
    std::string text = GetErrorString(11950, c);
    // The fixed part takes 22 characters, so 232 of the 400 x's survive the cut.
    EXPECT_EQ(text.size(), 254u);
    EXPECT_EQ(text.substr(0, 22), "SQL execution error - ");
}

TEST(EngineError, KeepsEveryFieldOfItsContextOnce) {
    // No two fields share a value, so a swap between two of them would show. A new context field
    // must be added to both tie lists below to be checked.
    TErrorContext c;
    c.RemoteName = "DODURI";
    c.UserName = "admin";
    c.DatabaseName = "Frota";
    c.TableName = "T07_ABAS";
    c.FieldName = "T07_Data";
    c.IndexName = "I07_DATA";
    c.Message = "falhou";
    c.ProcedureName = "Limpa";
    c.EventName = "Diario";
    c.Line = 3;
    c.Column = 14;
    c.SessionID = 9;
    c.OSErrorNumber = 13;
    c.SocketErrorNumber = 104;
    const EVELQOREngineError e(11950, c);
    const TErrorContext back = e.Context();
    EXPECT_EQ(e.ErrorSessionID, 9);
    // What was raised comes back whole.
    EXPECT_EQ(std::tie(back.RemoteName, back.UserName, back.DatabaseName, back.TableName, back.FieldName,
                       back.IndexName, back.Message, back.ProcedureName, back.EventName, back.Line,
                       back.Column, back.SessionID, back.OSErrorNumber, back.SocketErrorNumber),
              std::tie(c.RemoteName, c.UserName, c.DatabaseName, c.TableName, c.FieldName, c.IndexName,
                       c.Message, c.ProcedureName, c.EventName, c.Line, c.Column, c.SessionID,
                       c.OSErrorNumber, c.SocketErrorNumber));
}

TEST(EngineError, RaiseConsumesThisThreadsPendingNumbersOnce) {
    SetPendingOSError(2);
    try {
        TErrorContext c;
        c.TableName = "missing";
        RaiseEngineError(VELQOR_OSENOENT, c);
    } catch (const EVELQOREngineError& e) {
        EXPECT_EQ(e.ErrorCode, 11010);
        EXPECT_EQ(e.OSErrorCode, 2);
        EXPECT_EQ(e.ErrorTableName, "missing");
    }
    try {
        // The first raise took the 2, so this one finds nothing pending.
        RaiseEngineError(VELQOR_OSENOENT);
    } catch (const EVELQOREngineError& e) {
        EXPECT_EQ(e.OSErrorCode, 0);
    }

    // A number left pending on one thread is not taken by another.
    SetPendingOSError(13);
    // The exception is caught inside the thread, because one leaving a thread function ends the
    // process.
    std::thread other([] {
        try {
            RaiseEngineError(VELQOR_OSEACCES);
        } catch (const EVELQOREngineError& e) {
            EXPECT_EQ(e.OSErrorCode, 0);
        }
    });
    other.join();
    // The 13 is still pending on this thread, as the other one could not take it; left there, it
    // would turn up in a later raise.
    SetPendingOSError(0);
}

TEST(EngineError, OnlyTheRecorderHandedToARaiseRecordsIt) {
    // A code of 0 means that nothing was recorded.
    struct TLog : IErrorRecorder {
        uint16_t code = 0;
        std::string table;
        int32_t os = 0;
        void RecordError(uint16_t c, const TErrorContext& context) override {
            code = c;
            table = context.TableName;
            os = context.OSErrorNumber;
        }
    } mine, other;
    TErrorContext c;
    c.TableName = "T1";
    SetPendingOSError(13);
    EXPECT_THROW(RaiseEngineError(VELQOR_TABLEOPEN, c, &mine), EVELQOREngineError);
    EXPECT_EQ(mine.code, 10031);
    EXPECT_EQ(mine.table, "T1");
    // c itself holds no OS number, so 13 shows that the pending number is merged in before the
    // recorder is called.
    EXPECT_EQ(mine.os, 13);
    EXPECT_EQ(other.code, 0);

    // Without a recorder the raise only throws: nobody else takes it.
    EXPECT_THROW(RaiseEngineError(VELQOR_EOF, c), EVELQOREngineError);
    // Still the code of the first raise: a recorder is used for the raise it is handed to and not
    // remembered.
    EXPECT_EQ(mine.code, 10031);
    EXPECT_EQ(other.code, 0);
}

TEST(EngineError, ConvertExceptionToCode) {
    EXPECT_EQ(ConvertExceptionToCode(EVELQOREngineError(8709, {})), 8709);
    EXPECT_EQ(ConvertExceptionToCode(std::runtime_error("other")), 11047);
}

} // namespace
} // namespace velqor
