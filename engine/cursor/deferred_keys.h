#pragma once
// While it stands, records are appended without keys; the indexes are built
// from all of them at the end, bottom-up, also when the appends fail part
// way (the records appended stay and are found through every index).

#include <cstdint>
#include <memory>

namespace velqor {

class TDataCursor;
struct TAppendedKeys;

class TDeferredKeys {
  public:
    TDeferredKeys(TDataCursor& Cursor, bool Defer);
    // Builds the keys; a failure here is swallowed: call Build to see it.
    ~TDeferredKeys();
    // The build, its failure passed on.
    void Build();
    // A record appended without key checks, new auto-increment values or a
    // record hash of the table's own making (Record's header hash stays),
    // straight into its slot where the table allows it. Record gets its
    // slot number and record ID.
    void Append(uint8_t* Record);
    TDeferredKeys(const TDeferredKeys&) = delete;
    TDeferredKeys& operator=(const TDeferredKeys&) = delete;

  private:
    TDataCursor& FCursor;
    bool FDirect = false;
    // The primary keys of direct appends, while they come in order.
    std::unique_ptr<TAppendedKeys> FKeys;
};

} // namespace velqor
