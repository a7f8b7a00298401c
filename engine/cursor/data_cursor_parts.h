#pragma once
// The cursor's own code by concern: each part holds static functions that
// take the cursor first, declared in an internal header of engine/cursor
// (or in the one file that uses it). TDataCursor befriends this one list, so
// that its face (data_cursor.h) names none of them; only engine/cursor
// includes this header.

#include "engine/cursor/data_cursor.h"

namespace velqor {

struct TDataCursorParts {
    struct TStorageAccess;
    struct TIndexPageAccess;
    struct TViewUpkeep;
    struct TCurrentRecord;
    struct TTableDefinitions;
    struct TPlacedRecords;
    struct TBlobChains;
    struct TChangeDetection;
    struct TChangeSteps;
    struct TBlockChanges;
    struct TIndexBuild;
    class TOpenBlobs;
    struct TRecordBlocks;
    struct TTableStream;
    class TCachedUpdates;
    class TTextIndexParams;
    struct TIndexManagement;
    struct TIndexTreeWalk;
    struct TIndexDump;
    struct TOpenState;
    struct TTableFiles;
    struct TFilterPlanning;
    struct TAlterSteps;
    struct TAlterRun;
    struct TTableChecks;
    struct TRepairRun;
    struct TIndexNavigation;
    struct TTextIndexWords;
    struct TRemoteBranch;
    struct TKeySearch;
    struct TReadSteps;
    struct TViewBounds;
    struct TIndexTrees;
    struct TReadAhead;
    struct TMaintenanceChecks;
    class TMaintenanceState;
    struct TTableSizes;
    struct TKeyDeferral;
    struct TBookmarks;

    // What the cursor holds (cursor_parts.h): one index's pages and tree,
    // what the filters ask of the cursor, the reader of BLOB values for
    // expression fields and the caller's hooks.
    class TTablePages;
    struct TIndexTree;
    class TFilterHost;
    class TBlobValueReader;
    struct TCallbacks;
};

// The parts by their own names, for the cursor's code.
using TStorageAccess = TDataCursorParts::TStorageAccess;
using TIndexPageAccess = TDataCursorParts::TIndexPageAccess;
using TViewUpkeep = TDataCursorParts::TViewUpkeep;
using TCurrentRecord = TDataCursorParts::TCurrentRecord;
using TTableDefinitions = TDataCursorParts::TTableDefinitions;
using TPlacedRecords = TDataCursorParts::TPlacedRecords;
using TBlobChains = TDataCursorParts::TBlobChains;
using TChangeDetection = TDataCursorParts::TChangeDetection;
using TChangeSteps = TDataCursorParts::TChangeSteps;
using TBlockChanges = TDataCursorParts::TBlockChanges;
using TIndexBuild = TDataCursorParts::TIndexBuild;
using TOpenBlobs = TDataCursorParts::TOpenBlobs;
using TRecordBlocks = TDataCursorParts::TRecordBlocks;
using TTableStream = TDataCursorParts::TTableStream;
using TCachedUpdates = TDataCursorParts::TCachedUpdates;
using TTextIndexParams = TDataCursorParts::TTextIndexParams;
using TIndexManagement = TDataCursorParts::TIndexManagement;
using TIndexTreeWalk = TDataCursorParts::TIndexTreeWalk;
using TIndexDump = TDataCursorParts::TIndexDump;
using TOpenState = TDataCursorParts::TOpenState;
using TTableFiles = TDataCursorParts::TTableFiles;
using TFilterPlanning = TDataCursorParts::TFilterPlanning;
using TAlterSteps = TDataCursorParts::TAlterSteps;
using TAlterRun = TDataCursorParts::TAlterRun;
using TTableChecks = TDataCursorParts::TTableChecks;
using TRepairRun = TDataCursorParts::TRepairRun;
using TIndexNavigation = TDataCursorParts::TIndexNavigation;
using TTextIndexWords = TDataCursorParts::TTextIndexWords;
using TRemoteBranch = TDataCursorParts::TRemoteBranch;
using TKeySearch = TDataCursorParts::TKeySearch;
using TReadSteps = TDataCursorParts::TReadSteps;
using TViewBounds = TDataCursorParts::TViewBounds;
using TIndexTrees = TDataCursorParts::TIndexTrees;
using TReadAhead = TDataCursorParts::TReadAhead;
using TMaintenanceChecks = TDataCursorParts::TMaintenanceChecks;
using TMaintenanceState = TDataCursorParts::TMaintenanceState;
using TTableSizes = TDataCursorParts::TTableSizes;
using TKeyDeferral = TDataCursorParts::TKeyDeferral;
using TBookmarks = TDataCursorParts::TBookmarks;
using TTablePages = TDataCursorParts::TTablePages;
using TIndexTree = TDataCursorParts::TIndexTree;
using TFilterHost = TDataCursorParts::TFilterHost;
using TBlobValueReader = TDataCursorParts::TBlobValueReader;
using TCallbacks = TDataCursorParts::TCallbacks;

} // namespace velqor
