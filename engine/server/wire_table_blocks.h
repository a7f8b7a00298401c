#pragma once
// Blocks of items that carry a table's or a statement's definitions: the
// table description a cursor gets when its session first opens a table, the
// fields of a result that does not select every column, and a statement's
// parameter values. One encoder and one decoder for each, used by the client
// and the server alike.
//
// Definitions travel as their fixed images, written member by member into
// a zeroed record: nothing of the sender's memory (pointers, padding) goes
// out. The decoders check every count against the fixed capacities and
// against the bytes the message still holds before they read or reserve,
// and raise 15002 for anything malformed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cursor/remote_cursor.h"
#include "engine/expr/expression_tree.h"
#include "engine/sql/statement_parameters.h"
#include "engine/storage/blob_header.h"
#include "engine/storage/data_header.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_header.h"
#include "engine/storage/procedure_parameters.h"
#include "engine/storage/wire_items.h"

namespace velqor {

class TExpToken;

// Limits of the readers.
constexpr size_t kMaxWireTablePassword = 4096;
constexpr int32_t kMaxWireExpressionTree = 1 << 24;

// The definitions a client's table object takes (TRemoteTableInfo: the
// DataHeader.FieldCount fields, index slots 0 to IndexHeader.IndexCount),
// with the table's password beside them, which travels to and from peers
// of 4.16 and later and which the cursor layer's copy does not keep.
struct TTableDescription : TRemoteTableInfo {
    std::string Password;
};

// The read-only flag is the table's own. A user's rights are not folded
// into it: the server checks them on every change, so that a user who may
// not insert gets the one refusal (11288), logged, whether the change comes
// from a cursor or from SQL. Fields and indexes must be as many as the
// headers say, else 15001.
void PackTableDescription(TWireItemWriter& Writer, int64_t PeerVersion, const TTableDescription& Block);
TTableDescription UnpackTableDescription(TWireItemReader& Reader, int64_t PeerVersion);

// The items with which a server describes an opened cursor or a prepared
// result: the table's description when the session opens the table for the
// first time, the state and the index position. The reader tells the
// description by its first item's size (one byte; the state's is four) and
// learns the bookmark size from the state's own bookmark item.
struct TOpenReply {
    std::optional<TTableDescription> Table;
    TCursorStateBlock State;
    uint8_t IndexPos = 0;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TOpenReply Unpack(TWireItemReader& R, int64_t PeerVersion);
    // What the client's cursor takes (the password stays with the server's
    // tables).
    TRemoteOpenReply ForCursor() &&;
};

// A state block whose bookmark size the reader learns from the item's own
// length, bounded.
TCursorStateBlock UnpackStateOfItsSize(TWireItemReader& Reader);

// A result's logical field and, for an expression field, its tree.
struct TWireResultField {
    TFieldDefinition Definition;
    TExpTokenPtr Expression;
};

// ExpressionTrees holds the tree of each field by position (nil for none)
// or is empty. To peers up to 4.05 the trees travel with the older token
// type codes; the caller's trees are left as they were.
void PackResultFields(TWireItemWriter& Writer, int64_t PeerVersion, std::span<const TFieldDefinition> Fields,
                      std::span<TExpToken* const> ExpressionTrees);
std::vector<TWireResultField> UnpackResultFields(TWireItemReader& Reader, int64_t PeerVersion);

// Parameter values as the receiver holds them (a statement's "?" values, a
// server procedure's inputs and outputs): the definitions with offsets of
// its own, one record buffer with 8-byte BLOB slots (length and the index
// into BlobValues) and the BLOB bytes apart, so that Params() is exactly the
// hand-over a local statement takes.
class TParameterBlock : public TProcedureParameters {
  public:
    TParameterBlock() = default;
    explicit TParameterBlock(TProcedureParameters Values) : TProcedureParameters(std::move(Values)) {}

    // Valid while the block stands unchanged.
    TStatementParameters Params();

  private:
    std::vector<const TFieldDefinition*> FDefinitionPointers;
    std::vector<std::string_view> FBlobViews;
};

// Both ends check a block with CheckStatementParameters, the writer before
// anything goes out and the reader once it has laid the values out, and
// raise the statement's own execution error (11950) for what it refuses; a
// block the message cannot hold as laid out is 15002. A count of 0 is the
// empty block.
void PackParameters(TWireItemWriter& Writer, const TStatementParameters& Params);
TParameterBlock UnpackParameters(TWireItemReader& Reader);

} // namespace velqor
