#pragma once
// What one execution of a canned SELECT works with while it fills its
// result table: the row being built, the group row, the BLOB values of the
// row (kept as bytes until the row is stored, so that a group can carry
// them across candidates), and the prepared evaluators of the expression
// columns.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/expr/expression_evaluator.h"
#include "engine/storage/field_definition.h"

namespace velqor {

class TDataCursor;
class TDeferredKeys;
class TMergeRowSet;

// A BLOB value of a row: none for NULL.
using TBlobValue = std::optional<std::string>;

struct TCannedRun {
    explicit TCannedRun(TDataCursor& ResultCursor);

    TDataCursor& Result;
    // The candidate row and the group or look-up row, of the result's
    // record size.
    std::vector<uint8_t> Row;
    std::vector<uint8_t> GroupRow;
    // Per result column (by position): the BLOB value of the candidate row.
    std::vector<TBlobValue> Blobs;
    // Per result column: the stored field of the result table.
    std::vector<const TFieldDefinition*> Fields;
    // Per result column: the evaluator of its expression (or of an
    // aggregate's argument), made on first use.
    std::vector<std::unique_ptr<TExpressionEvaluator>> Evaluators;
    // A value read from a source record.
    std::vector<uint8_t> Value;
    // The canonical image a row's hash is taken from.
    std::vector<uint8_t> Image;
    // Plain rows waiting to be stored (Queued of them, a row's size apart),
    // so that their hashes are taken together, and the images of those
    // hashes.
    std::vector<uint8_t> QueuedRows;
    size_t Queued = 0;
    std::vector<uint8_t> QueuedImages;
    // While rows are made without their keys: where they are appended.
    TDeferredKeys* Appends = nullptr;
    // Whether stored rows get their canonical hash: a reader of the hashes
    // (set operations, an INTO table) needs them; else they stay zero.
    bool HashRows = true;
    // While the owner of set operations stores its rows: the set they are
    // matched in, fed each row as it is stored (its image, slot and record
    // ID) so that the merge need not read them back, and how many more rows
    // the merge buffer has room for. Null once they no longer fit.
    TMergeRowSet* MergeRows = nullptr;
    size_t MergeRowsRoom = 0;
};

} // namespace velqor
