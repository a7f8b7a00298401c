#include "engine/support/format_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace velqor {
namespace {

int StressIterations() {
    const char* text = std::getenv("VELQOR_STRESS_ITERATIONS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 2000;
}

// Two whole settings that differ in every field the test looks at, with
// strings long enough to live on the heap.
TFormatSettings Variant(bool second) {
    TFormatSettings s;
    s.DecimalSeparator = second ? ',' : '.';
    s.ShortDateFormat = second ? "dd/mm/yyyy" : "M/d/yyyy";
    s.LongDateFormat = second ? std::string(40, 'd') : std::string(24, 'M');
    return s;
}

// Threads switch the settings while others read them: every read sees one
// whole switch, never a mix of two, and nothing is freed under a reader.
TEST(FormatSettings, SwitchingAndReadingFromManyThreadsIsSafe) {
    const TFormatSettings saved = FormatSettings();
    SetFormatSettings(Variant(false));
    const int iterations = StressIterations();
    std::atomic<bool> mixed{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < iterations; ++i)
                SetFormatSettings(Variant((i + w) % 2 == 1));
        });
    for (int r = 0; r < 4; ++r)
        threads.emplace_back([&] {
            for (int i = 0; i < iterations * 4; ++i) {
                const TFormatSettings& s = FormatSettings();
                const TFormatSettings expected = Variant(s.DecimalSeparator == ',');
                if (s.ShortDateFormat != expected.ShortDateFormat ||
                    s.LongDateFormat != expected.LongDateFormat)
                    mixed = true;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(mixed);
    SetFormatSettings(saved);
    EXPECT_TRUE(FormatSettings() == saved);
}

// Changes made from several threads at once are none of them lost. The
// count runs modulo a small number, so that few distinct settings are kept.
TEST(FormatSettings, ConcurrentChangesAreAppliedOneAfterAnother) {
    const TFormatSettings saved = FormatSettings();
    constexpr uint16_t kModulo = 97;
    const int iterations = StressIterations();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < iterations; ++i)
                ChangeFormatSettings([](TFormatSettings& s) {
                    s.TwoDigitYearCenturyWindow =
                        static_cast<uint16_t>((s.TwoDigitYearCenturyWindow + 1) % kModulo);
                });
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(FormatSettings().TwoDigitYearCenturyWindow,
              (saved.TwoDigitYearCenturyWindow + 4 * iterations) % kModulo);
    SetFormatSettings(saved);
}

} // namespace
} // namespace velqor
