#pragma once
// The bridges between the engine's trigger hooks and the events of the
// engine instance. Each takes the instance as client data and hands the
// handler components for the engine's own objects: a session and a database
// component made the first time an engine session or database needs one and
// kept on it, freed when the engine object goes.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace velqor {

class TDataSession;
class TDataDirectory;
class TBufferedFileReader;
class TVELQORSession;
class TVELQORDatabase;

// The component wrapping an engine session, made on first use.
TVELQORSession& CallbackSession(TDataSession& Session);
// The component wrapping an engine database, made on first use with the
// session's wrapper as owner.
TVELQORDatabase& CallbackDatabase(TDataSession& Session, TDataDirectory& Directory);

// Runs a trigger handler. Its failure, unless an engine error already,
// becomes the engine error Code carrying its message and naming TableName
// or, without one, the database.
void RunTrigger(uint16_t Code, TDataDirectory& Directory, const std::string& TableName,
                const std::function<void()>& Handler);

// velqor_record_bridges.cpp: the record being changed as a TVELQORRecord.
bool TriggerBridge(void* ClientData, uint8_t TriggerType, TDataSession* DataSession,
                   TDataDirectory* DataDirectory, TBufferedFileReader* DataCursor, int32_t RecordNumber,
                   uint8_t* RecordBuffer, uint8_t* OldRecordBuffer);
bool ErrorBridge(void* ClientData, uint8_t ErrorType, TDataSession* DataSession,
                 TDataDirectory* DataDirectory, TBufferedFileReader* DataCursor, int32_t RecordNumber,
                 uint8_t* RecordBuffer, const std::exception& E, uint8_t& Response);

bool TransactionTriggerBridge(void* ClientData, uint8_t TriggerType, TDataSession* DataSession,
                              TDataDirectory* DataDirectory, const std::vector<std::string>& Tables);
bool SQLTriggerBridge(void* ClientData, TDataSession* DataSession, TDataDirectory* DataDirectory,
                      uint8_t StatementType, const std::string& SQL, double ExecutionTime,
                      int32_t RowsAffected);

} // namespace velqor
