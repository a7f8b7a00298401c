#pragma once
// The locales the engine knows: "ANSI Standard" (ID 0) first, then the
// system's locales and the German phone-book sort, sorted by name. Filled
// when the engine is initialised and only read afterwards.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/data_locale.h"

namespace velqor {

// Windows locale IDs the engine treats itself.
constexpr int32_t kAnsiStandardLocaleID = 0;
// German (Germany) with sort ID 1.
constexpr int32_t kGermanPhoneBookLocaleID = 0x10407;

class TDataLocaleList {
  public:
    TDataLocaleList() = default;
    TDataLocaleList(const TDataLocaleList&) = delete;
    TDataLocaleList& operator=(const TDataLocaleList&) = delete;

    // Fills the list afresh (the engine's Initialize).
    void PopulateLocales(TDataEngine* Owner);
    // Frees every entry (the engine's Reset).
    void Clear() { FItems.clear(); }

    int Count() const { return static_cast<int>(FItems.size()); }
    TDataLocale& Items(int index) const { return *FItems.at(index); }

    // 0, or a locale installed on the system.
    static bool IsValidLocale(int32_t LocaleID);
    // An entry has this name, ignoring case.
    bool IsValidLocaleConstant(const std::string& LocaleConstant) const;
    // The ID of the first entry with this name (ignoring case); 0 when none.
    int32_t ConvertLocaleConstantToID(const std::string& LocaleConstant) const;
    // The name of the first entry with this ID; "" when none.
    std::string ConvertIDToLocaleConstant(int32_t LocaleID) const;
    // The collation map of the first entry with this ID, else that of ANSI
    // Standard.
    const TLocaleCharMap& GetLocaleCharMap(int32_t LocaleID) const;
    // Every entry's name with its ID, in list order.
    void GetLocaleNames(std::vector<std::pair<std::string, int32_t>>& List) const;

  private:
    TDataLocale* FindByID(int32_t LocaleID) const;
    TDataLocale* FindByName(const std::string& Name) const;

    std::vector<std::unique_ptr<TDataLocale>> FItems;
};

} // namespace velqor
