#pragma once
// A list of text lines, as SQL texts and plans are kept: the lines and the
// whole text, with a change notification that an update bracket gathers
// into one call.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velqor {

class TStringList;
using TStringListEvent = std::function<void(TStringList* Sender)>;

class TStringList {
  public:
    int32_t Count() const { return static_cast<int32_t>(FLines.size()); }
    const std::string& operator[](int32_t Index) const { return FLines.at(static_cast<size_t>(Index)); }
    const std::vector<std::string>& Lines() const { return FLines; }

    void Add(std::string_view Line);
    void Clear();
    // The lines joined by line feeds (no break after the last one).
    std::string Text() const;
    // Splits at CR LF, LF or CR; an empty text gives no line.
    void SetText(std::string_view Value);
    void Assign(const TStringList& Source);
    bool Equals(const TStringList& Other) const { return FLines == Other.FLines; }

    // Changes inside the bracket notify once, when the last bracket closes.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();

    TStringListEvent OnChange;

  private:
    void Changed();

    std::vector<std::string> FLines;
    int32_t FUpdateCount = 0;
    bool FChangedInUpdate = false;
};

} // namespace velqor
