#pragma once
// The body of the configuration file while it is built or read: numbers
// little-endian, texts as an int32 length and that many bytes, counts as
// int32.
//
// A reader never goes past the end of the body: a number, text or count that
// does not fit in the bytes left fails with TConfigBufferError, so a short or
// damaged body cannot make the reader allocate or loop on a length it made
// up.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace velqor {

class TConfigBufferError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TConfigWriter {
  public:
    void WriteByte(uint8_t Value) { FBytes.push_back(Value); }
    void WriteBool(bool Value) { WriteByte(Value ? 1 : 0); }
    void WriteWord(uint16_t Value);
    void WriteInt32(int32_t Value);
    void WriteDouble(double Value);
    void WriteString(const std::string& Text);
    void Write(const void* Buffer, size_t NumBytes);

    const std::vector<uint8_t>& Bytes() const { return FBytes; }
    std::vector<uint8_t>& Bytes() { return FBytes; }

  private:
    std::vector<uint8_t> FBytes;
};

class TConfigReader {
  public:
    TConfigReader(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}

    uint8_t ReadByte();
    bool ReadBool() { return ReadByte() != 0; }
    uint16_t ReadWord();
    int32_t ReadInt32();
    double ReadDouble();
    std::string ReadString();
    // A count of items each at least MinItemBytes long: it must not be
    // negative, nor promise more items than the bytes left can hold.
    int32_t ReadCount(size_t MinItemBytes);
    void Read(void* Buffer, size_t NumBytes);

    size_t Left() const { return FSize - FPos; }

  private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

} // namespace velqor
