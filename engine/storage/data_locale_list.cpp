/*
 * Builds the engine's list of locales from ICU and looks entries up by ID or by name.
 * PopulateLocales must run first: on an empty list, names and IDs are not found and the character
 * map falls back to the identity map. The lookups go through FindByID and FindByName, which scan
 * from the front, so the first match wins. The list owns its entries, and a character map it hands
 * out by reference lives inside its entry, so filling or clearing the list ends it.
 */
#include "engine/storage/data_locale_list.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <set>

#include "engine/storage/locale_text.h"
#include "engine/storage/name_comparators.h"
#include "engine/support/char_classes.h"
#include "engine/support/os_locale.h"

namespace velqor {

namespace {

constexpr uint16_t kLangGerman = 7;
constexpr uint16_t kSubLangGermany = 1;

// Changes ASCII letters only, which is enough for ICU's language and country codes.
std::string Upper(std::string text) {
    for (char& c : text)
        c = AsciiUpperChar(c);
    return text;
}

// Sets the ID before anyone can ask for the character map, which is built once for the ID it
// finds.
std::unique_ptr<TDataLocale> NewLocale(TDataEngine* owner, int32_t id, const std::string& name,
                                       const std::string& shortName) {
    auto locale = std::make_unique<TDataLocale>(owner);
    locale->SetID(id);
    locale->SetName(name);
    locale->SetShortName(shortName);
    return locale;
}

} // namespace

// The system's locales are the Windows locale IDs of ICU's locales, each
// standing for the ICU locale it names. The
// abbreviation is the language's two letters and the country's first one
// ("ENU", "PTB"); a locale without a country has none and is left out.
void TDataLocaleList::PopulateLocales(TDataEngine* Owner) {
    FItems.clear();
    std::set<int32_t> ids;
    std::set<std::string> names;
    int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
        // ICU gives locales of countries without an ID of their own the ID
        // of their language's main country: the ID names its own locale.
        auto id = static_cast<int32_t>(uloc_getLCID(uloc_getAvailable(i)));
        // The first ICU locale with an ID claims it. Later ones are dropped, and nothing is lost,
        // because the entry is described by the locale that the ID names.
        if (id <= 0 || !ids.insert(id).second || !IsValidLocaleID(id)) continue;
        std::string canonical = IcuLocaleOf(id);
        const char* icuName = canonical.c_str();

        char language[ULOC_LANG_CAPACITY] = {};
        char country[ULOC_COUNTRY_CAPACITY] = {};
        UErrorCode status = U_ZERO_ERROR;
        uloc_getLanguage(icuName, language, sizeof language, &status);
        uloc_getCountry(icuName, country, sizeof country, &status);
        // One test covers both calls, since ICU functions do nothing when the status already holds
        // an error.
        if (U_FAILURE(status) || language[0] == 0 || country[0] == 0) continue;
        // A three-letter language gives only its first two letters, so "fil" with "PH" becomes
        // "FIP".
        std::string shortName = Upper(std::string(language).substr(0, 2)) + Upper(std::string(1, country[0]));

        UChar display[256];
        status = U_ZERO_ERROR;
        int32_t length = uloc_getDisplayName(icuName, "en", display, 256, &status);
        if (U_FAILURE(status) || length <= 0) continue;
        // The length is passed on because a name that fills the buffer exactly has no terminator.
        // A longer one has already failed with an overflow error.
        std::string name = ToWindows1252(icu::UnicodeString(display, std::min(length, 256)));
        // Names must be unique because FindByName could never reach a second entry with the same
        // one.
        if (name.empty() || !names.insert(name).second) continue;

        FItems.push_back(NewLocale(Owner, id, name, shortName));
        // German (Germany) also sorts as a phone book.
        if (id == MakeLanguageID(kLangGerman, kSubLangGermany))
            FItems.push_back(NewLocale(Owner, kGermanPhoneBookLocaleID, "German (German Phone Book)", "DEP"));
    }
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const auto& a, const auto& b) { return CompareLocaleNames(*a, *b) < 0; });
    // Inserted after sorting, so it stays first whatever the other names are.
    FItems.insert(FItems.begin(), NewLocale(Owner, kAnsiStandardLocaleID, "ANSI Standard", "ANSI"));
}

// Asks the system, not the list, so it works before the list is filled and can accept an ID that
// has no entry.
bool TDataLocaleList::IsValidLocale(int32_t LocaleID) {
    return LocaleID == kAnsiStandardLocaleID || IsValidLocaleID(LocaleID);
}

TDataLocale* TDataLocaleList::FindByID(int32_t LocaleID) const {
    for (const auto& locale : FItems)
        if (locale->ID() == LocaleID) return locale.get();
    return nullptr;
}

TDataLocale* TDataLocaleList::FindByName(const std::string& Name) const {
    for (const auto& locale : FItems)
        if (CompareTextCI(locale->Name(), Name) == 0) return locale.get();
    return nullptr;
}

bool TDataLocaleList::IsValidLocaleConstant(const std::string& LocaleConstant) const {
    return FindByName(LocaleConstant) != nullptr;
}

// An unknown name gives 0, which is also the ID of ANSI Standard. Callers that must tell them
// apart ask IsValidLocaleConstant first.
int32_t TDataLocaleList::ConvertLocaleConstantToID(const std::string& LocaleConstant) const {
    TDataLocale* locale = FindByName(LocaleConstant);
    return locale != nullptr ? locale->ID() : 0;
}

std::string TDataLocaleList::ConvertIDToLocaleConstant(int32_t LocaleID) const {
    TDataLocale* locale = FindByID(LocaleID);
    return locale != nullptr ? locale->Name() : std::string();
}

const TLocaleCharMap& TDataLocaleList::GetLocaleCharMap(int32_t LocaleID) const {
    TDataLocale* locale = FindByID(LocaleID);
    // An unknown ID takes ANSI Standard's map; only a list without that entry reaches
    // IdentityCharMap.
    if (locale == nullptr) locale = FindByID(kAnsiStandardLocaleID);
    return locale != nullptr ? locale->GetCharMap() : IdentityCharMap();
}

void TDataLocaleList::GetLocaleNames(std::vector<std::pair<std::string, int32_t>>& List) const {
    List.clear();
    for (const auto& locale : FItems)
        List.emplace_back(locale->Name(), locale->ID());
}

} // namespace velqor
