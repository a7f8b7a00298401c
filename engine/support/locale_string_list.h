#pragma once
// A sorted list of single-byte strings whose order and lookups follow a
// locale. Each entry carries an integer object (a count, a position, an ID).
// Every comparison ignores case; locale 0 compares bytes of upper-cased
// copies.
//
// Entries ending in '*' can stand for every string beginning with the part
// before the '*' (FindUsingPartials).

#include <cstdint>
#include <string>
#include <vector>

namespace velqor {

enum class TDuplicates : uint8_t { dupIgnore, dupAccept };

class TLocaleStringList {
  public:
    using TObject = intptr_t;

    // An empty list, sorted, duplicates ignored, locale 0.
    TLocaleStringList() = default;
    virtual ~TLocaleStringList() = default;

    int32_t LocaleID() const { return FLocaleID; }
    // Later comparisons use the new locale; the order changes only on Sort.
    void SetLocaleID(int32_t value) { FLocaleID = value; }

    bool Sorted() const { return FSorted; }
    // Switching sorting on sorts the list.
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates value) { FDuplicates = value; }

    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& Strings(int index) const { return FItems.at(index).Text; }
    TObject Objects(int index) const { return FItems.at(index).Object; }
    void SetObject(int index, TObject value) { FItems.at(index).Object = value; }
    void SetCapacity(int capacity) { FItems.reserve(capacity > 0 ? capacity : 0); }

    // Adds S (in its place when sorted) and returns its index. When the list
    // is sorted, ignores duplicates and already holds S, nothing is added and
    // the index of the entry that holds it is returned.
    int Add(const std::string& S) { return AddObject(S, 0); }
    int AddObject(const std::string& S, TObject Object);
    // The index of S, or -1.
    int IndexOf(const std::string& S) const;
    void Delete(int index);
    void Clear() { FItems.clear(); }

    // Sorts the entries in ascending locale order.
    virtual void Sort();

    // Binary search of S over the full length. Index is the position of the
    // match, or where S would be inserted.
    virtual bool Find(const std::string& S, int& Index) const;
    // The same comparing only the first PartialLength characters of entry
    // and S; the search starts at the Index passed in.
    bool FindPartial(const std::string& S, int& Index, uint16_t PartialLength) const;
    // The same over the whole list, where an entry ending in '*' matches every
    // S that begins with the entry's text before the '*'.
    bool FindUsingPartials(const std::string& S, int& Index) const;

  protected:
    // The list's comparison: -1, 0 or 1. MaxLength 0 compares whole strings.
    int CompareStrings(const std::string& S1, const std::string& S2, int32_t MaxLength) const;

  private:
    struct TItem {
        std::string Text;
        TObject Object = 0;
    };

    template <typename Compare> bool Search(int start, int& Index, Compare compare) const;

    std::vector<TItem> FItems;
    int32_t FLocaleID = 0;
    bool FSorted = true;
    TDuplicates FDuplicates = TDuplicates::dupIgnore;
};

// The same strings, each found in the other under B's comparison, whatever
// their order.
bool SameLocaleStringLists(const TLocaleStringList& A, const TLocaleStringList& B);

} // namespace velqor
