#pragma once
// The items of the statement requests of a remote session (790 to 830) and
// the parameter block that carries the values of a statement's "?"
// parameters (810) and a server procedure's (1251), each with the one Pack
// the sender uses and the one Unpack the receiver uses.
//
// A parameter block is the count (a word), each definition as its 768-byte
// image, then each value's slot (its presence byte and DataSize bytes); a
// BLOB's slot (presence, length, index) is followed by the BLOB's bytes as
// an item of their own. The reader lays the slots out again from offset 0,
// so that nothing the sender says about offsets is trusted, and checks the
// result with the routine that checks a local hand-over: a block that
// passes can be bound, one that does not raises 11950 with the fault.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/statement_parameters.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/wire_items.h"
#include "engine/storage/wire_versions.h"

namespace velqor {

// The longest SQL text a prepare carries.
constexpr size_t kMaxWireSqlText = 16 * 1024 * 1024;
// The longest database or table name a save-result carries.
constexpr size_t kMaxWireStatementName = 4096;

// Parameter values that own their definitions, record buffer and BLOB bytes.
class TWireParameters {
  public:
    TWireParameters() = default;
    TWireParameters(const TWireParameters& Other) { *this = Other; }
    TWireParameters& operator=(const TWireParameters& Other);
    TWireParameters(TWireParameters&&) = default;
    TWireParameters& operator=(TWireParameters&&) = default;

    // A copy of a caller's hand-over, laid out as the reader lays it out;
    // 11950 for one that the check refuses.
    static TWireParameters CopyOf(const TStatementParameters& Params);

    void Pack(TWireItemWriter& W) const;
    // 11308 for a count above 1024 or definitions the message cannot hold,
    // 15002 for a malformed item, 11950 for values the check refuses.
    static TWireParameters Unpack(TWireItemReader& R);

    // The values as a statement binds them; valid while this object lives
    // unchanged.
    const TStatementParameters& View() const { return FView; }
    uint32_t Count() const { return uint32_t(FDefinitions.size()); }
    const std::vector<TFieldDefinition>& Definitions() const { return FDefinitions; }
    const std::vector<uint8_t>& RecordBuffer() const { return FRecordBuffer; }
    const std::vector<std::string>& Blobs() const { return FBlobs; }

  private:
    // Offsets from 0 in order, a BLOB's slot 8 bytes; false when a slot
    // would start past what an offset can say.
    bool LayOut();
    // Points the view at the members and checks it.
    void Seal();

    std::vector<TFieldDefinition> FDefinitions;
    std::vector<uint8_t> FRecordBuffer;
    std::vector<std::string> FBlobs;
    std::vector<const TFieldDefinition*> FPointers;
    std::vector<std::string_view> FBlobViews;
    TStatementParameters FView;
};

// 790: the database's handle.
struct TCreateStatementRequest {
    int32_t Database = 0;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TCreateStatementRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 800; the offsets travel to and from peers that place errors by line and
// column (1 and 1 otherwise).
struct TPrepareStatementRequest {
    int32_t Statement = 0;
    std::string SQLText;
    bool WantLiveResult = false;
    int32_t MaxNumOfRows = -1;
    int32_t LineOffset = 1;
    int32_t ColumnOffset = 1;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TPrepareStatementRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 810; the want-plan flag only with peers that make plans.
struct TExecuteStatementRequest {
    int32_t Statement = 0;
    TWireParameters Params;
    bool GenPlan = false;
    bool SendProgress = false;
    bool SendDataLost = false;
    bool SendLog = false;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TExecuteStatementRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 820: the statement's handle.
struct TFreeStatementRequest {
    int32_t Statement = 0;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TFreeStatementRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 830
struct TSaveResultRequest {
    int32_t Statement = 0;
    std::string DatabaseName;
    std::string TableName;
    bool SendProgress = false;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TSaveResultRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

} // namespace velqor
