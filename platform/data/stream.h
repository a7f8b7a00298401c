#pragma once
// A stream of bytes with a position: the parent of the streams the
// datasets hand out (a BLOB field's value, for one).

#include <cstdint>
#include <stdexcept>

namespace velqor {

enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

// A stream asked for what it cannot do (a position before its start).
class EStreamError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TStream {
  public:
    virtual ~TStream() = default;

    // Bytes read into Buffer (at most Count) from the position, which moves
    // past them.
    virtual int32_t Read(void* Buffer, int32_t Count) = 0;
    // Bytes written from Buffer at the position, which moves past them.
    virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
    // The new position.
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
    virtual int64_t Size() = 0;
    virtual void SetSize(int64_t NewSize) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t Value) { Seek(Value, TSeekOrigin::soBeginning); }
};

} // namespace velqor
