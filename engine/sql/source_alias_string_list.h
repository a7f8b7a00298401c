#pragma once
// A list of table aliases, sorted and searched without regard to case in
// the user's locale. Preparation compares ';'-separated sets of the tables
// a condition touches with it.

#include <cstddef>
#include <string>
#include <vector>

namespace velqor {

class TSourceAliasStringList {
  public:
    void Add(const std::string& S) { FItems.push_back(S); }
    void Clear() { FItems.clear(); }
    size_t Count() const { return FItems.size(); }
    const std::string& operator[](size_t Index) const { return FItems[Index]; }

    void Sort();
    // Binary search of the sorted list: true on a match, Index then the
    // first match; otherwise Index is where S would be inserted.
    bool Find(const std::string& S, size_t& Index) const;

  private:
    std::vector<std::string> FItems;
};

} // namespace velqor
