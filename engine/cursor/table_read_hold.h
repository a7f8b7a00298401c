#pragma once
// Holds the read lock of the tables of some cursors across many cursor
// calls, such as one execution of a SQL statement: each table's lock, once
// a call takes it, stays until the hold ends, also when the calls fail. The
// calls in between see one state of each table, whole, and take the lock
// and check for other processes' changes once instead of once per call.

#include <vector>

namespace velqor {

class TDataCursor;

class TTableReadHold {
  public:
    TTableReadHold() = default;
    ~TTableReadHold();
    TTableReadHold(const TTableReadHold&) = delete;
    TTableReadHold& operator=(const TTableReadHold&) = delete;

    void Add(TDataCursor& Cursor);

  private:
    std::vector<TDataCursor*> FCursors;
};

} // namespace velqor
