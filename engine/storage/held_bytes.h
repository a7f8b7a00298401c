#pragma once
// The content of a disk file kept in memory instead, with the one position
// that every handle on the file shares: reads, writes, seeks and cuts act as
// they do on an operating-system file, so that the content can go to disk
// at any moment and go on there where it was.

#include <cstdint>
#include <vector>

namespace velqor {

class THeldBytes {
  public:
    int64_t Size() const { return static_cast<int64_t>(FBytes.size()); }
    int64_t Position() const { return FPosition; }
    const std::vector<uint8_t>& Bytes() const { return FBytes; }

    // At most Count bytes from the position, which moves past them; fewer
    // only at the end.
    int32_t Read(void* Buffer, int32_t Count);
    // As Read from Position, leaving the shared position where it is.
    int32_t ReadAt(int64_t Position, void* Buffer, int32_t Count) const;
    // All Count bytes at the position, which moves past them; a gap before
    // the position reads as zeros. -1 for a negative count.
    int32_t Write(const void* Buffer, int32_t Count);
    // Cuts (or extends with zeros) the content at the position.
    void Truncate();
    // Origin 0 from the start, 1 from the position, 2 from the end; the new
    // position, or -1 (the position unmoved) when it would fall before the
    // start.
    int64_t Seek(int32_t Origin, int64_t Distance);

  private:
    std::vector<uint8_t> FBytes;
    int64_t FPosition = 0;
};

} // namespace velqor
