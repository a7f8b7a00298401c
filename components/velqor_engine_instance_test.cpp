// The engine instance and the engine component: settings with their
// defaults and setter rules, starting and stopping the engine, the session
// list and numbers, the start object, locales and administration.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "components/component_messages.h"
#include "components/test_components.h"
#include "engine/storage/data_engine.h"

namespace velqor {
namespace {

using testing::DatabaseErrorOf;
using testing::EngineErrorOf;

using EngineInstanceTest = testing::ComponentsTest;

// One row drives a setter and then reads the result twice, from the component and from the engine
// behind it. Every reading is an int64_t, so a flag or a string comparison comes out as 0 or 1 and
// a single expected value serves both sides.
struct SettingCase {
    const char* name;
    std::function<void(TVELQOREngine&)> set;
    std::function<int64_t(const TVELQOREngine&)> get;
    std::function<int64_t(const TDataEngine&)> inEngine;
    int64_t expected;
};

// Each setter with a value its rule adjusts or refuses, and the value it
// leaves in the component and in the engine.
std::vector<SettingCase> SettingCases() {
    // The expected values assume that a row starts from the defaults. A refused value therefore
    // expects the default back: 150 leaves the threshold at 1, and a read-lock count of 0 leaves
    // 100.
    return {
        {"data buffer size below its minimum", [](TVELQOREngine& e) { e.SetMaxTableDataBufferSize(100); },
         [](const TVELQOREngine& e) { return e.MaxTableDataBufferSize(); },
         [](const TDataEngine& d) { return d.MaxDataBufferSize(); }, 8192},
        {"data buffer size", [](TVELQOREngine& e) { e.SetMaxTableDataBufferSize(9000); },
         [](const TVELQOREngine& e) { return e.MaxTableDataBufferSize(); },
         [](const TDataEngine& d) { return d.MaxDataBufferSize(); }, 9000},
        {"data buffer count", [](TVELQOREngine& e) { e.SetMaxTableDataBufferCount(3); },
         [](const TVELQOREngine& e) { return e.MaxTableDataBufferCount(); },
         [](const TDataEngine& d) { return d.MaxDataBufferCount(); }, 16},
        {"index buffer size", [](TVELQOREngine& e) { e.SetMaxTableIndexBufferSize(100); },
         [](const TVELQOREngine& e) { return e.MaxTableIndexBufferSize(); },
         [](const TDataEngine& d) { return d.MaxIndexBufferSize(); }, 32768},
        {"index buffer count", [](TVELQOREngine& e) { e.SetMaxTableIndexBufferCount(4); },
         [](const TVELQOREngine& e) { return e.MaxTableIndexBufferCount(); },
         [](const TDataEngine& d) { return d.MaxIndexBufferCount(); }, 8},
        {"BLOB buffer size", [](TVELQOREngine& e) { e.SetMaxTableBlobBufferSize(1); },
         [](const TVELQOREngine& e) { return e.MaxTableBlobBufferSize(); },
         [](const TDataEngine& d) { return d.MaxBlobBufferSize(); }, 8192},
        {"BLOB buffer count", [](TVELQOREngine& e) { e.SetMaxTableBlobBufferCount(2); },
         [](const TVELQOREngine& e) { return e.MaxTableBlobBufferCount(); },
         [](const TDataEngine& d) { return d.MaxBlobBufferCount(); }, 32},
        {"threshold 150 kept", [](TVELQOREngine& e) { e.SetTableFilterIndexThreshhold(150); },
         [](const TVELQOREngine& e) { return e.TableFilterIndexThreshhold(); },
         [](const TDataEngine& d) { return d.FilterIndexThreshhold(); }, 1},
        {"threshold 100", [](TVELQOREngine& e) { e.SetTableFilterIndexThreshhold(100); },
         [](const TVELQOREngine& e) { return e.TableFilterIndexThreshhold(); },
         [](const TDataEngine& d) { return d.FilterIndexThreshhold(); }, 100},
        {"read-lock count 0 kept", [](TVELQOREngine& e) { e.SetTableMaxReadLockCount(0); },
         [](const TVELQOREngine& e) { return e.TableMaxReadLockCount(); },
         [](const TDataEngine& d) { return d.MaxReadLockCount(); }, 100},
        {"read-lock count", [](TVELQOREngine& e) { e.SetTableMaxReadLockCount(7); },
         [](const TVELQOREngine& e) { return e.TableMaxReadLockCount(); },
         [](const TDataEngine& d) { return d.MaxReadLockCount(); }, 7},
        {"write lock retries", [](TVELQOREngine& e) { e.SetTableWriteLockRetryCount(5); },
         [](const TVELQOREngine& e) { return e.TableWriteLockRetryCount(); },
         [](const TDataEngine& d) { return d.WriteLockRetries(); }, 5},
        {"large files", [](TVELQOREngine& e) { e.SetLargeFileSupport(true); },
         [](const TVELQOREngine& e) { return e.LargeFileSupport(); },
         [](const TDataEngine& d) { return d.LargeFileSupport(); }, 1},
        {"added dot", [](TVELQOREngine& e) { e.SetTableDataExtension("tab"); },
         [](const TVELQOREngine& e) { return e.TableDataExtension() == ".tab"; },
         [](const TDataEngine& d) { return d.DataExtension() == ".tab"; }, 1},
        {"dot kept", [](TVELQOREngine& e) { e.SetTableIndexExtension(".ndx"); },
         [](const TVELQOREngine& e) { return e.TableIndexExtension() == ".ndx"; },
         [](const TDataEngine& d) { return d.IndexExtension() == ".ndx"; }, 1},
        {"temporary equal to main",
         [](TVELQOREngine& e) {
             // The temporary extension is changed first, while the main one is still ".dat", so it
             // is the second call that makes the two equal. That puts the check in the main
             // extension's setter to the test as well.
             e.SetTableExtension(teDataTemp, ".tab");
             e.SetTableDataExtension(".tab");
         },
         [](const TVELQOREngine& e) { return e.TableExtension(teDataTemp) == e.TableDataExtension(); },
         [](const TDataEngine& d) { return d.DataTempExtension() == ".tab" && d.DataExtension() == ".tab"; },
         1},
    };
}

TEST_F(EngineInstanceTest, SettersAdjustAndHandOnTheirValues) {
    // SetDefaults before each row keeps one row's values from reaching the next. Without it the
    // refused rows would depend on their place in the table. It needs an inactive engine, so
    // nothing in this loop may start one.
    for (const SettingCase& c : SettingCases()) {
        Instance().SetDefaults();
        // An empty message means that no database error was raised. Values out of range are
        // adjusted or ignored silently: a buffer size of 100 becomes 8192, and a threshold of 150
        // is dropped without an error.
        EXPECT_EQ(DatabaseErrorOf([&] { c.set(*GlobalEngine()); }), "") << c.name;
        EXPECT_EQ(c.get(*GlobalEngine()), c.expected) << c.name;
        // The engine is read without having been started, so a setter must hand its value on at
        // once and not leave it for the next start.
        EXPECT_EQ(c.inEngine(GetDataEngine()), c.expected) << c.name;
    }
}

TEST_F(EngineInstanceTest, AnActiveEngineRefusesChangesButTakesEqualValues) {
    GlobalEngine()->SetActive(true);
    for (const SettingCase& c : SettingCases()) {
        const int64_t before = c.get(*GlobalEngine());
        // Even the values an inactive engine ignores, threshold 150 and read-lock count 0, raise
        // the error here. The check for an active engine must therefore come before the range rule
        // of those setters.
        EXPECT_EQ(DatabaseErrorOf([&] { c.set(*GlobalEngine()); }), SEngineActive) << c.name;
        EXPECT_EQ(c.get(*GlobalEngine()), before) << c.name;
    }
    // Setting the current value again is no change and passes on a running engine, because the
    // comparison comes before the activity check. 8192 and ".dat" are the defaults in force here.
    EXPECT_EQ(DatabaseErrorOf([] { GlobalEngine()->SetMaxTableIndexBufferCount(8192); }), "");
    EXPECT_EQ(DatabaseErrorOf([] { GlobalEngine()->SetTableDataExtension(".dat"); }), "");
    EXPECT_EQ(DatabaseErrorOf([] { GlobalEngine()->SetLockFileName("other.lck"); }), SEngineActive);
    // Server settings reach the engine only at its next start, yet they are locked while it runs
    // like the others.
    EXPECT_EQ(DatabaseErrorOf([] { GlobalEngine()->SetServerMainPort(1); }), SEngineActive);
    EXPECT_EQ(DatabaseErrorOf([&] { Instance().SetDefaults(); }), SEngineActive);
}

TEST_F(EngineInstanceTest, ExtensionsThatLoseAFileAreRefusedAndTheOldValueStays) {
    struct Case {
        TTableExtension which;
        const char* value;
        const char* message;
    };
    // The rows share one set of defaults, which holds because a refused value changes nothing. The
    // dot is added before the comparison, so "idx" is reported as '.idx', and case is ignored, so
    // ".DAT" collides with ".dat". Backup and upgrade extensions are compared with the main ones
    // too. A temporary extension is compared within its own role, which is why the last row names
    // TableDataTempExtension although the main data extension is also ".dat".
    const Case cases[] = {
        {teData, "", "TableDataExtension may not be empty or a dot alone"},
        {teBlob, ".", "TableBlobExtension may not be empty or a dot alone"},
        {teDataTemp, "", "TableDataTempExtension may not be empty or a dot alone"},
        {teIndex, ".dat", "TableIndexExtension '.dat' is already the extension of TableDataExtension"},
        {teIndex, ".DAT", "TableIndexExtension '.DAT' is already the extension of TableDataExtension"},
        {teBlob, "idx", "TableBlobExtension '.idx' is already the extension of TableIndexExtension"},
        {teDataBackup, ".idx",
         "TableDataBackupExtension '.idx' is already the extension of TableIndexExtension"},
        {teBlobUpgrade, ".dat",
         "TableBlobUpgradeExtension '.dat' is already the extension of TableDataExtension"},
        {teIndexBackup, ".dbk",
         "TableIndexBackupExtension '.dbk' is already the extension of TableDataBackupExtension"},
        {teIndexTemp, ".dat",
         "TableIndexTempExtension '.dat' is already the extension of TableDataTempExtension"},
    };
    TDataEngine& engine = GetDataEngine();
    for (const Case& c : cases) {
        // This must be a copy. TableExtension returns a reference to the stored string, and a
        // reference kept here would compare the setting with itself after the call.
        const std::string before = GlobalEngine()->TableExtension(c.which);
        EXPECT_EQ(DatabaseErrorOf([&] { GlobalEngine()->SetTableExtension(c.which, c.value); }), c.message);
        EXPECT_EQ(GlobalEngine()->TableExtension(c.which), before);
    }
    // The engine must not have received a refused value either. The temporary index extension
    // equals the main one by default, which the rules allow.
    EXPECT_EQ(engine.DataExtension(), ".dat");
    EXPECT_EQ(engine.IndexExtension(), ".idx");
    EXPECT_EQ(engine.BlobExtension(), ".blb");
    EXPECT_EQ(engine.DataBackupExtension(), ".dbk");
    EXPECT_EQ(engine.IndexTempExtension(), ".idx");
}

TEST_F(EngineInstanceTest, DefaultsMatchTheEngine) {
    const TVELQOREngine& e = *GlobalEngine();
    const TDataEngine& d = GetDataEngine();
    // Component and engine each keep their own copy of a setting, so comparing the two shows that
    // the defaults were handed over and not merely stored.
    EXPECT_EQ(e.EngineSignature(), d.Signature());
    EXPECT_EQ(e.LockFileName(), "velqor.lck");
    // This setting is not handed to the engine, so it can only be checked against a literal.
    EXPECT_TRUE(e.FilterRecordCounts());
    EXPECT_EQ(e.TableIndexExtension(), d.IndexExtension());
    EXPECT_EQ(e.TableExtension(teBlobUpgrade), d.BlobUpgradeExtension());
    EXPECT_EQ(e.TableReadLockRetryCount(), d.ReadLockRetries());
    EXPECT_EQ(e.ServerSettings().ServerName, "DODURI");
    EXPECT_EQ(e.ServerSettings().ServerMainPort, 12005);
    EXPECT_EQ(e.ServerSettings().ServerAdminThreadCacheSize, 1);
    EXPECT_EQ(TVELQOREngine::EngineVersion(), "4.43 Build 1");
}

TEST_F(EngineInstanceTest, StartAndStopFireTheirEvents) {
    std::vector<std::string> events;
    // The handler calls Active() in the middle of a start. As the settings section is held around
    // the whole start, the same thread must be able to enter it again. The handlers also refer to
    // the local vector, so they must not run after the test has returned; the engine is already
    // stopped by then.
    Instance().OnStartup = [&](TVELQOREngineInstance*) {
        events.push_back("startup " + std::to_string(Instance().Active()));
    };
    Instance().OnShutdown = [&](TVELQOREngineInstance*) {
        events.push_back("shutdown " + std::to_string(Instance().Active()));
    };
    GlobalEngine()->SetActive(true);
    // The second start changes nothing and must not fire OnStartup again; the list below holds a
    // single startup entry.
    GlobalEngine()->SetActive(true);
    GlobalSession()->SetActive(true);
    GlobalEngine()->SetActive(false);
    // Both handlers see an inactive engine: OnStartup runs before the engine counts as active,
    // OnShutdown after it has ceased to be.
    EXPECT_EQ(events, (std::vector<std::string>{"startup 0", "shutdown 0"}));
    EXPECT_FALSE(GlobalSession()->Active());
    // SetDefaults keeps the two events.
    Instance().SetDefaults();
    EXPECT_TRUE(static_cast<bool>(Instance().OnStartup));
}

TEST_F(EngineInstanceTest, AServerEngineFailsToStartAndStaysInactive) {
    GlobalEngine()->SetEngineType(etServer);
    // The failure comes from the engine and not from a component check, hence the test by error
    // code. The engine has to stay inactive afterwards, or the change of type below would be
    // refused.
    EXPECT_EQ(EngineErrorOf([] { GlobalEngine()->SetActive(true); }).ErrorCode, 11308);
    EXPECT_FALSE(GlobalEngine()->Active());
    GlobalEngine()->SetEngineType(etClient);
    GlobalEngine()->SetActive(true);
    EXPECT_TRUE(GlobalEngine()->Active());
}

TEST_F(EngineInstanceTest, ASecondStartObjectIsRefusedAndTheFirstStays) {
    TVELQOREngine* engine = GlobalEngine();
    TVELQORSession* session = GlobalSession();
    EXPECT_EQ(DatabaseErrorOf([] { TComponentsStart second; }),
              "The database components are already started");
    EXPECT_EQ(GlobalEngine(), engine);
    EXPECT_EQ(GlobalSession(), session);
    // The refused start must not leave a session of its own in the list of the shared instance.
    EXPECT_EQ(Instance().SessionCount(), 1);
    // Activating the session is enough to start the engine, which nothing here has started
    // directly.
    session->SetActive(true);
    EXPECT_TRUE(engine->Active());
}

TEST_F(EngineInstanceTest, EngineComponentsShareOneInstanceFreedWithTheLast) {
    TEngineInstance* instance = GlobalEngineInstance();
    {
        TVELQOREngine second;
        // The value is set through one component and read through the other, because settings live
        // in the shared instance. It therefore outlasts the component that set it.
        second.SetTableMaxReadLockCount(7);
        EXPECT_EQ(GlobalEngine()->TableMaxReadLockCount(), 7);
        EXPECT_EQ(&second.Instance(), &Instance());
    }
    EXPECT_EQ(GlobalEngineInstance(), instance);
    EXPECT_EQ(GlobalEngine()->TableMaxReadLockCount(), 7);
}

// A plain TEST, because the fixture already keeps a start object alive: a second one would be
// refused, and the instance could not disappear at the end of the inner block.
TEST(EngineComponentTest, TheLastEngineComponentFreesTheInstance) {
    {
        TComponentsStart start;
        EXPECT_NE(GlobalEngineInstance(), nullptr);
    }
    EXPECT_EQ(GlobalEngineInstance(), nullptr);
    EXPECT_EQ(GlobalEngine(), nullptr);
    EXPECT_EQ(GlobalSession(), nullptr);
    // A new start makes a new instance with the defaults.
    TComponentsStart again;
    EXPECT_EQ(GlobalEngine()->TableMaxReadLockCount(), 100);
}

TEST_F(EngineInstanceTest, SessionsAndTheirNumbers) {
    EXPECT_EQ(Instance().FindSession(""), GlobalSession());
    EXPECT_EQ(Instance().FindSession("default"), GlobalSession());
    EXPECT_EQ(Instance().FindSession("Other"), nullptr);
    EXPECT_EQ(DatabaseErrorOf([&] { Instance().GetSessionByName("Other"); }),
              "Session name 'Other' is not valid");
    EXPECT_TRUE(GlobalSession()->Default());

    // The existing default session has taken no automatic number, so counting begins at 0. After 0
    // and 1 are taken, releasing 0 makes it the lowest free number again, and releasing -1 has no
    // effect. The next two calls give 0 and then, with 1 still in use, 2.
    EXPECT_EQ(Instance().TakeSessionNumber(), 0);
    EXPECT_EQ(Instance().TakeSessionNumber(), 1);
    Instance().ReleaseSessionNumber(0);
    Instance().ReleaseSessionNumber(-1);
    EXPECT_EQ(Instance().TakeSessionNumber(), 0);
    EXPECT_EQ(Instance().TakeSessionNumber(), 2);

    // OpenSession makes a session without owner, started, freed with the
    // instance.
    TVELQORSession* opened = GlobalEngine()->OpenSession("Extra");
    EXPECT_TRUE(opened->Active());
    EXPECT_FALSE(opened->Default());
    // Names compare without regard to case, so this finds the session made above. The list below,
    // with two names in the order they were added and in their first spelling, shows that no
    // duplicate was made.
    EXPECT_EQ(GlobalEngine()->OpenSession("EXTRA"), opened);
    EXPECT_EQ(GlobalEngine()->GetSessionNames(), (std::vector<std::string>{"Default", "Extra"}));
}

TEST_F(EngineInstanceTest, LocalesAnswerWhetherTheEngineRunsOrNot) {
    EXPECT_FALSE(GlobalEngine()->Active());
    EXPECT_TRUE(GlobalEngine()->IsValidLocale(0));
    EXPECT_EQ(GlobalEngine()->ConvertIDToLocaleConstant(0), "ANSI Standard");
    EXPECT_TRUE(GlobalEngine()->IsValidLocaleConstant("ANSI Standard"));
    // An unknown name gives 0, which is also the ID of "ANSI Standard". A caller that must tell
    // the two apart has to ask IsValidLocaleConstant first.
    EXPECT_EQ(GlobalEngine()->ConvertLocaleConstantToID("No Such Locale"), 0);
    GlobalEngine()->SetActive(true);
    EXPECT_EQ(GlobalEngine()->ConvertLocaleConstantToID("ANSI Standard"), 0);
}

TEST_F(EngineInstanceTest, AdministrationNeedsAnActiveEngineAndIsSilentWithoutAServer) {
    EXPECT_EQ(DatabaseErrorOf([] { GlobalEngine()->Administration(); }), SEngineNotActive);
    GlobalEngine()->SetActive(true);
    IEngineAdministration& admin = GlobalEngine()->Administration();
    admin.AddServerUser("ana", "x", "", false, 1);
    // The list starts with an entry to show that the call empties it even when there is no server
    // to supply names.
    std::vector<std::string> names = {"stale"};
    admin.GetServerUserNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(admin.GetServerUpTime(), 0);
    EXPECT_FALSE(admin.DisconnectServerSession(1));
}

TEST_F(EngineInstanceTest, WordListsAndTextIndexDefaults) {
    TLocaleStringList stopWords;
    std::string spaceChars;
    std::string includeChars;
    GlobalEngine()->GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
    EXPECT_EQ(stopWords.Count(), 22);
    EXPECT_NE(spaceChars.find(' '), std::string::npos);
    TVELQORStringList words;
    GlobalEngine()->BuildWordList("T", "F", "oleo, Troca de oleo", words, spaceChars, includeChars, true,
                                  false);
    // "oleo" occurs twice but is listed once, which leaves oleo, Troca and de. With Occurrences
    // set, the object of a word is its count, 2 for "oleo". "de" would stay in the list even as a
    // stop word, since the stop words are not passed to BuildWordList.
    ASSERT_EQ(words.Count(), 3);
    EXPECT_EQ(words.Objects(words.IndexOf("oleo")), 2);
}

TEST(EngineTextFormsTest, SqlLiteralsAreLocaleFree) {
    EXPECT_EQ(TVELQOREngine::QuotedSQLStr("it's"), "'it''s'");
    // Dates are day numbers counted from 30 December 1899, so 44927 is 1 January 2023 and 44940 is
    // thirteen days later.
    EXPECT_EQ(TVELQOREngine::DateToAnsiStr(44940), "2023-01-14");
    EXPECT_EQ(TVELQOREngine::BooleanToAnsiStr(true), "True");
    EXPECT_FALSE(TVELQOREngine::AnsiStrToBoolean("false"));
    try {
        TVELQOREngine::AnsiStrToBoolean("maybe");
        // FAIL records a failure and returns from the test without throwing, so the handler below
        // cannot mistake it for the expected error.
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "'maybe' is not a valid boolean");
    }
    // Currency is an integer count of ten-thousandths. 1.23456 is 12345.6 of them and rounds to
    // 12346; in the other direction, 12345 is written as 1.2345.
    EXPECT_EQ(TVELQOREngine::AnsiStrToCurr("1.23456"), 12346);
    EXPECT_EQ(TVELQOREngine::CurrToAnsiStr(12345), "1.2345");
    EXPECT_EQ(TVELQOREngine::FloatToAnsiStr(2.5), "2.5");
}

} // namespace
} // namespace velqor
