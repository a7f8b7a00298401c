#pragma once
// The items of a client/server message body: each is an int32 length N
// followed by N bytes, read back in the order written, with nothing naming
// them. One writer and one reader serve the client and the server.
//
// The peer chooses every length, so every read names what its destination
// can hold: a fixed value must have exactly its width, a record or bookmark
// exactly its size, a string or raw data at most a stated limit. Anything
// else, a negative length or an item running past the logical end of the
// message included, raises 15002 "Error uncompressing data".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqor {

class IErrorRecorder;

// Appends items to the end of a message buffer (the header before them is
// the caller's). An item longer than an int32 can say raises 15001.
class TWireItemWriter {
  public:
    explicit TWireItemWriter(std::vector<uint8_t>& Buffer, IErrorRecorder* Recorder = nullptr)
        : FBuffer(Buffer), FRecorder(Recorder) {}

    void Pack(const void* Data, size_t Size);
    void Pack(std::span<const uint8_t> Data) { Pack(Data.data(), Data.size()); }
    void PackString(std::string_view Text) { Pack(Text.data(), Text.size()); }
    void PackByte(uint8_t Value) { Pack(&Value, 1); }
    void PackBool(bool Value) { PackByte(Value ? 1 : 0); }
    void PackWord(uint16_t Value);
    void PackInt32(int32_t Value);
    // Also a Currency: a count of ten-thousandths.
    void PackInt64(int64_t Value);
    // Also a TDateTime.
    void PackDouble(double Value);

  private:
    std::vector<uint8_t>& FBuffer;
    IErrorRecorder* FRecorder;
};

// Reads items from a body that ends at its logical end (never the padding).
class TWireItemReader {
  public:
    explicit TWireItemReader(std::span<const uint8_t> Body, IErrorRecorder* Recorder = nullptr)
        : FBody(Body), FRecorder(Recorder) {}

    // Exactly Size bytes into Destination: fixed values, records, bookmarks.
    void UnpackExact(void* Destination, size_t Size);
    // At most MaxLength characters.
    std::string UnpackString(size_t MaxLength);
    void UnpackString(std::string& Text, size_t MaxLength) { Text = UnpackString(MaxLength); }
    // Raw data of at most MaxBytes.
    std::vector<uint8_t> UnpackBytes(size_t MaxBytes);
    uint8_t UnpackByte();
    // Any byte other than 0 is true.
    bool UnpackBool() { return UnpackByte() != 0; }
    uint16_t UnpackWord();
    int32_t UnpackInt32();
    int64_t UnpackInt64();
    double UnpackDouble();
    // The count item of a list: an int32 from 0 to MaxCount.
    int32_t UnpackCount(int32_t MaxCount);
    // Passes over one item; returns its length.
    int32_t SkipUnpack();

    // Bytes left before the logical end.
    size_t RemainingSize() const { return FBody.size() - FPosition; }
    bool AtEnd() const { return FPosition == FBody.size(); }

  private:
    // The next item's bytes, of a length from MinLength to MaxLength; the
    // position moves past it only when it is taken.
    std::span<const uint8_t> Next(size_t MinLength, size_t MaxLength);
    [[noreturn]] void Malformed() const;

    std::span<const uint8_t> FBody;
    size_t FPosition = 0;
    IErrorRecorder* FRecorder;
};

} // namespace velqor
