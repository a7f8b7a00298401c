// Fuzz target: the readers of the connection's and the session's requests,
// as the server's handlers call them, and of their replies, as the client
// reads them. The first input byte chooses the struct, the second the
// peer's version; the rest is the body.

#include <functional>
#include <vector>

#include "engine/server/fuzz/fuzz_target.h"
#include "engine/server/wire_connect_requests.h"
#include "engine/server/wire_session_requests.h"
#include "engine/support/field_types.h"

namespace velqor::fuzz {

namespace {

// Looks only at the low two bits, so a byte of 6 gives 6 % 4 = 2 and 40500. Byte 0 must keep
// meaning the engine's own version: the seeds are packed in that version and carry 0 as their
// second byte.
int64_t VersionFrom(uint8_t Bits) {
    switch (Bits % 4) {
    case 0:
        return kWireEngineVersion;
    case 1:
        return 40800;
    case 2:
        return 40500;
    default:
        return 42300;
    }
}

// Gives the Unpack functions that take a version the signature the table below needs. The unpacked
// value is dropped, since a target only observes whether the read returns or throws.
template <class T> void Unpacks(TWireItemReader& R, int64_t Version) {
    T::Unpack(R, Version);
}

// Every reader, in a fixed order: the input's first byte picks one.
const std::vector<std::function<void(TWireItemReader&, int64_t)>>& Readers() {
    // A reader's position is its selector. Packers() must list the same structs in the same order,
    // because Seeds() writes a packer's index as the first input byte; a reader added to one list
    // alone sends the later seeds to the wrong reader. Moving an entry also changes what saved
    // input files exercise.
    static const std::vector<std::function<void(TWireItemReader&, int64_t)>> readers = {
        [](TWireItemReader& R, int64_t) { TConnectRequest::Unpack(R); },
        [](TWireItemReader& R, int64_t) { TConnectReply::Unpack(R); },
        [](TWireItemReader& R, int64_t) { TReconnectRequest::Unpack(R); },
        Unpacks<TSessionParamsRequest>,
        Unpacks<TSessionNameRequest>,
        Unpacks<TDatabaseHandleRequest>,
        Unpacks<TOpenDatabaseRequest>,
        Unpacks<TOpenDatabaseReply>,
        Unpacks<TNamesReply>,
        Unpacks<TFlagReply>,
        Unpacks<TTableExistsRequest>,
        Unpacks<TStartTransactionRequest>,
        Unpacks<TCommitTransactionRequest>,
        Unpacks<TBackupRequest>,
        Unpacks<TBackupInfoRequest>,
        Unpacks<TBackupInfoReply>,
        Unpacks<TRestoreRequest>,
        [](TWireItemReader& R, int64_t Version) {
            // What the server checks before it hands the inputs on.
            const TRunProcedureRequest q = TRunProcedureRequest::Unpack(R, Version);
            // The request is const, so the check runs on a modifiable copy of its parameter block,
            // which stays alive until the check returns.
            TParameterBlock inputs = q.Received;
            CheckStatementParameters(inputs.Params());
        },
        [](TWireItemReader& R, int64_t Version) {
            TProcedureReply q = TProcedureReply::Unpack(R, Version);
            // Parameters coming back from a procedure go through the same check as those sent to
            // it, once the whole reply has been unpacked.
            CheckStatementParameters(q.Received.Params());
        },
    };
    return readers;
}

// Seeds in the readers' order.
std::vector<std::function<void(TWireItemWriter&)>> Packers() {
    // A constexpr integer read by value needs no capture, so the lambdas can use it after this
    // function has returned.
    constexpr int64_t v = kWireEngineVersion;
    return {
        [](TWireItemWriter& w) {
            // The version travels as one of the request's own values. Pack therefore takes none
            // here, just as this struct's reader ignores the version it is handed.
            TConnectRequest{kWireEngineVersion, true, "FROTA01234", 7}.Pack(w);
        },
        [](TWireItemWriter& w) {
            TConnectReply{3, kWireEngineVersion, 1, "VELQORVCLCSSRC", "id-1"}.Pack(w, v);
        },
        [](TWireItemWriter& w) {
            TReconnectRequest{kWireEngineVersion, 3, false, "FROTA01234", 7, "id-1"}.Pack(w, v);
        },
        [](TWireItemWriter& w) { TSessionParamsRequest{true, false, 15, 100, 1, 10}.Pack(w, v); },
        [](TWireItemWriter& w) { TSessionNameRequest{"segredo"}.Pack(w, v); },
        [](TWireItemWriter& w) { TDatabaseHandleRequest{2}.Pack(w, v); },
        [](TWireItemWriter& w) {
            TOpenDatabaseRequest{"Frota", true}.Pack(w, v);
        },
        [](TWireItemWriter& w) {
            TOpenDatabaseReply{2, true}.Pack(w, v);
        },
        [](TWireItemWriter& w) {
            TNamesReply{{"Viagens", "Abastecimentos"}}.Pack(w, v);
        },
        [](TWireItemWriter& w) { TFlagReply{true}.Pack(w, v); },
        [](TWireItemWriter& w) {
            TTableExistsRequest{2, "Viagens"}.Pack(w, v);
        },
        [](TWireItemWriter& w) {
            TStartTransactionRequest{2, {"Viagens"}}.Pack(w, v);
        },
        [](TWireItemWriter& w) {
            TCommitTransactionRequest{2, true, true}.Pack(w, v);
        },
        [](TWireItemWriter& w) {
            TBackupRequest{2, "copia.bkp", "Semanal", 6, {"Viagens"}, true, true}.Pack(w, v);
        },
        [](TWireItemWriter& w) {
            TBackupInfoRequest{2, "copia.bkp"}.Pack(w, v);
        },
        [](TWireItemWriter& w) {
            TBackupInfoReply{true, "Semanal", 46000.5, {"Viagens"}}.Pack(w, v);
        },
        [](TWireItemWriter& w) {
            TRestoreRequest{2, "copia.bkp", {}, true, false}.Pack(w, v);
        },
        [](TWireItemWriter& w) {
            TFieldDefinition number;
            number.DataType = dtInteger;
            number.DataSize = 4;
            const TFieldDefinition* definitions[] = {&number};
            // One integer parameter: a leading byte of 1, then the value 7 in four bytes, low byte
            // first. That makes 1 + DataSize 4 = 5 bytes. The request only points at this buffer
            // and at the definitions, so both must outlive the Pack call.
            std::vector<uint8_t> buffer = {1, 7, 0, 0, 0};
            TRunProcedureRequest q;
            q.Name = "Fechamento";
            q.Params.ParamCount = 1;
            q.Params.ParamDefinitions = definitions;
            q.Params.RecordBuffer = buffer.data();
            q.Params.RecordBufferSize = buffer.size();
            q.Pack(w, v);
        },
        [](TWireItemWriter& w) { TProcedureReply{}.Pack(w, v); },
    };
}

} // namespace

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    const auto packers = Packers();
    for (size_t i = 0; i < packers.size(); ++i) {
        // The two selector bytes go in before the writer is made on the same vector, so the packed
        // body follows them. For i = 6 the seed is 6, 0 and an open database request, which the
        // entry point hands back to reader 6 in the engine's version.
        std::vector<uint8_t> input = {uint8_t(i), 0};
        TWireItemWriter w(input);
        packers[i](w);
        seeds.push_back(std::move(input));
    }
    return seeds;
}

} // namespace velqor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace velqor;
    // Both selector bytes must be there; an input of exactly two bytes is still run, with an empty
    // body.
    if (Size < 2) return 0;
    const auto& readers = fuzz::Readers();
    // The modulo keeps every byte value in range: with 19 readers, 20 picks reader 1, the connect
    // reply.
    const auto& read = readers[Data[0] % readers.size()];
    TWireItemReader reader(std::span<const uint8_t>(Data + 2, Size - 2));
    // Only the engine's error is swallowed. Any other exception leaves the entry point and ends
    // the run, which is how a finding shows.
    fuzz::Refused([&] { read(reader, fuzz::VersionFrom(Data[1])); });
    return 0;
}
