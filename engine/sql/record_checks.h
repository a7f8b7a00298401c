#pragma once
// The conditions of an AND chain that no index answers, taken out of it:
// where every candidate record is read to build its row anyway, they are
// checked on that record instead of being read once more by the filter.

#include <memory>

#include "engine/cursor/compiled_filter.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_tree.h"

namespace velqor {

// Moves the operands of Tree's AND chain (nested ANDs flattened, unless
// their own level is olNone) whose optimise level is olNone into Moved, joined by AND in their order, and
// leaves the others in Tree, in theirs. Nothing moves, and Moved stays
// nil, unless both sides get at least one operand.
void MoveRecordChecks(TExpToken*& Tree, TExpToken*& Moved);

class TDataCursor;

// The record checks of one execution, compiled once into tests on the
// record image of their table's cursor, so that a check allocates nothing.
class TRecordChecks {
  public:
    // Takes Checks, a condition over the stored fields of Cursor, ANDed
    // with those given before (of the same cursor).
    void Add(TExpToken* Checks, TDataCursor& Cursor);
    void Clear();
    bool Active() const { return FTest != nullptr; }
    bool Pass(const uint8_t* RecordBuffer);

  private:
    TExpTokenPtr FTokens;
    std::unique_ptr<TCompiledFilter> FTest;
    TDataCursor* FCursor = nullptr;
};

} // namespace velqor
