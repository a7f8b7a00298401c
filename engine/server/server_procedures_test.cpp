// Server procedures: a client's call reaches the host's procedure callback on
// the server engine with every input whole (BLOBs included) and gets back
// what the host gave, BLOB outputs in their slots; users without the right,
// missing outputs and blocks that do not fit are answered as they must be.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/server/test_in_process_server.h"
#include "engine/server/test_raw_client.h"
#include "engine/server/wire_table_blocks.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/procedure_parameters.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"

namespace velqor {
namespace {

// Parameters laid out one after the other, as a caller builds them.
class TParams : public TProcedureParameters {
  public:
    // Without a value the slot stays as Slot made it, all zeros, and a flag byte of 0 reads as
    // NULL. Integer(41) gives the five bytes 1, 41, 0, 0, 0.
    TParams& Integer(std::optional<int32_t> Value) {
        uint8_t* slot = Slot(dtInteger, 4);
        if (Value) {
            slot[0] = 1;
            PutLE<int32_t>(slot + 1, *Value);
        }
        return *this;
    }
    // Size counts the terminator; Unterminated fills every byte.
    TParams& Text(const std::string& Value, uint16_t Size, bool Unterminated = false) {
        // The slot comes zero-filled, so a text shorter than Size is terminated without further
        // work: "abc" with Size 8 leaves five zero bytes after it.
        uint8_t* slot = Slot(dtString, Size);
        slot[0] = 1;
        std::memcpy(slot + 1, Value.data(), std::min<size_t>(Value.size(), Size));
        if (Unterminated) std::memset(slot + 1, 'x', Size);
        return *this;
    }
    // A BLOB slot is nine bytes: the flag, a 4-byte length and the 4-byte index of its buffer in
    // BlobValues. Passing Index makes the slot name some other buffer, which may not exist; the
    // refusal cases depend on that.
    TParams& Blob(std::optional<std::string> Value, int32_t Index = -1) {
        uint8_t* slot = Slot(dtBlob, 8);
        // A NULL BLOB adds nothing to BlobValues, so the default index counts only the BLOBs that
        // have a value: value, NULL, value get the indexes 0 and 1 for two buffers.
        if (!Value) return *this;
        slot[0] = 1;
        PutLE<int32_t>(slot + 1, int32_t(Value->size()));
        // The default index is the size before the push below, which is exactly the place these
        // bytes are about to take.
        PutLE<int32_t>(slot + 5, Index >= 0 ? Index : int32_t(BlobValues.size()));
        BlobValues.push_back(*Value);
        return *this;
    }

  private:
    // Appends a definition and its zeroed slot. DataSize leaves out the flag byte, so the slot
    // takes Size + 1 bytes: an integer followed by a text of Size 8 lies at the offsets 0 and 5
    // and makes a record of 14 bytes.
    uint8_t* Slot(uint8_t Type, uint16_t Size) {
        TFieldDefinition definition;
        definition.DataType = Type;
        definition.SubType = fsNone;
        definition.DataSize = Size;
        definition.Offset = uint16_t(RecordBuffer.size());
        Definitions.push_back(definition);
        RecordBuffer.resize(RecordBuffer.size() + Size + 1, 0);
        // Taken only after the resize, which may move the buffer. The pointer holds until the next
        // Slot call.
        return RecordBuffer.data() + definition.Offset;
    }
};

// The host: records what each call brought and gives back Outputs (none
// when Outputs is unset), with its BLOB buffers as raw addresses and
// NullBlobBuffers more that it left empty.
struct THost {
    // What one call brought, copied out of the engine's buffers so that a test can look at it
    // after the call has returned.
    struct TCall {
        std::string Name;
        bool InsideEngine = false;
        TProcedureParameters In;
    };
    std::vector<TCall> Calls;
    std::optional<TProcedureParameters> Outputs;
    // A member and not a local of Run, because OutBlobs points into it and the engine reads it
    // after Run has returned.
    std::vector<const uint8_t*> OutputBlobs;
    uint16_t NullBlobBuffers = 0;

    // Data is the THost given to SetServerProcedureCallback. The inputs are copied into a TCall;
    // the outputs are handed out as pointers into this object's own members, so Outputs must stay
    // unchanged until the engine has read them.
    static bool Run(void* Data, TDataSession* Session, const std::string& Name, uint16_t InCount,
                    const TFieldDefinition* InDefinitions, const uint8_t* InRecord, uint16_t InBlobCount,
                    const uint8_t* const* InBlobs, uint16_t& OutCount,
                    const TFieldDefinition*& OutDefinitions, const uint8_t*& OutRecord,
                    uint16_t& OutBlobCount, const uint8_t* const*& OutBlobs) {
        THost& host = *static_cast<THost*>(Data);
        TCall call;
        call.Name = Name;
        call.InsideEngine = Session != nullptr && Session->InsideEngine();
        // The record arrives without a length, so its end is found as the furthest slot end:
        // Offset + 1 for the flag + DataSize. A text of 8 at offset 5 ends at 14.
        size_t end = 0;
        for (uint16_t i = 0; i < InCount; ++i) {
            call.In.Definitions.push_back(InDefinitions[i]);
            end = std::max(end, size_t(InDefinitions[i].Offset) + 1 + InDefinitions[i].DataSize);
        }
        // With no parameters end stays 0 and InRecord is not read at all.
        if (end > 0) call.In.RecordBuffer.assign(InRecord, InRecord + end);
        // A BLOB's bytes: from its buffer, as long as its slot says.
        call.In.BlobValues.resize(InBlobCount);
        for (const TFieldDefinition& d : call.In.Definitions) {
            const uint8_t* slot = call.In.RecordBuffer.data() + d.Offset;
            // A NULL BLOB's length and index are not looked at; its entry in BlobValues stays an
            // empty string.
            if (d.DataType != dtBlob || slot[0] != 1) continue;
            const int32_t index = GetLE<int32_t>(slot + 5);
            // at() throws for an index outside InBlobCount, so a slot naming a wrong buffer fails
            // the test instead of reading past the list.
            call.In.BlobValues.at(size_t(index))
                .assign(reinterpret_cast<const char*>(InBlobs[index]), size_t(GetLE<int32_t>(slot + 1)));
        }
        host.Calls.push_back(std::move(call));
        // The Out arguments are left as the caller set them, which is how this host says that it
        // has no output record.
        if (!host.Outputs) return true;
        // Built anew on each call, since a test may put other Outputs in place between calls and
        // the old addresses would then point at freed strings.
        host.OutputBlobs.clear();
        for (const std::string& bytes : host.Outputs->BlobValues)
            host.OutputBlobs.push_back(reinterpret_cast<const uint8_t*>(bytes.data()));
        // Adds buffers that are counted but have no address: one BLOB value and NullBlobBuffers of
        // 2 give a count of 3, with the indexes 1 and 2 null.
        host.OutputBlobs.resize(host.OutputBlobs.size() + host.NullBlobBuffers, nullptr);
        OutCount = uint16_t(host.Outputs->Definitions.size());
        OutDefinitions = host.Outputs->Definitions.data();
        OutRecord = host.Outputs->RecordBuffer.data();
        OutBlobCount = uint16_t(host.OutputBlobs.size());
        OutBlobs = host.OutputBlobs.data();
        return true;
    }
};

// "Somar" for ana, "Restrito" for nobody; the host set on the server engine.
class ServerProcedures : public ::testing::Test, public testing::InProcessServer {
  protected:
    // The procedures, the right and the callback are registered before Start, so the first client
    // finds them in place.
    ServerProcedures() {
        server.AddServerProcedure("Somar", "");
        server.AddServerProcedureUser("Somar", "ana", 1);
        server.AddServerProcedure("Restrito", "");
        server.SetServerProcedureCallback(&host, &THost::Run);
        Start();
    }

    // Runs a procedure as ana; the error code, 0 for none.
    uint16_t Call(const std::string& Name, const TProcedureParameters& In, TProcedureParameters& Out) {
        // The session is opened by the first Call of a test and kept for the later ones, so a case
        // also shows whether the session survived the case before it. The counter sees the
        // requests it sends.
        if (session == nullptr) session = &Remote(&counter);
        return testing::EngineErrorOf([&] { session->CallRemoteProcedure(Name, In, Out); });
    }

    THost host;
    TDataSession* session = nullptr;
};

TEST_F(ServerProcedures, InputsReachTheHostWholeAndBlobOutputsArriveInTheirSlots) {
    // The bytes repeat every 251 places, which is no power of two, so a block moved or repeated at
    // a buffer boundary would not match. Each 251st byte is zero, which would cut the value short
    // if it were handled as text.
    std::string large(200000, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 % 251);
    // The six slots lie at the offsets 0, 5, 14, 23, 32 and 37, a record of 46 bytes, with NULL
    // and present values mixed so that an index or offset that slips by one shows up.
    TParams in;
    in.Integer(41)
        .Text("abc", 8)
        .Blob(large)
        .Blob(std::nullopt)
        .Integer(std::nullopt)
        .Blob(std::string("\0\1", 2));
    // The explicit length 7 keeps the zero byte inside "soma\0ok". The NULL BLOB and the empty one
    // stand side by side because they must not turn into each other on the way.
    TParams out;
    out.Blob(std::string("soma\0ok", 7)).Integer(42).Blob(std::nullopt).Blob(std::string());
    host.Outputs = out;

    TProcedureParameters got;
    ASSERT_EQ(Call("somar", in, got), 0) << "names compare without letter case";
    ASSERT_EQ(host.Calls.size(), 1u);
    const THost::TCall& call = host.Calls[0];
    // The host gets the name as the caller spelled it, not the registered "Somar".
    EXPECT_EQ(call.Name, "somar");
    EXPECT_TRUE(call.InsideEngine) << "the host may work on the session's databases";
    ASSERT_EQ(call.In.Definitions.size(), 6u);
    EXPECT_EQ(call.In.RecordBuffer.size(), in.RecordBuffer.size());
    EXPECT_EQ(GetLE<int32_t>(call.In.RecordBuffer.data() + 1), 41);
    // The text begins at 6: five bytes for the integer's slot and one for the text's own flag.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(call.In.RecordBuffer.data() + 6)), "abc");
    // The client held only two buffers, as its NULL BLOB added none. On the host's side there is
    // one for each BLOB definition, so the last BLOB is found at index 2.
    ASSERT_EQ(call.In.BlobValues.size(), 3u) << "one buffer per BLOB, also for a NULL one";
    EXPECT_TRUE(call.In.BlobValues[0] == large) << "the whole BLOB, zeros included";
    EXPECT_EQ(call.In.BlobValues[2], std::string("\0\1", 2));
    EXPECT_NE(call.In.RecordBuffer[call.In.Definitions[3].Offset], 1) << "the NULL BLOB stays NULL";
    EXPECT_NE(call.In.RecordBuffer[call.In.Definitions[4].Offset], 1) << "the NULL integer stays NULL";

    ASSERT_EQ(got.Definitions.size(), 4u);
    EXPECT_EQ(got.RecordBuffer.size(), out.RecordBuffer.size());
    const uint8_t* blob = got.RecordBuffer.data() + got.Definitions[0].Offset;
    ASSERT_EQ(blob[0], 1);
    EXPECT_EQ(GetLE<int32_t>(blob + 1), 7);
    // The index is read from the slot and only checked for range, because the receiver may number
    // the buffers differently from the sender.
    const int32_t index = GetLE<int32_t>(blob + 5);
    ASSERT_GE(index, 0);
    ASSERT_LT(size_t(index), got.BlobValues.size());
    EXPECT_EQ(got.BlobValues[size_t(index)], std::string("soma\0ok", 7));
    EXPECT_EQ(GetLE<int32_t>(got.RecordBuffer.data() + got.Definitions[1].Offset + 1), 42);
    EXPECT_NE(got.RecordBuffer[got.Definitions[2].Offset], 1);
    // An empty BLOB is a present value: flag 1 and length 0, where NULL has another flag.
    const uint8_t* empty = got.RecordBuffer.data() + got.Definitions[3].Offset;
    EXPECT_EQ(empty[0], 1);
    EXPECT_EQ(GetLE<int32_t>(empty + 1), 0);
}

TEST_F(ServerProcedures, NoOutputRecordGivesAnEmptyBlock) {
    // The result starts out with an old parameter in it, so the checks below pass only if the call
    // clears what was there.
    TParams stale;
    stale.Integer(1);
    // Calls is the running total of host calls after the case. It stays at 2 in the last one,
    // where Outputs is set but no callback is registered to give it.
    struct TCase {
        const char* What;
        bool HostSet;
        std::optional<TProcedureParameters> Outputs;
        size_t Calls;
    };
    const TCase cases[] = {
        {"a host that gives no record", true, std::nullopt, 1},
        {"a record of no parameters", true, TProcedureParameters{}, 2},
        {"no host at all", false, TParams().Integer(5), 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        server.SetServerProcedureCallback(&host, c.HostSet ? &THost::Run : nullptr);
        host.Outputs = c.Outputs;
        TProcedureParameters got = stale;
        EXPECT_EQ(Call("Somar", TParams().Integer(3), got), 0);
        EXPECT_TRUE(got.Definitions.empty());
        EXPECT_TRUE(got.RecordBuffer.empty());
        EXPECT_TRUE(got.BlobValues.empty());
        EXPECT_EQ(host.Calls.size(), c.Calls);
    }
    // On the wire the reply is the count 0 and nothing more.
    testing::RawClient raw(client, Port());
    ASSERT_EQ(raw.Connect(), 0);
    ASSERT_EQ(raw.Login("ana", "senha"), 0);
    // Read with the raw client, since CallRemoteProcedure shows only the unpacked result and would
    // hide surplus items after the count.
    const auto reply = raw.Call(REQUEST_PROCEDURE, [](TWireItemWriter& w) {
        w.PackString("Somar");
        w.PackWord(0);
    });
    ASSERT_TRUE(reply && reply->Code == 0);
    TWireItemReader items = reply->Items();
    EXPECT_EQ(items.UnpackWord(), 0);
    EXPECT_TRUE(items.AtEnd());
}

TEST_F(ServerProcedures, OnlyUsersWithTheRightToExecuteReachTheHost) {
    server.AddServerUser("leo", "senha", "", false, 8);
    server.AddServerUser("chefe", "senha", "", true, 8);
    // The entry for leo carries 0 where ana's has 1, so being listed for a procedure is not enough
    // to run it.
    server.AddServerProcedureUser("Somar", "leo", 0);
    struct TCase {
        const char* User;
        const char* Procedure;
        uint16_t Code;
    };
    // A forbidden procedure and one that does not exist give the same code and the same text, so a
    // user cannot learn from the answer which names exist. The user chefe, added with true, runs
    // "Restrito" without being listed for it.
    const TCase cases[] = {
        {"ana", "Restrito", 11300}, {"ana", "Inexistente", 11300}, {"leo", "Somar", 11300},
        {"ana", "Somar", 0},        {"chefe", "Restrito", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.User) + " " + c.Procedure);
        TDataSession& user = Remote(nullptr, c.User, "senha");
        const size_t before = host.Calls.size();
        TProcedureParameters got;
        std::string message;
        // Both ways of going wrong are caught: an unexpected exception leaves a text where none
        // may be, and a refusal that does not come leaves the message empty, so the search below
        // fails.
        try {
            user.CallRemoteProcedure(c.Procedure, TParams().Integer(1), got);
            message.clear();
        } catch (const EVELQOREngineError& e) {
            EXPECT_EQ(e.ErrorCode, c.Code);
            message = e.what();
        }
        if (c.Code == 0) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(host.Calls.size(), before + 1);
        } else {
            // Named as the client reached the server.
            EXPECT_NE(message.find("The procedure '" + std::string(c.Procedure) +
                                   "' does not exist on the database server at '127.0.0.1'"),
                      std::string::npos)
                << message;
            EXPECT_EQ(host.Calls.size(), before) << "the host never hears of it";
        }
    }
}

TEST_F(ServerProcedures, ValuesTheCheckRefusesNeverLeaveEitherEnd) {
    // Sent tells the two ends apart: false where the client refuses its own input before any
    // request goes out, true where the host has run and its output is refused.
    struct TCase {
        const char* What;
        TProcedureParameters In;
        std::optional<TProcedureParameters> Outputs;
        uint16_t NullBlobs;
        bool Sent;
    };
    // The slot names buffer 3 while the list of buffers is empty.
    TParams noBlob;
    noBlob.Blob(std::string("ab"), 3);
    noBlob.BlobValues.clear();
    // The slot still says two bytes, but the buffer now holds one.
    TParams longBlob;
    longBlob.Blob(std::string("ab"));
    longBlob.BlobValues[0] = "a";
    // The integer's slot needs five bytes and the record is cut to three.
    TParams outside;
    outside.Integer(1);
    outside.RecordBuffer.resize(3);
    // The last two cases differ in the buffer count. Index 2 with one buffer is out of range;
    // index 1 with one buffer and two null ones is within the count of 3 but has no address.
    const TCase cases[] = {
        {"an input text without its terminator", TParams().Text("abcd", 4, true), std::nullopt, 0, false},
        {"an input BLOB that names no buffer", noBlob, std::nullopt, 0, false},
        {"an input BLOB longer than its buffer", longBlob, std::nullopt, 0, false},
        {"an input outside the record buffer", outside, std::nullopt, 0, false},
        {"an output text without its terminator", TParams().Integer(1), TParams().Text("ab", 2, true), 0,
         true},
        {"an output BLOB that names no buffer of the host's", TParams().Integer(1),
         TParams().Blob(std::string("zz"), 2), 0, true},
        {"an output BLOB buffer the host left out", TParams().Integer(1),
         TParams().Blob(std::string("zz"), 1), 2, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        host.Outputs = c.Outputs;
        host.NullBlobBuffers = c.NullBlobs;
        // The counts are compared as differences, because all the cases share one session and one
        // host.
        const size_t sent = counter.Count(REQUEST_PROCEDURE);
        const size_t calls = host.Calls.size();
        TProcedureParameters got;
        EXPECT_EQ(Call("Somar", c.In, got), VELQOR_SQLEXEC);
        EXPECT_EQ(counter.Count(REQUEST_PROCEDURE), sent + (c.Sent ? 1 : 0));
        EXPECT_EQ(host.Calls.size(), calls + (c.Sent ? 1 : 0));
        // A refused output record is not handed over in part either.
        EXPECT_TRUE(got.Definitions.empty());
    }
    host.Outputs.reset();
    host.NullBlobBuffers = 0;
    TProcedureParameters got;
    EXPECT_EQ(Call("Somar", TParams().Integer(1), got), 0) << "the session goes on";
}

// Blocks a hostile client writes by hand: refused before the host runs, and
// the connection serves on.
TEST_F(ServerProcedures, RaggedBlocksAreRefusedBeforeTheHostRuns) {
    // The raw client packs the items itself, so the checks CallRemoteProcedure makes before
    // sending do not stand in the way.
    testing::RawClient raw(client, Port());
    ASSERT_EQ(raw.Connect(), 0);
    ASSERT_EQ(raw.Login("ana", "senha"), 0);
    const auto definition = [](TWireItemWriter& w, uint8_t Type, uint16_t Size) {
        TFieldDefinition d;
        d.DataType = Type;
        d.DataSize = Size;
        d.Offset = 900; // the receiver lays the values out itself
        PackFieldDefinition(w, d);
    };
    // Builds a block of one BLOB: the count, the definition, the nine-byte slot and, if Item is
    // given, the bytes as an item of their own. The index 77 fits no buffer, so the block can
    // succeed only if the receiver sets its own.
    const auto blob = [&](uint8_t Present, int32_t Length, std::optional<std::string> Item) {
        // Captured by value, since the returned function runs after the arguments of blob are
        // gone.
        return [=](TWireItemWriter& w) {
            w.PackWord(1);
            definition(w, dtBlob, 8);
            std::vector<uint8_t> slot(9, 0);
            slot[0] = Present;
            PutLE<int32_t>(slot.data() + 1, Length);
            PutLE<int32_t>(slot.data() + 5, 77);
            w.Pack(slot);
            if (Item) w.PackString(*Item);
        };
    };
    const struct {
        const char* What;
        testing::RawItems Block;
        int32_t Code;
    } cases[] = {
        {"no block at all", [](TWireItemWriter&) {}, VELQOR_UNCOMPRESS},
        {"a count past 1024",
         [&](TWireItemWriter& w) {
             // All 1025 definitions and values are really sent, so the count is the only thing
             // left to refuse.
             w.PackWord(1025);
             for (int i = 0; i < 1025; ++i) {
                 definition(w, dtInteger, 4);
                 w.Pack(std::vector<uint8_t>{1, 1, 0, 0, 0});
             }
         },
         VELQOR_UNCOMPRESS},
        {"a count past the definitions sent",
         [&](TWireItemWriter& w) {
             w.PackWord(2);
             definition(w, dtInteger, 4);
             w.Pack(std::vector<uint8_t>{1, 1, 0, 0, 0});
         },
         VELQOR_UNCOMPRESS},
        {"a value item longer than its slot",
         [&](TWireItemWriter& w) {
             w.PackWord(1);
             definition(w, dtInteger, 4);
             // Six bytes, where an integer's slot has five.
             w.Pack(std::vector<uint8_t>{1, 1, 0, 0, 0, 0});
         },
         VELQOR_UNCOMPRESS},
        {"a fixed type of another size",
         [&](TWireItemWriter& w) {
             w.PackWord(1);
             // The value has the nine bytes that the size 8 asks for, so only the size is wrong
             // for the type.
             definition(w, dtInteger, 8);
             w.Pack(std::vector<uint8_t>(9, 1));
         },
         VELQOR_UNCOMPRESS},
        {"an unknown type",
         [&](TWireItemWriter& w) {
             w.PackWord(1);
             definition(w, 200, 4);
             w.Pack(std::vector<uint8_t>(5, 1));
         },
         VELQOR_UNCOMPRESS},
        {"a text without its terminator",
         [&](TWireItemWriter& w) {
             w.PackWord(1);
             definition(w, dtString, 3);
             // The lengths all agree and only the text is at fault: its three letters fill the
             // size. So the code is VELQOR_SQLEXEC, not the VELQOR_UNCOMPRESS of a block that
             // cannot be unpacked.
             w.Pack(std::vector<uint8_t>{1, 'a', 'b', 'c'});
         },
         VELQOR_SQLEXEC},
        {"a BLOB without its bytes", blob(1, 3, std::nullopt), VELQOR_UNCOMPRESS},
        {"a BLOB shorter than its slot says", blob(1, 3, "ab"), VELQOR_UNCOMPRESS},
        {"a BLOB with a negative length", blob(1, -1, ""), VELQOR_UNCOMPRESS},
        {"a BLOB as sent, its index the sender's", blob(1, 3, "abc"), 0},
        {"a NULL BLOB", blob(0, 99, ""), 0},
    };
    // Every case uses the same connection, so a refusal that left unread items behind would spoil
    // the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const size_t calls = host.Calls.size();
        EXPECT_EQ(raw.Result(REQUEST_PROCEDURE,
                             [&](TWireItemWriter& w) {
                                 w.PackString("Somar");
                                 c.Block(w);
                             }),
                  c.Code);
        EXPECT_EQ(host.Calls.size(), calls + (c.Code == 0 ? 1 : 0));
    }
    ASSERT_FALSE(host.Calls.empty());
    const THost::TCall& last = host.Calls.back();
    EXPECT_EQ(last.In.Definitions.at(0).Offset, 0) << "the receiver's own offsets";
    // The last two cases are the accepted ones, so the BLOB with its bytes is the last call but
    // one. Its bytes are found at index 0 although the sender wrote 77.
    EXPECT_EQ(host.Calls[host.Calls.size() - 2].In.BlobValues.at(0), "abc");
}

} // namespace
} // namespace velqor
