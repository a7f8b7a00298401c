#pragma once
// TBlobBuffer: one BLOB value a cursor has open, held whole in memory and
// named by a handle of the cursor's BLOB handle table. While it is open the
// record buffer's field holds the negated handle instead of the first block
// number of the stored chain.
//
// The value in memory is always the plain bytes; a field with compression
// stores its compressed form, which is made on a copy at each write, so that
// an open value never changes by being written.

#include <cstdint>
#include <vector>

#include "engine/storage/field_definition.h"
#include "engine/support/handle_objects.h"

namespace velqor {

class TDataCursor;
class TEngineHooks;

// The largest value a BLOB can hold: sizes are 32-bit everywhere they are
// stored or sent.
constexpr int64_t MaxBlobSize = INT32_MAX;

class TBlobBuffer : public THandleObject {
  public:
    // How a value was opened.
    static constexpr uint8_t omRead = 1;
    static constexpr uint8_t omReadWrite = 2;
    // A private copy that is never written back.
    static constexpr uint8_t omCopy = 3;

    explicit TBlobBuffer(TDataCursor& Owner) : FDataCursor(Owner) {}

    TDataCursor& DataCursor() const { return FDataCursor; }
    bool IsDirty() const { return FIsDirty; }
    void SetIsDirty(bool Value) { FIsDirty = Value; }
    int32_t Signature() const { return FSignature; }
    void SetSignature(int32_t Value) { FSignature = Value; }
    // The cursor's definition of the field, as opened; its compression level
    // is kept with the value.
    const TFieldDefinition& FieldDefinition() const { return *FFieldDefinition; }
    void SetFieldDefinition(const TFieldDefinition& Value) {
        FFieldDefinition = &Value;
        FCompression = Value.Compression;
    }
    int32_t BlockNumber() const { return FBlockNumber; }
    void SetBlockNumber(int32_t Value) { FBlockNumber = Value; }
    int32_t RecordNumber() const { return FRecordNumber; }
    void SetRecordNumber(int32_t Value) { FRecordNumber = Value; }
    uint8_t OpenMode() const { return FOpenMode; }
    void SetOpenMode(uint8_t Value) { FOpenMode = Value; }
    uint16_t UseCount() const { return FUseCount; }
    void IncUseCount() { ++FUseCount; }
    void DecUseCount() {
        if (FUseCount > 0) --FUseCount;
    }
    bool EngineAllocated() const { return FEngineAllocated; }
    void SetEngineAllocated(bool Value) { FEngineAllocated = Value; }
    int32_t RemoteID() const { return FRemoteID; }
    void SetRemoteID(int32_t Value) { FRemoteID = Value; }

    int32_t Size() const { return static_cast<int32_t>(FBuffer.size()); }
    // A change of size marks the value dirty; growth adds zero bytes.
    void SetSize(int32_t Value);
    uint8_t* Buffer() { return FBuffer.data(); }
    const uint8_t* Buffer() const { return FBuffer.data(); }
    // Takes the stored bytes as the value, not dirty.
    void Assign(std::vector<uint8_t>&& Value);

    // The value as opened, for the text index to compare with.
    void SaveBuffer() { FOldBuffer = FBuffer; }
    const std::vector<uint8_t>& OldBuffer() const { return FOldBuffer; }
    int32_t OldSize() const { return static_cast<int32_t>(FOldBuffer.size()); }

    bool Compressed() const { return FCompression > 0; }
    // The form the chain stores: the compressed copy when the field is
    // compressed (15001 on failure), else the value itself. The value is
    // left as it is.
    const std::vector<uint8_t>& CompressBuffer(TEngineHooks& Hooks, std::vector<uint8_t>& Scratch) const;
    // The value from its stored form; a compressed form that does not
    // inflate, or inflates past MaxBlobSize, raises 15002.
    void UncompressBuffer(TEngineHooks& Hooks, std::vector<uint8_t>&& Stored);

  private:
    TDataCursor& FDataCursor;
    bool FIsDirty = false;
    int32_t FSignature = 0;
    const TFieldDefinition* FFieldDefinition = nullptr;
    uint8_t FCompression = 0;
    int32_t FBlockNumber = 0;
    int32_t FRecordNumber = 0;
    std::vector<uint8_t> FBuffer;
    std::vector<uint8_t> FOldBuffer;
    uint8_t FOpenMode = omRead;
    uint16_t FUseCount = 0;
    bool FEngineAllocated = false;
    int32_t FRemoteID = 0;
};

} // namespace velqor
