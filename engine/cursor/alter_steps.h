#pragma once
// The steps of an alter: whether the records must be copied or only the
// indexes rebuilt, the copy of the records into the new structure with its
// losses reported, and the keys of the changed indexes.

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

class TTableCopyProgress;

struct TDataCursorParts::TAlterSteps {
    static bool RestructureNeeded(TDataCursor& Cursor, const TCreateTableParams& Made);
    static bool IndexRebuildNeeded(TDataCursor& Cursor, TAlterRun& Run);
    // Reports a loss unless told to stop asking; false when the answer is
    // to stop.
    static bool ReportLoss(TDataCursor& Cursor, TAlterRun& Run, uint8_t Cause,
                           const std::string& ContextInfo);
    static bool ReportAppendFailure(TDataCursor& Cursor, TAlterRun& Run, const std::exception& Failure);
    // One table field's value of Record into field ToPos of Target's new
    // record; false when a loss was answered with a stop.
    static bool ConvertAlteredField(TDataCursor& Cursor, TAlterRun& Run, TDataCursor& Target,
                                    const uint8_t* Record, const TFieldDefinition& From, uint16_t ToPos,
                                    uint8_t* Fresh);
    static void RestructureTable(TDataCursor& Cursor, TAlterRun& Run);
    static void RebuildAlteredIndexes(TDataCursor& Cursor, TAlterRun& Run);
    // Whether some unique index among Positions gives two live records the
    // same key.
    static bool UniqueKeysRepeat(TDataCursor& Cursor, const std::vector<uint8_t>& Positions);
    // The keys of every live record into the Changed indexes (and its words
    // into the text index), record by record in slot order: a record with a
    // key a unique index holds already is reported and marked in Dropped,
    // and gets no key in any of them.
    static void InsertAlteredKeysInTurn(TDataCursor& Cursor, TAlterRun& Run,
                                        const std::vector<uint8_t>& Changed, bool TextChanged,
                                        TTableCopyProgress& Progress, TDataBitmap& Dropped);
    // The same when no record is refused: the keys gathered in one pass and
    // put into each index in key order.
    static void LoadAlteredKeys(TDataCursor& Cursor, const std::vector<uint8_t>& Changed, bool TextChanged,
                                TTableCopyProgress& Progress);
    static void WriteAlteredDefinitions(TDataCursor& Cursor, const TCreateTableParams& Made);
    static bool AlteringStructure(const TDataCursor& Cursor);
    static void SetAlteringStructure(TDataCursor& Cursor, bool Value);
};

} // namespace velqor
