/*
 * Takes one engine object through its life: the defaults it is built with, the lock layout that
 * Initialize computes, the errors it words and records, the sessions it closes and the server
 * object it holds. The fixture tests share one pattern: change a setting, call Initialize, look at
 * the getters, then Reset before starting again. Errors are looked at from two sides, the
 * exception that is thrown and the LastError getters, because the engine has to record what it
 * raises. The version test and the instance test run without the fixture; the latter has to see
 * the process before an engine exists.
 */
#include "engine/storage/data_engine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/engine_instance.h"

namespace velqor {
namespace {

class DataEngineTest : public ::testing::Test {
  protected:
    // Declared before the reference below, since members are initialised in order and Handle()
    // needs a finished instance. Googletest builds a new fixture for every test, so settings and
    // recorded errors do not carry over from one test to the next.
    TEngineInstance instance;
    TDataEngine& engine = instance.Handle();
};

TEST_F(DataEngineTest, StartsWithItsDefaultsAndNoLayout) {
    EXPECT_FALSE(engine.Initialized());
    EXPECT_FALSE(engine.IsServer());
    EXPECT_FALSE(engine.LargeFileSupport());
    EXPECT_FALSE(engine.TempTablesInDataDirectory());
    EXPECT_EQ(engine.LockFileName(), "velqor.lck");

    // Temporary files use the same extensions as the ordinary ones, so the last three rows repeat
    // the first three.
    const std::pair<std::string, std::string> extensions[] = {
        {engine.DataExtension(), ".dat"},        {engine.IndexExtension(), ".idx"},
        {engine.BlobExtension(), ".blb"},        {engine.DataBackupExtension(), ".dbk"},
        {engine.IndexBackupExtension(), ".ibk"}, {engine.BlobBackupExtension(), ".bbk"},
        {engine.DataUpgradeExtension(), ".dup"}, {engine.IndexUpgradeExtension(), ".iup"},
        {engine.BlobUpgradeExtension(), ".bup"}, {engine.DataTempExtension(), ".dat"},
        {engine.IndexTempExtension(), ".idx"},   {engine.BlobTempExtension(), ".blb"},
    };
    for (const auto& [value, expected] : extensions)
        EXPECT_EQ(value, expected);

    // The data file divides this size by the memory one cached record takes. 2 << 20 is 2097152,
    // so with records above 256 bytes the size is what limits the cache, and with smaller ones the
    // count of 8192 is.
    EXPECT_EQ(engine.MaxDataBufferSize(), 2 << 20);
    EXPECT_EQ(engine.MaxDataBufferCount(), 8192);
    EXPECT_EQ(engine.MaxIndexBufferSize(), 65536);
    EXPECT_EQ(engine.MaxIndexBufferCount(), 8192);
    EXPECT_EQ(engine.MaxBlobBufferSize(), 32768);
    EXPECT_EQ(engine.MaxBlobBufferCount(), 8192);
    EXPECT_EQ(engine.FilterIndexThreshhold(), 1);
    for (uint16_t wait : {engine.ReadLockWaitTime(), engine.WriteLockWaitTime(), engine.TransLockWaitTime()})
        EXPECT_EQ(wait, 3);
    // 32768 is one more than a signed 16-bit number can hold, so the retries have to stay
    // unsigned.
    for (uint16_t retries : {engine.ReadLockRetries(), engine.WriteLockRetries(), engine.TransLockRetries()})
        EXPECT_EQ(retries, 32768);
    EXPECT_EQ(engine.MaxReadLockCount(), 100);
    EXPECT_EQ(engine.FunctionCount(), 0);

    // Limits and lock bytes exist only once the engine starts.
    EXPECT_EQ(engine.MaximumFileSize(), 0);
    EXPECT_EQ(engine.FileLockByte(), 0);
    EXPECT_EQ(engine.SemaphoreLockByte(), 0);
}

TEST_F(DataEngineTest, SignatureDigestFollowsTheSignature) {
    TMD5Digest expected;
    MD5DigestOfText(TDataEngine::DefaultSignature, expected);
    EXPECT_EQ(engine.Signature(), TDataEngine::DefaultSignature);
    EXPECT_TRUE(SameMD5Digest(engine.SignatureDigest(), expected));
    EXPECT_TRUE(SameMD5Digest(TDataEngine::DefaultSignatureDigest(), expected));

    // The digest has to follow a new signature at once: a data file stamps it into the header at
    // creation and hands the stored one to a check when it opens. The static default digest stays
    // as it was, which the last line shows.
    engine.SetSignature("Fleet costs");
    MD5DigestOfText("Fleet costs", expected);
    EXPECT_TRUE(SameMD5Digest(engine.SignatureDigest(), expected));
    EXPECT_FALSE(SameMD5Digest(engine.SignatureDigest(), TDataEngine::DefaultSignatureDigest()));
}

// One getter with the value expected for normal and for large files. A pointer to a member
// function can be called through std::function with the engine as its argument, so getters of
// different integer types fit one table.
struct LayoutRow {
    const char* name;
    std::function<int64_t(const TDataEngine&)> value;
    int64_t normal;
    int64_t large;
};

TEST_F(DataEngineTest, InitializeSetsTheLimitsAndLockLayoutOfBothFileSizes) {
    // The lock bytes are counted down from the top one. For normal files 4294967295 - 65535 gives
    // TransLockByte 4294901760, and 4096 less gives ReadLockByte 4294897664. The semaphore byte
    // lies one record range below the top: 4294967295 - 200000000 = 4094967295.
    // TransWriteLockRange is 65535 * 4096 = 268431360. The large column follows the same steps
    // from the highest int64_t.
    const LayoutRow rows[] = {
        {"MaximumFileSize", &TDataEngine::MaximumFileSize, 4'000'000'000, 128'000'000'000},
        {"MaximumNumRecords", &TDataEngine::MaximumNumRecords, 200'000'000, 1'000'000'000},
        {"FileLockByte", &TDataEngine::FileLockByte, 4'294'967'295, 9'223'372'036'854'775'807},
        {"RecordLockByte", &TDataEngine::RecordLockByte, 4'294'967'295, 9'223'372'036'854'775'807},
        {"FileLockRange", &TDataEngine::FileLockRange, 65'535, 65'535},
        {"TransLockRange", &TDataEngine::TransLockRange, 4'096, 4'096},
        {"ReadLockRange", &TDataEngine::ReadLockRange, 65'535, 65'535},
        {"WriteLockRange", &TDataEngine::WriteLockRange, 65'535, 65'535},
        {"TransWriteLockRange", &TDataEngine::TransWriteLockRange, 268'431'360, 268'431'360},
        {"RecordLockRange", &TDataEngine::RecordLockRange, 200'000'000, 1'000'000'000},
        {"TransLockByte", &TDataEngine::TransLockByte, 4'294'901'760, 0x7FFFFFFFFFFF0000},
        {"ReadLockByte", &TDataEngine::ReadLockByte, 4'294'897'664, 0x7FFFFFFFFFFEF000},
        {"WriteLockByte", &TDataEngine::WriteLockByte, 4'294'897'664, 0x7FFFFFFFFFFEF000},
        {"TransWriteLockByte", &TDataEngine::TransWriteLockByte, 4'294'897'664, 0x7FFFFFFFFFFEF000},
        {"SemaphoreLockByte", &TDataEngine::SemaphoreLockByte, 4'094'967'295, 0x7FFFFFFFC46535FF},
        {"SemaphoreLockRange", &TDataEngine::SemaphoreLockRange, 1'024, 1'024},
    };
    for (bool large : {false, true}) {
        // The flag comes before Initialize, because that is where the limits and lock bytes are
        // worked out from it.
        engine.SetLargeFileSupport(large);
        engine.Initialize("velqor.lck");
        for (const auto& row : rows)
            EXPECT_EQ(row.value(engine), large ? row.large : row.normal) << row.name;

        // Every range lies wholly above the largest file, and the ranges
        // below each top do not reach into one another.
        EXPECT_GT(engine.ReadLockByte() - engine.TransWriteLockRange(), engine.MaximumFileSize());
        // For normal files the check above leaves 4294897664 - 268431360 = 4026466304 and this one
        // 4094967295 - 1024 = 4094966271, both beyond the largest file of 4000000000 bytes. A lock
        // byte inside the file would cover real data.
        EXPECT_GT(engine.SemaphoreLockByte() - engine.SemaphoreLockRange(), engine.MaximumFileSize());
        // The two sides are equal here, 4294901760 + 65535 = 4294967295, so the ranges touch
        // without overlapping. In the large layout the sum is exactly the highest int64_t and does
        // not overflow.
        EXPECT_LE(engine.TransLockByte() + engine.FileLockRange(), engine.FileLockByte());
        engine.Reset();
    }
}

TEST_F(DataEngineTest, LayoutChangesOnlyAtTheNextInitialize) {
    engine.Initialize("other.lck");
    EXPECT_TRUE(engine.Initialized());
    EXPECT_EQ(engine.LockFileName(), "other.lck");

    // Changing the flag on a running engine must leave the layout alone. Locking and unlocking a
    // record each compute the byte from the current layout, so a change in between would release
    // another byte than the one that was locked.
    engine.SetLargeFileSupport(true);
    EXPECT_EQ(engine.MaximumFileSize(), 4'000'000'000);
    EXPECT_EQ(engine.SemaphoreLockByte(), 4'094'967'295);

    engine.Reset();
    EXPECT_FALSE(engine.Initialized());
    engine.Initialize("velqor.lck");
    EXPECT_EQ(engine.MaximumFileSize(), 128'000'000'000);
    EXPECT_EQ(engine.SemaphoreLockByte(), 0x7FFFFFFFC46535FF);
}

TEST(DataEngineVersions, KnowsTheTableFileVersions) {
    // The index is the version number kept in the table file, so version 3 reads "1.08".
    const char* names[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
    for (uint8_t v = 0; v < 7; ++v) {
        EXPECT_TRUE(TDataEngine::ValidVersion(v));
        EXPECT_EQ(TDataEngine::VersionToStr(v), names[v]);
    }
    // 7 is the first number past the list and 255 the highest a uint8_t holds. An unknown version
    // gives an empty text and raises nothing.
    for (uint8_t v : {7, 8, 255}) {
        EXPECT_FALSE(TDataEngine::ValidVersion(v));
        EXPECT_EQ(TDataEngine::VersionToStr(v), "");
    }
}

// One context with every name, so that each message shows which field
// fills each of its placeholders.
TErrorContext FullContext() {
    TErrorContext c;
    c.RemoteName = "10.0.0.5";
    c.UserName = "ana";
    c.DatabaseName = "Frota";
    c.TableName = "T07_ABAS";
    c.FieldName = "Placa";
    c.IndexName = "IdxPlaca";
    c.Message = "handler failed";
    c.ProcedureName = "Fechamento";
    c.EventName = "Nightly";
    c.Line = 3;
    c.Column = 14;
    c.SessionID = 42;
    return c;
}

// Each row pairs a code with the text expected once the names from FullContext are filled in. The
// last three rows hold codes without a text of their own, which fall back to the general sentence.
TEST_F(DataEngineTest, ExceptionTextsAcrossTheTable) {
    struct Case {
        uint16_t code;
        const char* text;
    } cases[] = {
        {8705, "Beginning of table 'T07_ABAS' unexpectedly encountered"},
        {9480, "The database 'Frota' is full and cannot contain any more tables"},
        {9729, "Duplicate key found in the index 'IdxPlaca' of the table 'T07_ABAS'"},
        {10023, "Invalid field number 'Placa' specified in the index 'IdxPlaca' for the table 'T07_ABAS'"},
        {10051, "Filter error for the table 'T07_ABAS' - handler failed at line 3, column 14"},
        {10229, "Transaction cannot lock the database 'Frota'"},
        {10243, "Cannot lock the session (ID: 42)"},
        {11013, "Access denied to table or backup file 'T07_ABAS'"},
        {11279, "An unknown error ('handler failed') occurred with the connection to the database server at "
                "'10.0.0.5', please check the server log"},
        {11288, "The user 'ana' is not authorized to perform this operation with the database 'Frota' on the "
                "database server at '10.0.0.5'"},
        {11300, "The procedure 'Fechamento' does not exist on the database server at '10.0.0.5'"},
        {11306, "The event 'Nightly' does not exist on the database server at '10.0.0.5'"},
        {11315, "An error occurred during a transaction trigger on the database 'Frota' - handler failed"},
        {11949, "SQL parsing error - handler failed at line 3, column 14"},
        {12292, "Invalid field 'Placa' specified for the index 'IdxPlaca' in the table 'T07_ABAS'"},
        {15002, "Error uncompressing data"},
        {15878, "The locale support for the table 'T07_ABAS' is not available or installed"},
        {0, "An unknown error occurred"},
        {11284, "An unknown error occurred"},
        {12345, "An unknown error occurred"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        try {
            engine.RaiseError(c.code, FullContext());
        } catch (const EVELQOREngineError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "VELQOR Engine Error # " + std::to_string(c.code) + " " + c.text);
            // GetErrorString gets only the code, so the names in its text come from the error
            // recorded by the raise just before. It returns the sentence without the prefix and
            // number that what() carries.
            EXPECT_EQ(engine.GetErrorString(c.code), c.text);
            continue;
        }
        // Reached only when RaiseError returned normally, as the handler above leaves through
        // continue.
        ADD_FAILURE() << "nothing raised";
    }
}

TEST_F(DataEngineTest, RaiseErrorRecordsTheWholeContextAndReplacesItNextTime) {
    try {
        // The arguments run from remote name, user, database, table, field, index, message,
        // procedure and event to line, column and session. Each value is different, so two swapped
        // fields would show up below.
        engine.RaiseError(9729, "srv", "ana", "Frota", "T1", "F1", "I1", "msg", "proc", "evt", 7, 8, 9);
    } catch (const EVELQOREngineError& e) {
        EXPECT_STREQ(e.what(),
                     "VELQOR Engine Error # 9729 Duplicate key found in the index 'I1' of the table 'T1'");
        EXPECT_EQ(e.ErrorCode, 9729);
        EXPECT_EQ(e.ErrorIndexName, "I1");
        EXPECT_EQ(e.ErrorTableName, "T1");
        EXPECT_EQ(e.ErrorEventName, "evt");
        EXPECT_EQ(e.ErrorColumn, 8);
    }
    // The engine keeps its own record of the error, which can still be read after the exception
    // object is gone.
    EXPECT_EQ(engine.LastErrorNumber(), 9729);
    EXPECT_EQ(engine.LastErrorRemoteName(), "srv");
    EXPECT_EQ(engine.LastErrorUserName(), "ana");
    EXPECT_EQ(engine.LastErrorDatabaseName(), "Frota");
    EXPECT_EQ(engine.LastErrorTableName(), "T1");
    EXPECT_EQ(engine.LastErrorFieldName(), "F1");
    EXPECT_EQ(engine.LastErrorIndexName(), "I1");
    EXPECT_EQ(engine.LastErrorMessage(), "msg");
    EXPECT_EQ(engine.LastErrorProcedureName(), "proc");
    EXPECT_EQ(engine.LastErrorEventName(), "evt");
    EXPECT_EQ(engine.LastErrorLine(), 7);
    EXPECT_EQ(engine.LastErrorColumn(), 8);
    EXPECT_EQ(engine.LastErrorSessionID(), 9);

    EXPECT_THROW(engine.RaiseError(8709, "", "", "", "T2"), EVELQOREngineError);
    EXPECT_EQ(engine.LastErrorNumber(), 8709);
    EXPECT_EQ(engine.LastErrorTableName(), "T2");
    for (const std::string& name :
         {engine.LastErrorRemoteName(), engine.LastErrorUserName(), engine.LastErrorDatabaseName(),
          engine.LastErrorFieldName(), engine.LastErrorIndexName(), engine.LastErrorMessage(),
          engine.LastErrorProcedureName(), engine.LastErrorEventName()})
        EXPECT_EQ(name, "");
    EXPECT_EQ(engine.LastErrorLine(), 0);
    EXPECT_EQ(engine.LastErrorColumn(), 0);
    EXPECT_EQ(engine.LastErrorSessionID(), 0);
}

TEST_F(DataEngineTest, RaisesFromLowerLayersAreRecordedToo) {
    // This raise goes through the free function and not through the engine's RaiseError. The
    // recorder passed with it is what connects the error to the engine.
    TErrorContext c;
    c.Message = "Expected ) but found end";
    c.Line = 1;
    c.Column = 9;
    // As the expression library raises: through the recorder its engine gives.
    EXPECT_THROW(RaiseEngineError(VELQOR_SQLPARSE, c, EngineErrorRecorder(&engine)), EVELQOREngineError);
    EXPECT_EQ(engine.LastErrorNumber(), 11949);
    EXPECT_EQ(engine.LastErrorMessage(), "Expected ) but found end");
    EXPECT_EQ(engine.LastErrorColumn(), 9);
}

// OSError turns an errno into an engine code and also holds the number for the next raise. Several
// numbers share one code: EACCES, EPERM, EBUSY, EAGAIN and EEXIST all become 11013.
TEST_F(DataEngineTest, OSErrorMapsErrnoAndThePendingNumberIsRecordedOnce) {
    struct Case {
        int number;
        uint16_t code;
    } cases[] = {
        {ENOENT, 11010}, {ENOTDIR, 11010}, {EMFILE, 11012}, {ENFILE, 11012}, {EACCES, 11013},
        {EPERM, 11013},  {EBUSY, 11013},   {EAGAIN, 11013}, {EEXIST, 11013}, {EBADF, 11014},
        {ENOMEM, 11016}, {ENODEV, 11023},  {ENXIO, 11023},  {EXDEV, 11025},  {EIO, 11047},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine.OSError(c.number), c.code) << c.number;

    // A missing file: its errno goes with the raise that follows, and only that one.
    uint16_t code = engine.OSError(ENOENT);
    // The loop above ended with EIO, number 5, still pending. The newer ENOENT has replaced it, so
    // the raise records 2.
    EXPECT_THROW(engine.RaiseError(code, "", "", "", "T07_ABAS"), EVELQOREngineError);
    EXPECT_EQ(engine.LastOSErrorNumber(), 2);
    EXPECT_THROW(engine.RaiseError(9217, "", "", "", "T07_ABAS"), EVELQOREngineError);
    EXPECT_EQ(engine.LastOSErrorNumber(), 0);

    code = engine.OSError(EIO);
    try {
        engine.RaiseError(code, "", "", "", "T07_ABAS");
    } catch (const EVELQOREngineError& e) {
        // 11047 is the general code, so its text has to name the number itself, taken from the
        // pending one.
        EXPECT_STREQ(e.what(),
                     "VELQOR Engine Error # 11047 An unknown operating system error 5 occurred with "
                     "the table or backup file 'T07_ABAS'");
        EXPECT_EQ(e.OSErrorCode, EIO);
    }
}

TEST_F(DataEngineTest, ConcurrentRaisesEachCarryTheirOwnContext) {
    constexpr int kThreads = 8;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. An empty text means that no mismatch was seen.
    std::vector<std::string> messages(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // Numbers from 1000 up have no code of their own and become 11047. Each thread
                // must get its own number back from the raise, so the pending number may not be
                // shared between threads.
                uint16_t code = engine.OSError(1000 + t);
                try {
                    engine.RaiseError(code, "", "", "", "T" + std::to_string(t));
                } catch (const EVELQOREngineError& e) {
                    if (e.OSErrorCode != 1000 + t || e.ErrorTableName != "T" + std::to_string(t))
                        messages[t] = e.what();
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(messages[t], "") << t;
    // Every thread raises the same code, so this holds whichever raised last. The table name
    // recorded last would depend on timing.
    EXPECT_EQ(engine.LastErrorNumber(), 11047);
}

TEST_F(DataEngineTest, RandomStaysInItsRange) {
    engine.Initialize("velqor.lck");
    // The upper bound is exclusive: 7 gives 0 to 6 and 1 leaves only 0. A bound of 0 also gives 0.
    for (int i = 0; i < 1000; ++i)
        EXPECT_LT(engine.Random(7), 7u);
    EXPECT_EQ(engine.Random(1), 0u);
    EXPECT_EQ(engine.Random(0), 0u);
}

// A stand-in session that notes when it is closed, and can leave the engine's
// list while it closes, as a real session does.
class TFakeSession : public IDataSessionLink {
  public:
    // All sessions write into the one list they are given, so it shows the order in which they
    // were closed.
    TFakeSession(std::string name, std::vector<std::string>& closed, TDataEngine* leaveFrom = nullptr)
        : FName(std::move(name)), FClosed(closed), FLeaveFrom(leaveFrom) {}
    void Close() override {
        FClosed.push_back(FName);
        // This shortens the engine's list while the engine is still closing sessions, so the
        // engine cannot rely on its place in the list after Close returns.
        if (FLeaveFrom != nullptr) FLeaveFrom->RemoveDataSession(this);
    }

  private:
    std::string FName;
    std::vector<std::string>& FClosed;
    TDataEngine* FLeaveFrom;
};

TEST_F(DataEngineTest, ClosingAllSessionsClosesEachListedOneLastFirst) {
    std::vector<std::string> closed;
    // Only "second" takes itself off the list. The count of 0 after closing therefore shows that
    // the engine also drops a session that does not leave by itself.
    TFakeSession first("first", closed), second("second", closed, &engine), third("third", closed);
    engine.AddDataSession(&first);
    engine.AddDataSession(&second);
    engine.AddDataSession(&second); // listed once
    engine.AddDataSession(&third);
    engine.RemoveDataSession(&third);
    EXPECT_EQ(engine.DataSessionCount(), 2u);

    engine.CloseAllDataSessions();
    EXPECT_EQ(closed, (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(engine.DataSessionCount(), 0u);

    // A reset closes the sessions that joined since.
    engine.Initialize("velqor.lck");
    engine.AddDataSession(&third);
    // The sessions are locals of this test while the engine belongs to the fixture and outlives
    // them. The list has to be empty by the end, or it would point to destroyed objects.
    engine.Reset();
    EXPECT_EQ(closed.back(), "third");
    EXPECT_EQ(engine.DataSessionCount(), 0u);
}

// A stand-in server implementation that counts its objects.
int gLiveServers = 0;
// A copy of the settings the factory was last given, to show that Initialize passes them on.
TDataServerSettings gLastSettings;

class CountingServer : public TDataServer {
  public:
    CountingServer() { ++gLiveServers; }
    ~CountingServer() override { --gLiveServers; }
};

// Ownership of the new server goes to the engine through the returned pointer, so the live count
// falls only when the engine lets go of it.
std::unique_ptr<TDataServer> MakeCountingServer(TDataEngine&, const TDataServerSettings& settings) {
    gLastSettings = settings;
    return std::make_unique<CountingServer>();
}

TEST_F(DataEngineTest, ServerObjectExistsOnlyInAnInitializedServerEngine) {
    engine.SetDataServerFactory(&MakeCountingServer);
    engine.Initialize("velqor.lck");
    EXPECT_EQ(gLiveServers, 0); // not a server engine
    engine.Reset();

    engine.SetIsServer(true);
    TDataServerSettings settings;
    settings.ServerName = "DODURI";
    settings.ServerMainPort = 12005;
    engine.Initialize("velqor.lck", settings);
    EXPECT_EQ(gLiveServers, 1);
    EXPECT_EQ(gLastSettings.ServerName, "DODURI");
    EXPECT_EQ(gLastSettings.ServerMainPort, 12005);
    engine.Initialize("velqor.lck", settings); // the server object is kept
    EXPECT_EQ(gLiveServers, 1);
    engine.Reset();
    EXPECT_EQ(gLiveServers, 0);

    // The server flag survives the Reset, so the next Initialize wants a server again and finds no
    // factory. It has to raise with the server's name as remote name and leave the engine
    // uninitialised.
    engine.SetDataServerFactory(nullptr);
    try {
        engine.Initialize("velqor.lck", settings);
        ADD_FAILURE() << "a server engine started without a server";
    } catch (const EVELQOREngineError& e) {
        EXPECT_EQ(e.ErrorCode, VELQOR_REMOTEINVREQUEST);
        EXPECT_EQ(e.ErrorRemoteName, "DODURI");
    }
    EXPECT_FALSE(engine.Initialized());
}

TEST(EngineInstance, OwnsTheOneEngineOfTheProcess) {
    // Without an engine the two accessors differ: this one returns null, while GetDataEngine
    // throws. Callers that may run before start-up or after shutdown need the first.
    EXPECT_EQ(GlobalEngineInstance(), nullptr);
    EXPECT_THROW(GetDataEngine(), std::logic_error);
    {
        TEngineInstance instance;
        EXPECT_EQ(GlobalEngineInstance(), &instance);
        EXPECT_EQ(&GetDataEngine(), &instance.Handle());

        // A second instance is refused and leaves the first one working.
        EXPECT_THROW(TEngineInstance(), std::logic_error);
        // A constructor that throws never gets its destructor run, so the refused instance cannot
        // clear the pointer to the first one.
        EXPECT_EQ(GlobalEngineInstance(), &instance);
        TErrorContext context;
        context.TableName = "T01";
        EXPECT_THROW(GetDataEngine().RaiseError(VELQOR_TABLEEXISTS, context), EVELQOREngineError);
        EXPECT_EQ(GetDataEngine().LastErrorTableName(), "T01");
    }
    EXPECT_EQ(GlobalEngineInstance(), nullptr);
    EXPECT_THROW(GetDataEngine(), std::logic_error);
    // With the engine gone a raise still throws; nothing records it.
    EXPECT_THROW(RaiseEngineError(VELQOR_TABLEEXISTS), EVELQOREngineError);
}

} // namespace
} // namespace velqor
