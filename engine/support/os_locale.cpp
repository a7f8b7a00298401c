#include "engine/support/os_locale.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace velqor {
namespace {

// Windows-1252 bytes and their UTF-16 characters, read once from ICU's
// converter. The five bytes the code page leaves undefined stand for the C1
// control characters of the same value, as Windows converts them.
class CodePage {
  public:
    CodePage() {
        for (int b = 0; b < 256; ++b)
            toUnicode_[b] = static_cast<UChar>(b);
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open("windows-1252", &status);
        if (U_FAILURE(status)) return;
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            UChar out[4];
            status = U_ZERO_ERROR;
            int32_t n = ucnv_toUChars(converter, out, 4, &in, 1, &status);
            if (U_SUCCESS(status) && n == 1 && out[0] != 0xFFFD && out[0] != 0x1A) toUnicode_[b] = out[0];
        }
        ucnv_close(converter);
    }

    UChar ToUnicode(uint8_t b) const { return toUnicode_[b]; }

    // The byte of a character, or -1 when the code page has none.
    int FromUnicode(UChar u) const {
        for (int b = 0; b < 256; ++b)
            if (toUnicode_[b] == u) return b;
        return -1;
    }

  private:
    UChar toUnicode_[256];
};

const CodePage& Windows1252() {
    static const CodePage page;
    return page;
}

} // namespace

std::string IcuLocaleOf(int32_t lcid) {
    if (lcid == 0) return "";
    char name[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLocaleForLCID(static_cast<uint32_t>(lcid), name, sizeof name, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return "";
    return name;
}

namespace {

struct CaseMaps {
    uint8_t upper[256];
    uint8_t lower[256];
};

using CaseFunction = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Each byte's upper or lower form when that form is one character of the
// code page; otherwise the byte itself.
void BuildCaseMap(uint8_t* map, CaseFunction convert, const std::string& locale) {
    const CodePage& page = Windows1252();
    for (int b = 0; b < 256; ++b) {
        map[b] = static_cast<uint8_t>(b);
        if (b == 0) continue;
        UChar in = page.ToUnicode(static_cast<uint8_t>(b));
        UChar out[4];
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = convert(out, 4, &in, 1, locale.c_str(), &status);
        if (U_FAILURE(status) || n != 1) continue;
        int mapped = page.FromUnicode(out[0]);
        if (mapped > 0) map[b] = static_cast<uint8_t>(mapped);
    }
}

// How a collator weighs accents and case.
enum class Blindness {
    Accents,        // accents ignored, case counts
    AccentsAndCase, // both ignored
    Case,           // accents count, case ignored
};

// Punctuation and blanks weigh as symbols, never ignored. Accents are a
// secondary difference and case a tertiary one, except that the case level
// brings case back to a primary-strength comparison.
UCollator* OpenCollator(int32_t lcid, Blindness blindness) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(IcuLocaleOf(lcid).c_str(), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        collator = ucol_open("", &status);
        if (U_FAILURE(status)) return nullptr;
    }
    ucol_setStrength(collator, blindness == Blindness::Case ? UCOL_SECONDARY : UCOL_PRIMARY);
    ucol_setAttribute(collator, UCOL_CASE_LEVEL, blindness == Blindness::Accents ? UCOL_ON : UCOL_OFF,
                      &status);
    ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return collator;
}

// Collators and case maps, built once per locale (and case flag) and kept
// until the process ends. Comparing through one collator from several
// threads at once is safe in ICU.
class LocaleCache {
  public:
    const CaseMaps& CaseMapsOf(int32_t lcid) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::unique_ptr<CaseMaps>& maps = caseMaps_[lcid];
        if (!maps) {
            std::string locale = IcuLocaleOf(lcid);
            maps = std::make_unique<CaseMaps>();
            BuildCaseMap(maps->upper, u_strToUpper, locale);
            BuildCaseMap(maps->lower, u_strToLower, locale);
        }
        return *maps;
    }

    const UCollator* CollatorOf(int32_t lcid, Blindness blindness) {
        int64_t key = static_cast<int64_t>(lcid) * 4 + static_cast<int64_t>(blindness);
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = collators_.find(key);
        if (found != collators_.end()) return found->second;
        UCollator* collator = OpenCollator(lcid, blindness);
        collators_.emplace(key, collator);
        return collator;
    }

  private:
    std::mutex mutex_;
    std::unordered_map<int32_t, std::unique_ptr<CaseMaps>> caseMaps_;
    std::unordered_map<int64_t, UCollator*> collators_;
};

// Never destroyed: comparisons may run while the process shuts down.
LocaleCache& Cache() {
    static LocaleCache* cache = new LocaleCache;
    return *cache;
}

// Each thread remembers the last maps and collator it used, so that a run
// of comparisons under one locale takes no lock.
const CaseMaps& CaseMapsOf(int32_t lcid) {
    thread_local int32_t lastID = 0;
    thread_local const CaseMaps* last = nullptr;
    if (last == nullptr || lastID != lcid) {
        last = &Cache().CaseMapsOf(lcid);
        lastID = lcid;
    }
    return *last;
}

const UCollator* CollatorOf(int32_t lcid, Blindness blindness) {
    thread_local int32_t lastID = 0;
    thread_local Blindness lastBlindness = Blindness::Accents;
    thread_local bool known = false;
    thread_local const UCollator* last = nullptr;
    if (!known || lastID != lcid || lastBlindness != blindness) {
        last = Cache().CollatorOf(lcid, blindness);
        lastID = lcid;
        lastBlindness = blindness;
        known = true;
    }
    return last;
}

Blindness ForCase(bool caseInsensitive) {
    return caseInsensitive ? Blindness::AccentsAndCase : Blindness::Accents;
}

// A single-byte string widened to UTF-16, on the stack when it is short.
class WideText {
  public:
    WideText(const char* text, size_t length) : length_(static_cast<int32_t>(length)) {
        UChar* out = small_;
        if (length > sizeof small_ / sizeof small_[0]) {
            large_.resize(length);
            out = large_.data();
        }
        const CodePage& page = Windows1252();
        for (size_t i = 0; i < length; ++i)
            out[i] = page.ToUnicode(static_cast<uint8_t>(text[i]));
        data_ = out;
    }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    const UChar* data() const { return data_; }
    int32_t length() const { return length_; }

  private:
    UChar small_[256];
    std::vector<UChar> large_;
    const UChar* data_;
    int32_t length_;
};

int32_t CompareBytes(const char* a, size_t la, const char* b, size_t lb) {
    int r = std::memcmp(a, b, la < lb ? la : lb);
    if (r != 0) return r < 0 ? -1 : 1;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

int32_t Collate(const UCollator* collator, const char* a, size_t la, const char* b, size_t lb) {
    if (collator == nullptr) return CompareBytes(a, la, b, lb); // no ICU data at all
    WideText wa(a, la), wb(b, lb);
    switch (ucol_strcoll(collator, wa.data(), wa.length(), wb.data(), wb.length())) {
    case UCOL_LESS:
        return -1;
    case UCOL_EQUAL:
        return 0;
    default:
        return 1;
    }
}

// Byte comparison through a map (identity or upper case) that stops at the
// first terminator or after limit bytes.
int32_t CompareMapped(const uint8_t* map, const char* s1, const char* s2, size_t limit) {
    const auto* a = reinterpret_cast<const uint8_t*>(s1);
    const auto* b = reinterpret_cast<const uint8_t*>(s2);
    for (size_t i = 0; i < limit; ++i) {
        uint8_t ca = map != nullptr ? map[a[i]] : a[i];
        uint8_t cb = map != nullptr ? map[b[i]] : b[i];
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
    return 0;
}

void MapInPlace(const uint8_t* map, char* buffer) {
    if (buffer == nullptr) return;
    for (char* p = buffer; *p != '\0'; ++p)
        *p = static_cast<char>(map[static_cast<uint8_t>(*p)]);
}

void MapInPlace(const uint8_t* map, std::string& text) {
    for (char& c : text)
        c = static_cast<char>(map[static_cast<uint8_t>(c)]);
}

} // namespace

int32_t CompareTextCI(std::string_view S1, std::string_view S2) {
    return Collate(CollatorOf(0, Blindness::Case), S1.data(), S1.size(), S2.data(), S2.size());
}

int32_t CompareCharsByLocale(int32_t LocaleID, char C1, char C2) {
    if (LocaleID == 0) {
        auto a = static_cast<uint8_t>(C1), b = static_cast<uint8_t>(C2);
        return a == b ? 0 : (a < b ? -1 : 1);
    }
    return Collate(CollatorOf(LocaleID, Blindness::Accents), &C1, 1, &C2, 1);
}

int32_t CompareTextByLocale(int32_t LocaleID, const char* S1, const char* S2, bool CaseInsensitive,
                            int32_t MaxLength) {
    if (S1 == nullptr) S1 = "";
    if (S2 == nullptr) S2 = "";
    size_t limit = MaxLength > 0 ? static_cast<size_t>(MaxLength) : SIZE_MAX;
    if (LocaleID == 0) return CompareMapped(CaseInsensitive ? CaseMapsOf(0).upper : nullptr, S1, S2, limit);
    return Collate(CollatorOf(LocaleID, ForCase(CaseInsensitive)), S1, ::strnlen(S1, limit), S2,
                   ::strnlen(S2, limit));
}

void UpperCaseByLocale(int32_t LocaleID, char* Buffer) {
    MapInPlace(CaseMapsOf(LocaleID).upper, Buffer);
}
void UpperCaseByLocale(int32_t LocaleID, std::string& Text) {
    MapInPlace(CaseMapsOf(LocaleID).upper, Text);
}
void LowerCaseByLocale(int32_t LocaleID, char* Buffer) {
    MapInPlace(CaseMapsOf(LocaleID).lower, Buffer);
}
void LowerCaseByLocale(int32_t LocaleID, std::string& Text) {
    MapInPlace(CaseMapsOf(LocaleID).lower, Text);
}

bool IsValidLocaleID(int32_t LocaleID) {
    if (LocaleID <= 0) return false;
    std::string name = IcuLocaleOf(LocaleID);
    // ICU reads an unknown sublanguage as its language alone; only an ID
    // that comes back unchanged names a real locale.
    return !name.empty() && uloc_getLCID(name.c_str()) == static_cast<uint32_t>(LocaleID);
}

std::string Windows1252FromUTF16(std::u16string_view Text) {
    const CodePage& page = Windows1252();
    std::string out;
    out.reserve(Text.size());
    for (char16_t u : Text) {
        if (u >= 0xDC00 && u <= 0xDFFF) continue; // a pair's second half: its first gave the '?'
        int b = page.FromUnicode(u);
        out.push_back(static_cast<char>(b < 0 ? '?' : b));
    }
    return out;
}

} // namespace velqor
