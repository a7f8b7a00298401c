#pragma once
// One locale the engine knows: its Windows locale ID, its display name and
// abbreviation, and its collation map.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace velqor {

class TDataEngine;

// The character at each position of a locale's sort order: position 0 holds
// the lowest character and position 255 the highest, which fill the unused
// tail of a string key to make a range's bounds.
using TLocaleCharMap = std::array<uint8_t, 256>;

// The map of locale 0, "ANSI Standard": every position holds its own byte.
const TLocaleCharMap& IdentityCharMap();

class TDataLocale {
  public:
    explicit TDataLocale(TDataEngine* Owner) : FDataEngine(Owner) {}
    TDataLocale(const TDataLocale&) = delete;
    TDataLocale& operator=(const TDataLocale&) = delete;

    TDataEngine* DataEngine() const { return FDataEngine; }
    int32_t ID() const { return FID; }
    // Set before the first GetCharMap: the map is built once, for this ID.
    void SetID(int32_t value) { FID = value; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& value) { FName = value; }
    const std::string& ShortName() const { return FShortName; }
    void SetShortName(const std::string& value) { FShortName = value; }

    // The collation map, built at the first call; safe from several threads.
    const TLocaleCharMap& GetCharMap();

  private:
    void BuildCharMap();

    TDataEngine* FDataEngine;
    int32_t FID = 0;
    std::string FName;
    std::string FShortName;
    TLocaleCharMap FCharMap{};
    std::once_flag FCharMapBuilt;
};

} // namespace velqor
