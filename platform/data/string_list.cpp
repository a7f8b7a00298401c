/*
 * Keeps the lines and reports changes through OnChange. The methods that alter lines end in
 * Changed, which notifies at once or, inside an update bracket, only sets a flag that the
 * outermost EndUpdate turns into one call.
 */
#include "platform/data/string_list.h"

namespace velqor {

void TStringList::Add(std::string_view Line) {
    FLines.emplace_back(Line);
    Changed();
}

void TStringList::Clear() {
    if (FLines.empty()) return;
    FLines.clear();
    Changed();
}

std::string TStringList::Text() const {
    std::string text;
    for (size_t i = 0; i < FLines.size(); ++i) {
        if (i > 0) text.push_back('\n');
        text += FLines[i];
    }
    return text;
}

void TStringList::SetText(std::string_view Value) {
    FLines.clear();
    size_t start = 0;
    while (start < Value.size()) {
        size_t end = start;
        while (end < Value.size() && Value[end] != '\r' && Value[end] != '\n')
            ++end;
        FLines.emplace_back(Value.substr(start, end - start));
        if (end < Value.size() && Value[end] == '\r' && end + 1 < Value.size() && Value[end + 1] == '\n')
            ++end;
        // Steps past the break. For "a\n" this reaches the end of the text, so a final break adds
        // no empty line.
        start = end + 1;
    }
    Changed();
}

void TStringList::Assign(const TStringList& Source) {
    if (&Source == this) return;
    FLines = Source.FLines;
    Changed();
}

void TStringList::EndUpdate() {
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangedInUpdate) {
        // Cleared before the call, so a handler that opens its own bracket starts with a clean
        // flag.
        FChangedInUpdate = false;
        if (OnChange) OnChange(this);
    }
}

void TStringList::Changed() {
    if (FUpdateCount > 0) {
        FChangedInUpdate = true;
        return;
    }
    if (OnChange) OnChange(this);
}

} // namespace velqor
