// The server's scheduled events: which checks start a run, on a clock the
// test sets, and what the runs log and keep.

#include "engine/server/database_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/configuration.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_hooks.h"
#include "engine/support/calendar.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using namespace std::chrono_literals;

// Adds the whole days of the date to the day fraction of the time, so one number carries both.
// Fields that hold just a time of day pass 1899-12-30 as the date. A value the calendar refuses
// fails the test but still returns, because a fatal assertion cannot be used in a function with a
// result.
TDateTime At(int32_t Year, int32_t Month, int32_t Day, int32_t Hour = 0, int32_t Minute = 0,
             int32_t Second = 0) {
    TDateTime date = 0, time = 0;
    EXPECT_TRUE(TryEncodeDate(Year, Month, Day, date));
    EXPECT_TRUE(TryEncodeTime(Hour, Minute, Second, 0, time));
    return date + time;
}

// A door that threads wait at until the test opens it.
class Gate {
  public:
    // Counts the arrival and announces it before waiting, so WaitForArrivals can see a thread that
    // is already held here. The wait gives up the lock, which lets others arrive and lets Open in.
    // Once the gate is open the predicate holds at once and nobody waits.
    void Pass() {
        std::unique_lock lock(FSection);
        ++FArrived;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FOpen; });
    }
    // Nothing closes the gate again: a run that comes later passes straight through, even while
    // the host's held flag is still set. Wakes all waiters, since passing threads and
    // WaitForArrivals share one condition variable.
    void Open() {
        std::lock_guard lock(FSection);
        FOpen = true;
        FChanged.notify_all();
    }
    // False after five seconds, so a run that does not start fails its test instead of hanging it.
    // The count is of all arrivals so far, and a thread that has passed still counts.
    bool WaitForArrivals(int Count) {
        std::unique_lock lock(FSection);
        return FChanged.wait_for(lock, 5s, [&] { return FArrived >= Count; });
    }
    int Arrived() {
        std::lock_guard lock(FSection);
        return FArrived;
    }

  private:
    std::mutex FSection;
    std::condition_variable FChanged;
    int FArrived = 0;
    bool FOpen = false;
};

// What the tests compare of a log record: its category and text. The defaulted equality is what
// lets whole vectors of lines be compared in one expectation.
struct LogLine {
    TLogCategory Category;
    std::string Text;
    bool operator==(const LogLine&) const = default;
};

// Found by Google Test through the namespace of LogLine when a comparison fails; the category is
// shown as its number.
void PrintTo(const LogLine& Line, std::ostream* Out) {
    *Out << int(Line.Category) << " \"" << Line.Text << '"';
}

// The host: its log and its scheduled-event callback, which answers with
// Completes and, when Held, waits at the gate first.
struct Host {
    // Guards lines and calls, which the run's thread fills while the test's thread takes them. The
    // flags below are atomic instead, as the test changes them without this lock.
    std::mutex section;
    std::vector<LogLine> lines;
    std::vector<std::string> calls;
    std::atomic<bool> completes{true};
    std::atomic<bool> held{false};
    // Makes the callback throw, which CallHost turns into the text of the run's error line.
    std::atomic<bool> fails{false};
    // Counts normal returns; a callback that throws does not raise it.
    std::atomic<int> returned{0};
    Gate gate;

    // Unpacks the record by position: byte 8 is the category, 9 the kind of event, 10 the length
    // of the text and the text itself starts at 11. For "Scheduled event Copia started" byte 10 is
    // 29. A record of another kind fails the test that caused it.
    static bool Log(void* ClientData, const TDataLogRecord& Record) {
        auto& self = *static_cast<Host*>(ClientData);
        EXPECT_EQ(Record[9], leScheduledEvent);
        std::lock_guard lock(self.section);
        self.lines.push_back({static_cast<TLogCategory>(Record[8]),
                              std::string(reinterpret_cast<const char*>(Record.data() + 11), Record[10])});
        return true;
    }
    // Notes the call first, then waits, then fails or answers. A test can therefore see that the
    // callback was entered while it is still held, and can change what it will answer before
    // opening the gate.
    static bool Run(void* ClientData, const std::string& EventName, bool& Completed) {
        auto& self = *static_cast<Host*>(ClientData);
        {
            // The lock ends with this block, before the gate. Held across the wait, it would block
            // Log and TakeLines, and the test of a callback that does not return needs both while
            // the callback is stuck.
            std::lock_guard lock(self.section);
            self.calls.push_back(EventName);
        }
        if (self.held) self.gate.Pass();
        if (self.fails) throw std::runtime_error("disco cheio");
        Completed = self.completes;
        ++self.returned; // last: the host is not touched after it
        return true;
    }
    // Takes the lines and leaves the list empty, so each expectation sees just what was logged
    // since the one before.
    std::vector<LogLine> TakeLines() {
        std::lock_guard lock(section);
        return std::exchange(lines, {});
    }
    std::vector<std::string> TakeCalls() {
        std::lock_guard lock(section);
        return std::exchange(calls, {});
    }
};

// The two lines of a run whose callback did not throw. A run without any callback also ends in the
// warning, because Completed then stays false. The error line of a failing run is spelled out in
// its own test.
std::vector<LogLine> RunLines(const std::string& Name, bool Completed) {
    const std::string prefix = "Scheduled event " + Name;
    if (Completed) return {{lcInformation, prefix + " started"}, {lcInformation, prefix + " completed"}};
    return {{lcInformation, prefix + " started"}, {lcWarning, prefix + " did not complete"}};
}

// Every day of 2026, at every time of day, each weekday and month set.
TServerEventFields Schedule(uint8_t RunType, uint16_t Interval) {
    TServerEventFields fields;
    fields.Description = "Limpeza";
    fields.RunType = RunType;
    fields.Interval = Interval;
    fields.StartDate = At(2026, 1, 1);
    fields.EndDate = At(2026, 12, 31);
    // Only the time part matters here, so both times carry the same date, 1899-12-30.
    fields.StartTime = At(1899, 12, 30, 0, 0, 0);
    fields.EndTime = At(1899, 12, 30, 23, 59, 59);
    fields.Days.fill(true);
    fields.Months.fill(true);
    return fields;
}

// Takes and returns the fields by value, as the helpers below do, so that they nest:
// Dates(Window(Schedule(...), ...), ...) narrows the hours and then the days without touching a
// shared object.
TServerEventFields Window(TServerEventFields Fields, TDateTime From, TDateTime To) {
    Fields.StartTime = From;
    Fields.EndTime = To;
    return Fields;
}

TServerEventFields Dates(TServerEventFields Fields, TDateTime From, TDateTime To) {
    Fields.StartDate = From;
    Fields.EndDate = To;
    return Fields;
}

// Weekdays count from 1 for Sunday, while the array counts from 0: {2, 5} sets entries 1 and 4,
// Monday and Thursday. All days are cleared first, since Schedule sets every one.
TServerEventFields OnDays(TServerEventFields Fields, std::initializer_list<int> Weekdays) {
    Fields.Days.fill(false);
    for (int day : Weekdays)
        Fields.Days[static_cast<size_t>(day - 1)] = true;
    return Fields;
}

// With DayOfWeek 0 the first argument is a plain day of the month, as in Monthly(31). Together
// with a weekday it picks a week instead: the cases below use (33, 2) for the second Monday and
// (36, 6) for the last Friday.
TServerEventFields Monthly(uint8_t DayOfMonth, uint8_t DayOfWeek = 0) {
    TServerEventFields fields = Schedule(ertMonthly, 0);
    fields.DayOfMonth = DayOfMonth;
    fields.DayOfWeek = DayOfWeek;
    return fields;
}

// Month counts from 1: 7 clears entry 6, so the 31st of July is passed over and the event next
// runs on the 31st of August.
TServerEventFields WithoutMonth(TServerEventFields Fields, int Month) {
    Fields.Months[static_cast<size_t>(Month - 1)] = false;
    return Fields;
}

// A server on a temporary folder with a clock that stands still until the test moves it. The tests
// call CheckScheduledEvents themselves, so which check starts a run depends on the clock value and
// not on real time.
class ScheduledEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here skips the test body but not TearDown, which is why TearDown asks
        // whether the engine was initialized.
        ASSERT_FALSE(folder.Path().empty());
        engine.SetIsServer(true);
        // The kind of server and the log callback are set before Initialize. The clock comes after
        // it, because it is set on the server object itself.
        InstallDataServer(engine);
        engine.SetServerLogEventCallback(&host, &Host::Log);
        TDataServerSettings settings;
        settings.ServerName = "FROTA01";
        settings.ServerConfigFileName = folder / "eventos";
        engine.Initialize("server.lck", settings);
        Server().SetLocalClock([this] { return clock.load(); });
    }
    void TearDown() override {
        // Two tests reset the engine in their own bodies, so there may be nothing left to reset.
        if (engine.Initialized()) engine.Reset();
    }

    // Valid while the engine is initialized; the tests that reset the engine do not call it
    // afterwards.
    TDatabaseServer& Server() { return static_cast<TDatabaseServer&>(*engine.DataServer()); }
    // Kept out of SetUp so that a case can run its event on a server whose host has no
    // scheduled-event callback.
    void SetCallback() { engine.SetServerScheduledEventCallback(&host, &Host::Run); }
    // One minute check at When, and the runs it started to their end.
    void CheckAt(TDateTime When) {
        // The clock goes first because the check reads it. The wait at the end makes the log lines
        // and the last run final before the test looks at them.
        clock = When;
        Server().CheckScheduledEvents();
        Server().WaitForEventRuns();
    }
    // Also expects that no run is marked. The variables start at -1 and true, values that a
    // correct answer replaces, so an answer that fills nothing is noticed. An event that has not
    // completed a run gives 0.
    double LastRun(const std::string& Name) {
        TServerEventFields fields;
        double lastRun = -1;
        bool inProgress = true;
        EXPECT_TRUE(Server().Config().GetEvent(Name, fields, lastRun, inProgress));
        EXPECT_FALSE(inProgress);
        return lastRun;
    }
    bool InProgress(const std::string& Name) {
        TServerEventFields fields;
        double lastRun = 0;
        bool inProgress = false;
        EXPECT_TRUE(Server().Config().GetEvent(Name, fields, lastRun, inProgress));
        return inProgress;
    }

    testing::TempFolder folder;
    Host host;
    // Atomic because the server may read it on another thread while the test moves it. The
    // starting value is a Monday.
    std::atomic<double> clock{At(2026, 3, 2, 10, 0, 0)};
    // Declared last and so destroyed first: its callbacks point at host and its server's clock
    // reads clock, and both must still exist when it goes.
    TDataEngine engine;
};

// One check at When. Runs is what the test expects of the schedule, while Completes is what the
// host is told to answer; the latter has no effect in a step that starts nothing.
struct Step {
    TDateTime When;
    bool Runs;
    bool Completes = true;
};

struct ScheduleCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* Name;
    TServerEventFields Event;
    bool WithCallback;
    std::vector<Step> Steps;
};

// Without this Google Test would print the case as raw bytes.
void PrintTo(const ScheduleCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Each case gets a fixture of its own, hence a new server and an event that has not run yet.
class EventSchedules : public ScheduledEvents, public ::testing::WithParamInterface<ScheduleCase> {};

// Each step is one check: it starts the event or not, the run logs its two
// lines, and a completed run becomes the last run.
TEST_P(EventSchedules, RunExactlyWhenDue) {
    const ScheduleCase& c = GetParam();
    if (c.WithCallback) SetCallback();
    const std::string name = "Limpeza da frota";
    ASSERT_TRUE(Server().Config().AddEvent(name, c.Event));
    // The last run expected so far, carried from step to step. Zero stands until the first
    // completed run.
    double lastRun = 0;
    for (const Step& step : c.Steps) {
        int32_t y, m, d, h, mi, s, ms;
        TryDecodeDate(step.When, y, m, d);
        TryDecodeTime(step.When, h, mi, s, ms);
        // Names the moment of the step in any failure below, since all steps share the same
        // expectations.
        SCOPED_TRACE(std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d) + " " +
                     std::to_string(h) + ":" + std::to_string(mi) + ":" + std::to_string(s));
        host.completes = step.Completes;
        CheckAt(step.When);
        // Without a callback the run still starts and logs, but nothing sets its completed flag.
        const bool completed = step.Runs && step.Completes && c.WithCallback;
        EXPECT_EQ(host.TakeLines(), step.Runs ? RunLines(name, completed) : std::vector<LogLine>{});
        EXPECT_EQ(host.TakeCalls(),
                  step.Runs && c.WithCallback ? std::vector<std::string>{name} : std::vector<std::string>{});
        // The last run is the time of the check that started it. In OnceUntilCompleted the 8:00
        // run does not complete and leaves 0, the one at 8:01 sets 8:01, and the check at 8:02
        // must still find 8:01.
        if (completed) lastRun = step.When;
        EXPECT_EQ(LastRun(name), lastRun);
    }
}

// Steps sit on both sides of a limit. Daily: after the run at 2:00:10, 2:00:09 the next day is a
// second short of a day and 2:00:10 is due; 3:00:01 is past the window, yet 3:00:00 is still
// inside. Weekly: after Monday the 9th, Thursday the 12th is too soon, the 20th is a Friday and
// not a set day, and Thursday the 26th runs. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Schedules, EventSchedules,
    ::testing::Values(
        // A whole day must pass from the start of the last completed run.
        ScheduleCase{"DailyFromTheSecondOfTheLastRun",
                     Window(Schedule(ertDaily, 1), At(1899, 12, 30, 2, 0, 0), At(1899, 12, 30, 3, 0, 0)),
                     true,
                     {{At(2026, 3, 2, 1, 59, 59), false},
                      {At(2026, 3, 2, 2, 0, 10), true},
                      {At(2026, 3, 2, 2, 1, 10), false},
                      {At(2026, 3, 3, 2, 0, 9), false},
                      {At(2026, 3, 3, 2, 0, 10), true},
                      {At(2026, 3, 4, 3, 0, 1), false},
                      {At(2026, 3, 5, 3, 0, 0), true}}},
        // Monday and Thursday set: a run on Monday holds Thursday back.
        ScheduleCase{"WeeklyMondayAgainstThursday",
                     OnDays(Schedule(ertWeekly, 1), {2, 5}),
                     true,
                     {{At(2026, 3, 2, 9, 0, 0), true},
                      {At(2026, 3, 5, 9, 0, 0), false},
                      {At(2026, 3, 9, 8, 59, 59), false},
                      {At(2026, 3, 9, 9, 0, 0), true},
                      {At(2026, 3, 12, 9, 0, 0), false},
                      {At(2026, 3, 20, 9, 0, 0), false},
                      {At(2026, 3, 26, 9, 0, 0), true}}},
        ScheduleCase{"MonthlyOnThe31st",
                     WithoutMonth(Monthly(31), 7),
                     true,
                     {{At(2026, 2, 28, 8, 0, 0), false},
                      {At(2026, 3, 30, 8, 0, 0), false},
                      {At(2026, 3, 31, 8, 0, 0), true},
                      {At(2026, 3, 31, 9, 0, 0), false},
                      {At(2026, 4, 30, 8, 0, 0), false},
                      {At(2026, 5, 31, 8, 0, 0), true},
                      {At(2026, 6, 30, 8, 0, 0), false},
                      {At(2026, 7, 31, 8, 0, 0), false},
                      {At(2026, 8, 31, 8, 0, 0), true}}},
        ScheduleCase{"MonthlyOnTheLastFriday",
                     Monthly(36, 6),
                     true,
                     {{At(2026, 3, 20, 8, 0, 0), false},
                      {At(2026, 3, 26, 8, 0, 0), false},
                      {At(2026, 3, 27, 8, 0, 0), true},
                      {At(2026, 4, 17, 8, 0, 0), false},
                      {At(2026, 4, 24, 8, 0, 0), true},
                      {At(2026, 4, 30, 8, 0, 0), false},
                      {At(2026, 5, 22, 8, 0, 0), false},
                      {At(2026, 5, 29, 8, 0, 0), true}}},
        ScheduleCase{"MonthlyOnTheSecondMonday",
                     Monthly(33, 2),
                     true,
                     {{At(2026, 3, 2, 8, 0, 0), false},
                      {At(2026, 3, 9, 8, 0, 0), true},
                      {At(2026, 3, 16, 8, 0, 0), false},
                      {At(2026, 4, 6, 8, 0, 0), false},
                      {At(2026, 4, 13, 8, 0, 0), true},
                      {At(2026, 4, 20, 8, 0, 0), false}}},
        // Tried every minute inside its windows until the host completes it.
        ScheduleCase{
            "OnceUntilCompleted",
            Dates(Window(Schedule(ertOnce, 0), At(1899, 12, 30, 8, 0, 0), At(1899, 12, 30, 18, 0, 0)),
                  At(2026, 3, 2), At(2026, 3, 3)),
            true,
            {{At(2026, 3, 1, 12, 0, 0), false},
             {At(2026, 3, 2, 7, 59, 59), false},
             {At(2026, 3, 2, 8, 0, 0), true, false},
             {At(2026, 3, 2, 8, 1, 0), true},
             {At(2026, 3, 2, 8, 2, 0), false},
             {At(2026, 3, 3, 12, 0, 0), false}}},
        ScheduleCase{"EveryTwoHours",
                     Schedule(ertHourly, 2),
                     true,
                     {{At(2026, 3, 2, 10, 0, 0), true},
                      {At(2026, 3, 2, 11, 59, 59), false},
                      {At(2026, 3, 2, 12, 0, 0), true}}},
        // A clock set back leaves the last run in the future: never due.
        ScheduleCase{"EveryFifteenMinutes",
                     Schedule(ertMinutes, 15),
                     true,
                     {{At(2026, 3, 2, 10, 0, 0), true},
                      {At(2026, 3, 2, 10, 14, 59), false},
                      {At(2026, 3, 2, 10, 15, 0), true},
                      {At(2026, 3, 2, 9, 0, 0), false}}},
        ScheduleCase{"IntervalZeroAtEveryCheck",
                     Schedule(ertMinutes, 0),
                     true,
                     {{At(2026, 3, 2, 10, 0, 0), true}, {At(2026, 3, 2, 10, 0, 30), true}}},
        // Nothing completes without the host's callback: due at every check.
        ScheduleCase{"WithoutCallback",
                     Schedule(ertDaily, 1),
                     false,
                     {{At(2026, 3, 2, 10, 0, 0), true, false}, {At(2026, 3, 2, 10, 1, 0), true, false}}}),
    [](const ::testing::TestParamInfo<ScheduleCase>& Info) { return std::string(Info.param.Name); });

TEST_F(ScheduledEvents, ARunThreadSlowToStartIsNotStartedAgainByTheNextCheck) {
    SetCallback();
    const std::string name = "Copia";
    // An interval of 0 makes the event due at every check, so only the mark can hold back the
    // checks that follow.
    ASSERT_TRUE(Server().Config().AddEvent(name, Schedule(ertMinutes, 0)));
    Gate starting;
    // Execute calls this before it logs or enters the host, so the gate holds a thread that exists
    // but has done nothing visible yet.
    Server().SetEventRunStarting([&](const std::string&) { starting.Pass(); });

    clock = At(2026, 3, 2, 10, 0, 0);
    Server().CheckScheduledEvents();
    // The check sets the mark on the calling thread, so it can be read here without waiting for
    // the run.
    EXPECT_TRUE(InProgress(name)) << "marked before its thread runs";
    ASSERT_TRUE(starting.WaitForArrivals(1));
    for (int minute = 1; minute <= 3; ++minute) {
        clock = At(2026, 3, 2, 10, minute, 0);
        Server().CheckScheduledEvents();
    }
    // Gives a wrongly started second thread time to reach the gate before the arrivals are
    // counted.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(starting.Arrived(), 1);
    EXPECT_TRUE(host.TakeCalls().empty());

    // Must come before the wait: a run that is not yet inside the host's callback is waited for
    // without a bound.
    starting.Open();
    Server().WaitForEventRuns();
    EXPECT_EQ(host.TakeCalls(), std::vector<std::string>{name});
    EXPECT_EQ(host.TakeLines(), RunLines(name, true));
    // The clock stands at 10:03 by now, so 10:00 can only come from the check that claimed the
    // run.
    EXPECT_EQ(LastRun(name), At(2026, 3, 2, 10, 0, 0)) << "the start the check gave the run";

    // The run's end took the mark away: the next check starts it again.
    CheckAt(At(2026, 3, 2, 10, 4, 0));
    EXPECT_EQ(host.TakeCalls(), std::vector<std::string>{name});
    EXPECT_EQ(LastRun(name), At(2026, 3, 2, 10, 4, 0));
}

TEST_F(ScheduledEvents, AFailingRunIsLoggedAndLeavesTheEventDue) {
    SetCallback();
    // The exception ends in CallHost, and the run then ends with its completion flag false: the
    // mark goes but the last run stays as it was.
    host.fails = true;
    const std::string name = "Copia";
    ASSERT_TRUE(Server().Config().AddEvent(name, Schedule(ertDaily, 1)));
    CheckAt(At(2026, 3, 2, 10, 0, 0));
    EXPECT_EQ(host.TakeLines(),
              (std::vector<LogLine>{{lcInformation, "Scheduled event Copia started"},
                                    {lcError, "Scheduled event Copia error [disco cheio]"}}));
    EXPECT_EQ(LastRun(name), 0) << "the schedule does not advance";

    host.fails = false;
    // A minute later would be far too soon for a daily event that had completed; it is due because
    // its last run is still 0.
    CheckAt(At(2026, 3, 2, 10, 1, 0));
    EXPECT_EQ(host.TakeLines(), RunLines(name, true));
    EXPECT_EQ(LastRun(name), At(2026, 3, 2, 10, 1, 0));
}

// Dates come from the file as any 8 bytes: one outside the calendar keeps
// its event from running and must not end the check of the others.
TEST_F(ScheduledEvents, AnEventWithDatesOutsideTheCalendarNeverRunsAndTheOthersDo) {
    SetCallback();
    TServerEventFields beyond = Schedule(ertDaily, 1);
    // A finite number, but far beyond any date the calendar can express.
    beyond.EndDate = 1e300;
    TServerEventFields undefined = Schedule(ertMonthly, 0);
    undefined.DayOfMonth = 2;
    // Every ordering comparison with NaN is false, so a window test written either way round needs
    // a defined result for it.
    undefined.StartTime = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(Server().Config().AddEvent("A fora do calendario", beyond));
    ASSERT_TRUE(Server().Config().AddEvent("B sem hora", undefined));
    // Added last and also last by name, so the check has to get past both bad events in either
    // order.
    ASSERT_TRUE(Server().Config().AddEvent("C normal", Schedule(ertDaily, 1)));
    CheckAt(At(2026, 3, 2, 10, 0, 0));
    EXPECT_EQ(host.TakeCalls(), std::vector<std::string>{"C normal"});
    EXPECT_EQ(host.TakeLines(), RunLines("C normal", true));
}

TEST_F(ScheduledEvents, StoppingTheServerWaitsForARunningEvent) {
    SetCallback();
    host.held = true;
    const std::string name = "Fecho do mes";
    ASSERT_TRUE(Server().Config().AddEvent(name, Schedule(ertDaily, 1)));
    const TDateTime started = At(2026, 3, 2, 23, 30, 0);
    clock = started;
    Server().CheckScheduledEvents();
    // Makes sure the run is inside the callback before the stop begins; otherwise the test could
    // pass without anything to wait for.
    ASSERT_TRUE(host.gate.WaitForArrivals(1));

    // On a thread of its own because Reset blocks until the run ends, and the run ends only once
    // this thread opens the gate.
    auto reset = std::async(std::launch::async, [&] { engine.Reset(); });
    EXPECT_EQ(reset.wait_for(300ms), std::future_status::timeout) << "the run still holds the server";
    host.gate.Open();
    reset.get();
    EXPECT_EQ(host.TakeLines(), RunLines(name, true));

    // The run's last run reached the file before the configuration went.
    TEngineHooks hooks;
    // A second configuration over the same file shows what was stored, not what the old server had
    // in memory. The settings named "eventos"; the file carries the extension .scf.
    TConfiguration stored(hooks, nullptr);
    stored.SetFileName(folder / "eventos.scf");
    stored.SetPassword(kDefaultConfigPassword);
    stored.ReadFromFile();
    TServerEventFields fields;
    double lastRun = 0;
    // Starts at true so that the expectation below proves the value was read.
    bool inProgress = true;
    ASSERT_TRUE(stored.GetEvent(name, fields, lastRun, inProgress));
    EXPECT_EQ(lastRun, started);
    EXPECT_FALSE(inProgress);
}

TEST_F(ScheduledEvents, AnEventAddedAgainWhileItsOldRunGoesWaitsForThatRunAndKeepsItsOwnMark) {
    SetCallback();
    host.held = true;
    const std::string name = "Copia";
    ASSERT_TRUE(Server().Config().AddEvent(name, Schedule(ertMinutes, 0)));
    clock = At(2026, 3, 2, 10, 0, 0);
    Server().CheckScheduledEvents();
    ASSERT_TRUE(host.gate.WaitForArrivals(1));

    ASSERT_TRUE(Server().Config().DeleteEvent(name));
    // Names are compared without regard to case, so this is the same name again, in a spelling
    // that tells the two events apart in the host's calls.
    ASSERT_TRUE(Server().Config().AddEvent("COPIA", Schedule(ertMinutes, 0)));
    clock = At(2026, 3, 2, 10, 1, 0);
    Server().CheckScheduledEvents();
    std::this_thread::sleep_for(50ms);
    // The new event has no mark of its own yet and is due, so it is the old run under the same
    // name that holds it back.
    EXPECT_EQ(host.gate.Arrived(), 1) << "not started beside the old run";

    host.gate.Open();
    Server().WaitForEventRuns();
    // The old run logs its own spelling, because it keeps a copy of the name and does not look the
    // event up again.
    EXPECT_EQ(host.TakeLines(), RunLines(name, true));
    // The run ends with the number of its own claim, which the new event does not carry, so
    // neither its last run nor its mark changes.
    EXPECT_EQ(LastRun(name), 0) << "the old run's completion is not the new event's";

    CheckAt(At(2026, 3, 2, 10, 2, 0));
    // The calls were not taken before, so both runs appear, in order and each in its own spelling.
    // The gate is still open and lets the second one through.
    EXPECT_EQ(host.TakeCalls(), (std::vector<std::string>{name, "COPIA"}));
    EXPECT_EQ(LastRun(name), At(2026, 3, 2, 10, 2, 0));
}

// A mark is the run's that set it: the end of a run of a deleted event
// leaves alone the mark of the event added again under its name.
TEST_F(ScheduledEvents, ARunEndsOnlyItsOwnMark) {
    TConfiguration& config = Server().Config();
    // Always due, so the schedule plays no part and only the mark can refuse a claim. No thread is
    // involved: the test plays both runs itself.
    const auto due = [](const TServerEventFields&, double) { return true; };
    ASSERT_TRUE(config.AddEvent("Copia", Schedule(ertDaily, 1)));
    const uint64_t old = config.ClaimEventRun("Copia", At(2026, 3, 2, 10, 0, 0), due);
    // A claim gives the number of the run it marked, and 0 when it marked none.
    ASSERT_NE(old, 0u);
    ASSERT_TRUE(config.DeleteEvent("Copia"));
    ASSERT_TRUE(config.AddEvent("Copia", Schedule(ertDaily, 1)));
    const uint64_t fresh = config.ClaimEventRun("Copia", At(2026, 3, 2, 10, 1, 0), due);
    ASSERT_NE(fresh, 0u);
    EXPECT_EQ(config.ClaimEventRun("Copia", At(2026, 3, 2, 10, 2, 0), due), 0u) << "marked";

    // The old number no longer matches: the answer is false, the newer mark stays and no last run
    // is recorded, although completion was reported.
    EXPECT_FALSE(config.EndEventRun("Copia", old, true));
    TServerEventFields fields;
    double lastRun = -1;
    bool inProgress = false;
    ASSERT_TRUE(config.GetEvent("Copia", fields, lastRun, inProgress));
    EXPECT_TRUE(inProgress);
    EXPECT_EQ(lastRun, 0);

    EXPECT_TRUE(config.EndEventRun("Copia", fresh, true));
    ASSERT_TRUE(config.GetEvent("Copia", fields, lastRun, inProgress));
    EXPECT_FALSE(inProgress);
    // EndEventRun is given no time; the last run is the 10:01 of the claim that the number belongs
    // to.
    EXPECT_EQ(lastRun, At(2026, 3, 2, 10, 1, 0));
}

TEST_F(ScheduledEvents, StoppingTheServerGivesUpOnACallbackThatDoesNotReturnAndLogsIt) {
    SetCallback();
    host.held = true;
    const std::string name = "Preso";
    ASSERT_TRUE(Server().Config().AddEvent(name, Schedule(ertDaily, 1)));
    // Shortens the bound after which a run still inside the host's callback is left behind, so the
    // stop can be tested quickly.
    Server().SetEventRunStopWait(200ms);
    clock = At(2026, 3, 2, 10, 0, 0);
    Server().CheckScheduledEvents();
    ASSERT_TRUE(host.gate.WaitForArrivals(1));

    const auto before = std::chrono::steady_clock::now();
    auto reset = std::async(std::launch::async, [&] { engine.Reset(); });
    // Five seconds bound the test itself, so a stop that hangs is reported here and the gate can
    // still be opened below.
    const bool stopped = reset.wait_for(5s) == std::future_status::ready;
    EXPECT_TRUE(stopped) << "the stop waited for a callback that does not return";
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    // The server logs the second line while the callback is still stuck at the gate. There is no
    // completion line, and there will be none.
    EXPECT_EQ(host.TakeLines(), (std::vector<LogLine>{{lcInformation, "Scheduled event Preso started"},
                                                      {lcError, "Scheduled event Preso did not end"}}));

    // The callback returns after the server is gone; its thread leaves the
    // rest of the run undone.
    host.gate.Open();
    // A stop that is still waiting can end only now that the gate is open; asked for earlier, its
    // result would block the test for good.
    if (!stopped) reset.get();
    // Up to a second, 500 times 2 ms. The abandoned thread still uses the host, which belongs to
    // the fixture, so the test must not end before the callback has finished with it.
    for (int tries = 0; tries < 500 && host.returned == 0; ++tries)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(host.returned, 1);
    // Time for the thread to go on after the callback. LeaveCallback tells it that it was left
    // behind, and Execute returns before its next log line.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(host.TakeLines().empty());
}

} // namespace
} // namespace velqor
