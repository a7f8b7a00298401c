#pragma once
// The procedures through which the engine calls out to its host, and through
// which the host may replace the engine's cipher and compression. Each hook
// is a pair of client data (handed back unchanged) and a procedure.
// Procedures return a boolean; only compression reads it (false is a
// failure).

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace velqor {

class TDataSession;
class TDataDirectory;
// The cursor a trigger or error concerns, as storage knows it; the host
// casts it back to its own cursor class.
class TBufferedFileReader;
struct TFieldDefinition;
struct TFunctionDefinition;

// Custom function slots: slot n (1 to 1024) is element n - 1.
constexpr uint16_t kMaxFunctionDefinitions = 1024;
using TFunctionDefinitionSlots = std::vector<std::unique_ptr<TFunctionDefinition>>;

// Record trigger types.
enum TTriggerType : uint8_t {
    ttBeforeInsert = 0,
    ttAfterInsert = 1,
    ttBeforeUpdate = 2,
    ttAfterUpdate = 3,
    ttBeforeDelete = 4,
    ttAfterDelete = 5,
};

// Transaction trigger types.
enum TTransactionTriggerType : uint8_t {
    ttStartTransaction = 0,
    ttCommit = 1,
    ttRollback = 2,
};

// A cipher context is opaque to the engine; OutDataBytes is its size.
using pCryptoInitCallback = bool (*)(void* ClientData, const void* Key, int32_t KeyLen,
                                     std::shared_ptr<void>& OutData, int32_t& OutDataBytes);
// Transforms one 8-byte block in place.
using pEncryptBlockCallback = bool (*)(void* ClientData, void* Data, uint8_t* BlockBuffer);
using pDecryptBlockCallback = bool (*)(void* ClientData, void* Data, uint8_t* BlockBuffer);
using pCryptoResetCallback = bool (*)(void* ClientData, void* Data);

using pCompressCallback = bool (*)(void* ClientData, const uint8_t* InBuffer, int32_t InBytes, uint8_t Level,
                                   std::vector<uint8_t>& OutBuffer);
using pDecompressCallback = bool (*)(void* ClientData, const uint8_t* InBuffer, int32_t InBytes,
                                     std::vector<uint8_t>& OutBuffer);

using pTextIndexFilterCallback = bool (*)(void* ClientData, const std::string& TableName,
                                          const std::string& FieldName, std::string& TextToIndex);
using pTextIndexTokenFilterCallback = bool (*)(void* ClientData, const std::string& TableName,
                                               const std::string& FieldName,
                                               const std::string& TextIndexToken, bool& Include);

// Fills FunctionCount and slots 1 to FunctionCount.
using pGetFunctionsCallback = bool (*)(void* ClientData, uint16_t& FunctionCount,
                                       TFunctionDefinitionSlots& FunctionDefinitions);
// The parameters arrive as field definitions and one record buffer in their layout.
using pFunctionCallback = bool (*)(void* ClientData, const std::string& FunctionName, uint16_t InParamCount,
                                   const TFieldDefinition* InParamDefinitions, const uint8_t* InRecordBuffer,
                                   uint8_t ResultDataType, uint8_t ResultSubType, int32_t& ResultSize,
                                   std::vector<uint8_t>& ResultBuffer);

using pTriggerCallback = bool (*)(void* ClientData, uint8_t TriggerType, TDataSession* DataSession,
                                  TDataDirectory* DataDirectory, TBufferedFileReader* DataCursor,
                                  int32_t RecordNumber, uint8_t* RecordBuffer, uint8_t* OldRecordBuffer);
using pErrorCallback = bool (*)(void* ClientData, uint8_t ErrorType, TDataSession* DataSession,
                                TDataDirectory* DataDirectory, TBufferedFileReader* DataCursor,
                                int32_t RecordNumber, uint8_t* RecordBuffer, const std::exception& E,
                                uint8_t& Response);
using pTransactionTriggerCallback = bool (*)(void* ClientData, uint8_t TriggerType, TDataSession* DataSession,
                                             TDataDirectory* DataDirectory,
                                             const std::vector<std::string>& Tables);
using pSQLTriggerCallback = bool (*)(void* ClientData, TDataSession* DataSession,
                                     TDataDirectory* DataDirectory, uint8_t StatementType,
                                     const std::string& SQL, double ExecutionTime, int32_t RowsAffected);

// One hook: the procedure (nil for the built-in behaviour) and its client data.
template <typename TProcedure> struct TCallback {
    void* ClientData = nullptr;
    TProcedure Procedure = nullptr;

    void Set(void* clientData, TProcedure procedure) {
        ClientData = clientData;
        Procedure = procedure;
    }
    explicit operator bool() const { return Procedure != nullptr; }
};

} // namespace velqor
