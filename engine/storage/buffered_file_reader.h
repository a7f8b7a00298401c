#pragma once
// The reader a table's blocks are read for: a cursor, which the cursor layer
// builds on this class. Storage never looks inside it: the block cache hands
// it to the table object that owns the file (to check for changes since the
// reader's read lock, to size read-ahead for it, to log a repair to it), and
// the engine's callbacks hand it to the host, which knows its own cursors.
// nullptr stands for no reader (a header read, a repair with no cursor).

namespace velqor {

class TBufferedFileReader {
  public:
    virtual ~TBufferedFileReader() = default;

  protected:
    TBufferedFileReader() = default;
    TBufferedFileReader(const TBufferedFileReader&) = default;
    TBufferedFileReader& operator=(const TBufferedFileReader&) = default;
};

} // namespace velqor
