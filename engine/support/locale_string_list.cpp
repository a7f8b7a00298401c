/*
 * Keeps strings in locale order in a vector. The Find methods share one binary search and differ
 * in the comparison and the start they give it; AddObject uses Find both to detect a duplicate and
 * to get the insert position. The searches do not look at the sorted flag, so they are reliable
 * only while the items really are in the current locale's order: after a locale change, Sort has
 * to run first.
 */
#include "engine/support/locale_string_list.h"

#include <algorithm>
#include <stdexcept>

#include "engine/support/os_locale.h"

namespace velqor {

int TLocaleStringList::CompareStrings(const std::string& S1, const std::string& S2, int32_t MaxLength) const {
    int c = CompareTextByLocale(FLocaleID, S1.c_str(), S2.c_str(), true, MaxLength);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void TLocaleStringList::SetSorted(bool value) {
    if (value && !FSorted) Sort();
    FSorted = value;
}

void TLocaleStringList::Sort() {
    // The sort is stable, so entries that differ only in case keep their relative order: b, a, A
    // becomes a, A, b.
    std::stable_sort(FItems.begin(), FItems.end(), [this](const TItem& a, const TItem& b) {
        return CompareStrings(a.Text, b.Text, 0) < 0;
    });
}

// One binary search for all lookups: compare(entry) is the entry's order
// against the string looked for. On a match, unless duplicates are accepted,
// the search narrows onto the first equal entry.
template <typename Compare> bool TLocaleStringList::Search(int start, int& Index, Compare compare) const {
    // start is a copy taken before Index is written, which lets FindPartial pass one variable as
    // both. A start at or past the end leaves nothing to search, and Index becomes Count().
    int lo = std::clamp(start, 0, Count());
    int hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = compare(FItems[mid].Text);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // In a, b, B, b, c with duplicates accepted, a search for b hits entry 2, then
                // moves left and ends on entry 1. Otherwise lo = mid ends the loop at once, since
                // hi is already mid - 1.
                if (FDuplicates != TDuplicates::dupAccept) lo = mid;
            }
        }
    }
    Index = lo;
    return found;
}

bool TLocaleStringList::Find(const std::string& S, int& Index) const {
    return Search(0, Index, [&](const std::string& entry) { return CompareStrings(entry, S, 0); });
}

bool TLocaleStringList::FindPartial(const std::string& S, int& Index, uint16_t PartialLength) const {
    return Search(Index, Index,
                  [&](const std::string& entry) { return CompareStrings(entry, S, PartialLength); });
}

bool TLocaleStringList::FindUsingPartials(const std::string& S, int& Index) const {
    return Search(0, Index, [&](const std::string& entry) {
        if (entry.empty() || entry.back() != '*') return CompareStrings(entry, S, 0);
        // "*" alone stands for every string; a length of 0 would compare whole strings.
        if (entry.size() == 1) return 0;
        return CompareStrings(entry, S, static_cast<int32_t>(entry.size() - 1));
    });
}

int TLocaleStringList::AddObject(const std::string& S, TObject Object) {
    int index = Count();
    // An ignored duplicate keeps its stored spelling and object, and the new Object is dropped. An
    // unsorted list skips Find, so it appends without checking for duplicates.
    if (FSorted && Find(S, index) && FDuplicates == TDuplicates::dupIgnore) return index;
    FItems.insert(FItems.begin() + index, TItem{S, Object});
    return index;
}

int TLocaleStringList::IndexOf(const std::string& S) const {
    if (FSorted) {
        int index = 0;
        return Find(S, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(FItems[i].Text, S, 0) == 0) return i;
    return -1;
}

void TLocaleStringList::Delete(int index) {
    if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds");
    FItems.erase(FItems.begin() + index);
}

bool SameLocaleStringLists(const TLocaleStringList& A, const TLocaleStringList& B) {
    if (A.Count() != B.Count()) return false;
    for (int i = 0; i < A.Count(); ++i) {
        int at = 0;
        // This is a binary search, so B must be in its own sorted order; A may be in any order.
        if (!B.Find(A.Strings(i), at)) return false;
    }
    return true;
}

} // namespace velqor
