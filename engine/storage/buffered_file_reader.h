#pragma once
// The reader a table's blocks are read for: a cursor, which the cursor layer
// builds on this class. Storage never looks inside it: the block cache hands
// it to the table object that owns the file (to check for changes since the
// reader's read lock, to size read-ahead for it, to log a repair's findings
// to it), and
// the engine's callbacks hand it to the host, which knows its own cursors.
// nullptr stands for no reader (a header read, a repair with no cursor).

#include <cstdint>
#include <string>

namespace velqor {

class TBufferedFileReader {
  public:
    virtual ~TBufferedFileReader() = default;
    // Records to read at once on a cache miss, at most about Count, in
    // Direction (1 forward, 2 backward); the reader knows what it visits next.
    virtual int32_t RecordReadAheadCount(int32_t Count, uint8_t /*Direction*/) { return Count; }
    // A line for the reader's log; false when it keeps none.
    virtual bool DoLog(const std::string& /*LogMessage*/) { return false; }

  protected:
    TBufferedFileReader() = default;
    TBufferedFileReader(const TBufferedFileReader&) = default;
    TBufferedFileReader& operator=(const TBufferedFileReader&) = default;
};

} // namespace velqor
