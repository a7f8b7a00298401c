// Fuzz target: the readers of the statement requests' items (790 to 830),
// as the server's handlers call them, and the binding of what an execution
// read; and the readers of their replies, as the client reads them. The
// first input byte chooses the request or reply, the second the peer's
// version (and for an execution's reply the statement's type, whether a
// plan was asked for and whether first records were); the rest is the body.

#include <array>
#include <vector>

#include "engine/server/fuzz/fuzz_target.h"
#include "engine/server/wire_statement_requests.h"
#include "engine/sql/engine_statement_type.h"
#include "engine/support/field_types.h"

namespace velqor::fuzz {

namespace {

// The replies' readers under the request code plus this.
constexpr uint16_t kReply = 0x8000;

constexpr std::array<uint16_t, 8> kCodes = {REQUEST_CREATESTMT,           REQUEST_PREPARESTMT,
                                            REQUEST_EXECUTESTMT,          REQUEST_FREESTMT,
                                            REQUEST_SAVERESULT,           REQUEST_CREATESTMT | kReply,
                                            REQUEST_PREPARESTMT | kReply, REQUEST_EXECUTESTMT | kReply};

// The types an execution's reply reads differently, and one more.
constexpr std::array<uint8_t, 3> kExecutedTypes = {estSelect, estStartTransaction, estInsert};

// The bookmark and record sizes of the result an execution's reply
// refreshes.
constexpr size_t kBookmarkSize = 8;
constexpr size_t kRecordSize = 6;

int64_t VersionFrom(uint8_t Bits) {
    return (Bits & 1) != 0 ? 40800 : kWireEngineVersion;
}

void Read(uint16_t Code, TWireItemReader& R, uint8_t Bits) {
    const int64_t Version = VersionFrom(Bits);
    switch (Code) {
    case REQUEST_CREATESTMT:
        TCreateStatementRequest::Unpack(R, Version);
        break;
    case REQUEST_PREPARESTMT:
        TPrepareStatementRequest::Unpack(R, Version);
        break;
    case REQUEST_EXECUTESTMT: {
        TExecuteStatementRequest q = TExecuteStatementRequest::Unpack(R, Version);
        // What the statement checks before it binds: refused or bindable.
        CheckStatementParameters(q.Received.Params());
        break;
    }
    case REQUEST_FREESTMT:
        TFreeStatementRequest::Unpack(R, Version);
        break;
    case REQUEST_CREATESTMT | kReply:
        TCreateStatementReply::Unpack(R, Version);
        break;
    case REQUEST_PREPARESTMT | kReply:
        TPrepareStatementReply::Unpack(R, Version);
        break;
    case REQUEST_EXECUTESTMT | kReply:
        TExecuteStatementReply::Unpack(R, Version, kExecutedTypes[(Bits >> 1) % kExecutedTypes.size()],
                                       (Bits & 8) == 0, kBookmarkSize,
                                       (Bits & 16) != 0 ? kMaxWireFirstRows : 0, kRecordSize);
        break;
    default:
        TSaveResultRequest::Unpack(R, Version);
        break;
    }
}

} // namespace

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    const auto seed = [&](uint16_t Code, auto&& Pack, uint8_t Bits = 0) {
        uint8_t index = 0;
        while (kCodes[index] != Code)
            ++index;
        std::vector<uint8_t> input = {index, Bits};
        TWireItemWriter w(input);
        Pack(w);
        seeds.push_back(std::move(input));
    };
    seed(REQUEST_CREATESTMT,
         [](TWireItemWriter& w) { TCreateStatementRequest{1}.Pack(w, kWireEngineVersion); });
    seed(REQUEST_PREPARESTMT, [](TWireItemWriter& w) {
        TPrepareStatementRequest q;
        q.Statement = 1;
        q.SQLText = "select k from v where k = ?";
        q.Pack(w, kWireEngineVersion);
    });
    seed(REQUEST_EXECUTESTMT, [](TWireItemWriter& w) {
        // An integer, a text and a BLOB.
        TFieldDefinition number, text, blob;
        number.DataType = dtInteger;
        number.DataSize = 4;
        text.DataType = dtString;
        text.DataSize = 3;
        text.Offset = 5;
        blob.DataType = dtBlob;
        blob.DataSize = 8;
        blob.Offset = 9;
        const TFieldDefinition* definitions[] = {&number, &text, &blob};
        std::vector<uint8_t> buffer = {1, 7, 0, 0, 0, 1, 'a', 'b', 0, 1, 2, 0, 0, 0, 0, 0, 0, 0};
        const std::string_view bytes[] = {"xy"};
        TExecuteStatementRequest q;
        q.Statement = 1;
        q.Params.ParamCount = 3;
        q.Params.ParamDefinitions = definitions;
        q.Params.RecordBuffer = buffer.data();
        q.Params.RecordBufferSize = buffer.size();
        q.Params.BlobValues = bytes;
        q.GenPlan = true;
        q.FirstRows = kMaxWireFirstRows;
        q.Pack(w, kWireEngineVersion);
    });
    seed(REQUEST_FREESTMT, [](TWireItemWriter& w) { TFreeStatementRequest{1}.Pack(w, kWireEngineVersion); });
    seed(REQUEST_SAVERESULT, [](TWireItemWriter& w) {
        TSaveResultRequest{1, "Frota", "Copia", true}.Pack(w, kWireEngineVersion);
    });
    seed(REQUEST_CREATESTMT | kReply,
         [](TWireItemWriter& w) { TCreateStatementReply{4}.Pack(w, kWireEngineVersion); });
    seed(REQUEST_PREPARESTMT | kReply, [](TWireItemWriter& w) {
        // A live result without every column (the table's description is
        // fuzz_table_blocks' part).
        TPrepareStatementReply q;
        q.StatementType = estSelect;
        q.IsLiveResult = true;
        q.ParametersCount = 1;
        q.Result.DatabaseName = "Frota";
        q.Result.DatabaseHandle = 2;
        q.Result.Block = {5, "Viagens", false, false, true, false};
        TFieldDefinition field;
        field.FieldNum = 1;
        field.FieldName = "Km";
        field.DataType = dtInteger;
        field.DataSize = 4;
        q.Result.Open.State.Bookmark.assign(kBookmarkSize, 0);
        q.Result.Fields.push_back({field, nullptr});
        q.Pack(w, kWireEngineVersion);
    });
    seed(REQUEST_PREPARESTMT | kReply, [](TWireItemWriter& w) {
        TPrepareStatementReply q;
        q.StatementType = estInsert;
        q.TableName = "Viagens";
        q.Pack(w, kWireEngineVersion);
    });
    seed(
        REQUEST_EXECUTESTMT | kReply,
        [](TWireItemWriter& w) {
            TExecuteStatementReply q;
            q.ExecutionTime = 0.25;
            q.RowsAffected = 3;
            q.PlanText = "Plano";
            q.State.Bookmark.assign(kBookmarkSize, 1);
            q.Pack(w, kWireEngineVersion, estSelect, true);
        },
        0);
    seed(
        REQUEST_EXECUTESTMT | kReply,
        [](TWireItemWriter& w) {
            // A point SELECT's row and the failed read after it.
            TExecuteStatementReply q;
            q.State.Bookmark.assign(kBookmarkSize, 0);
            q.WithFirstRecords = true;
            for (const uint16_t result : {uint16_t{0}, uint16_t{8706}}) {
                TReadAheadRecord& one = q.FirstRecords.emplace_back();
                one.Result = result;
                one.State.Bookmark.assign(kBookmarkSize, 2);
                one.Record.assign(kRecordSize, 3);
            }
            q.Pack(w, kWireEngineVersion, estSelect, false);
        },
        8 | 16);
    seed(
        REQUEST_EXECUTESTMT | kReply,
        [](TWireItemWriter& w) {
            TExecuteStatementReply q;
            q.Tables = {"Viagens", "Abastecimentos"};
            q.Pack(w, kWireEngineVersion, estStartTransaction, false);
        },
        2 | 8);
    return seeds;
}

} // namespace velqor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace velqor;
    if (Size < 2) return 0;
    const uint16_t code = fuzz::kCodes[Data[0] % fuzz::kCodes.size()];
    TWireItemReader reader(std::span<const uint8_t>(Data + 2, Size - 2));
    fuzz::Refused([&] { fuzz::Read(code, reader, Data[1]); });
    return 0;
}
