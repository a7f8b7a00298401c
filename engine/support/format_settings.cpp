/*
 * Keeps the current settings as an atomic pointer into a list of immutable objects that only
 * grows. Readers just load the pointer; both ways of switching take the mutex and pass a complete
 * settings value to Publish, which points to an equal kept object or adds a new one.
 */
#include "engine/support/format_settings.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace velqor {
namespace {

struct TPublishedSettings {
    std::mutex Section; // serialises switches; readers never take it
    std::vector<std::unique_ptr<const TFormatSettings>> Kept;
    std::atomic<const TFormatSettings*> Current;

    TPublishedSettings() {
        Kept.push_back(std::make_unique<const TFormatSettings>());
        Current.store(Kept.back().get(), std::memory_order_release);
    }

    // Called with Section held.
    void Publish(const TFormatSettings& settings) {
        for (const auto& kept : Kept)
            if (*kept == settings) {
                Current.store(kept.get(), std::memory_order_release);
                return;
            }
        // Growing the vector moves only the owning pointers, so references already handed out stay
        // valid.
        Kept.push_back(std::make_unique<const TFormatSettings>(settings));
        Current.store(Kept.back().get(), std::memory_order_release);
    }
};

TPublishedSettings& Published() {
    static TPublishedSettings published;
    return published;
}

} // namespace

const TFormatSettings& FormatSettings() {
    return *Published().Current.load(std::memory_order_acquire);
}

void SetFormatSettings(const TFormatSettings& Settings) {
    TPublishedSettings& published = Published();
    std::lock_guard guard(published.Section);
    published.Publish(Settings);
}

void ChangeFormatSettings(const std::function<void(TFormatSettings&)>& Change) {
    TPublishedSettings& published = Published();
    std::lock_guard guard(published.Section);
    TFormatSettings settings = *published.Current.load(std::memory_order_relaxed);
    // Runs with the mutex held, so Change must not switch settings itself. If it throws, nothing
    // is published.
    Change(settings);
    published.Publish(settings);
}

} // namespace velqor
