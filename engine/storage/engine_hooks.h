#pragma once
// The engine's hooks: the one place where the engine calls out to its host
// (triggers, the error callback, custom functions, text-index filters) and
// where the host may replace the built-in cipher (Blowfish) and compression
// (zlib). Also the text-index word splitter and the table of custom function
// definitions.
//
// The hooks are set once by the host before use and read without locking;
// each procedure runs on the thread that fired it, with no engine-wide lock
// held.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/function_definition.h"
#include "engine/storage/engine_callbacks.h"
#include "engine/storage/text_index_defaults.h"
#include "engine/support/locale_string_list.h"

namespace velqor {

class IErrorRecorder;

// Longest word the text index keeps; further characters are dropped.
constexpr size_t kMaxTextIndexWordLength = 60;

class TEngineHooks {
  public:
    // errorRecorder: that of the engine the hooks belong to, which records
    // the failures of the compression; nil when they only throw.
    explicit TEngineHooks(IErrorRecorder* errorRecorder = nullptr);
    ~TEngineHooks();
    TEngineHooks(const TEngineHooks&) = delete;
    TEngineHooks& operator=(const TEngineHooks&) = delete;

    // Each setter stores the pair, replacing the previous one; a nil
    // procedure restores the built-in behaviour.
    void SetCryptoInitCallback(void* ClientData, pCryptoInitCallback Callback);
    void SetEncryptBlockCallback(void* ClientData, pEncryptBlockCallback Callback);
    void SetDecryptBlockCallback(void* ClientData, pDecryptBlockCallback Callback);
    void SetCryptoResetCallback(void* ClientData, pCryptoResetCallback Callback);
    void SetCompressCallback(void* ClientData, pCompressCallback Callback);
    void SetDecompressCallback(void* ClientData, pDecompressCallback Callback);
    void SetTextIndexFilterCallback(void* ClientData, pTextIndexFilterCallback Callback);
    void SetTextIndexTokenFilterCallback(void* ClientData, pTextIndexTokenFilterCallback Callback);
    void SetCustomFunctionCallback(void* ClientData, pFunctionCallback Callback);
    void SetGetCustomFunctionsCallback(void* ClientData, pGetFunctionsCallback Callback);
    void SetTriggerCallback(void* ClientData, pTriggerCallback Callback);
    void SetErrorCallback(void* ClientData, pErrorCallback Callback);
    void SetTransactionTriggerCallback(void* ClientData, pTransactionTriggerCallback Callback);
    void SetSQLTriggerCallback(void* ClientData, pSQLTriggerCallback Callback);

    // Where the failures raised through the hooks are recorded.
    IErrorRecorder* ErrorRecorder() const { return FErrorRecorder; }

    // --- Cipher ---

    // Builds a cipher context from a key; the caller keeps it. Built in: a
    // Blowfish context with a zero initialisation vector.
    void CryptoInit(const void* Key, int32_t KeyLen, std::shared_ptr<void>& OutData, int32_t& OutDataBytes);
    void EncryptBlock(void* Data, uint8_t* BlockBuffer);
    void DecryptBlock(void* Data, uint8_t* BlockBuffer);
    // Resets the chain to the initialisation vector.
    void CryptoReset(void* Data);
    // Transform the BufferSize div 8 whole blocks at the start of Buffer in
    // place (a shorter tail stays as it is), then reset the chain, also when
    // a block fails: every buffer is a chain of its own.
    void Encrypt(void* Data, uint8_t* Buffer, int32_t BufferSize);
    void Decrypt(void* Data, uint8_t* Buffer, int32_t BufferSize);

    // --- Compression ---

    // A zlib stream (RFC 1950) at Level, or the procedure's output. Any
    // failure raises 15001.
    void Compress(const uint8_t* InBuffer, int32_t InBytes, uint8_t Level, std::vector<uint8_t>& OutBuffer);
    // True while no procedure replaces zlib. The built-in compression may
    // run on several threads at once; a host's procedure is called from one.
    bool CompressIsBuiltIn() const { return !FCompress; }
    // Inflates a zlib stream, or the procedure's output. Any failure raises
    // 15002, and so does a result longer than MaxOutBytes: callers that know
    // how much a stream may hold say so, so that damaged input cannot make
    // them allocate more.
    void Decompress(const uint8_t* InBuffer, int32_t InBytes, std::vector<uint8_t>& OutBuffer,
                    int32_t MaxOutBytes = INT32_MAX);

    // --- Text index ---

    // The text to index: In itself without a filter procedure or when it
    // raises; else the procedure's result, kept in Storage.
    std::string_view TextIndexFilter(const std::string& TableName, const std::string& FieldName,
                                     std::string_view In, std::string& Storage);
    // Whether a word goes into the index: the procedure's answer; true
    // without one or when it raises.
    void TextIndexTokenFilter(const std::string& TableName, const std::string& FieldName,
                              const std::string& TextIndexToken, bool& Include);
    // Empties WordList and fills it with the words of the text. With
    // Occurrences each word's object counts its occurrences (at most 65,535),
    // else it is the 0-based position of the word's first kept character.
    // With PartialWords a '*' belongs to the word.
    void BuildWordList(const std::string& TableName, const std::string& FieldName, const uint8_t* WordBuffer,
                       int32_t WordBufferSize, TLocaleStringList& WordList, const TCharSet& SpaceChars,
                       const TCharSet& IncludeChars, bool Occurrences, bool PartialWords);

    // --- Custom functions ---

    // Asks the get-functions procedure, when one is set, for the definitions.
    void LoadFunctionDefinitions();
    // Frees every definition; the count becomes 0.
    void FreeFunctionDefinitions();
    uint16_t FunctionCount() const { return FFunctionCount; }
    // The definition in slot FunctionIndex (1 to FunctionCount), else nil.
    const TFunctionDefinition* GetFunctionDefinitionByPos(uint16_t FunctionIndex) const;
    // The first definition whose name equals NameOfFunction ignoring case, else nil.
    const TFunctionDefinition* GetFunctionDefinitionByName(const std::string& NameOfFunction) const;
    // ResultBuffer is emptied, then filled by the custom-function procedure
    // when one is set.
    void CustomFunction(const std::string& FunctionName, uint16_t InParamCount,
                        const TFieldDefinition* InParamDefinitions, const uint8_t* InRecordBuffer,
                        uint8_t ResultDataType, uint8_t ResultSubType, int32_t& ResultSize,
                        std::vector<uint8_t>& ResultBuffer);

    // --- Triggers and the error callback ---
    // Each passes its arguments to the host's procedure, when one is set; an
    // exception of the procedure propagates to the operation that fired it.

    // A record change fires a trigger or the error callback.
    bool HasRecordCallbacks() const { return bool(FTrigger) || bool(FError); }
    // TriggerType: a TTriggerType.
    void Trigger(uint8_t TriggerType, TDataSession* DataSession, TDataDirectory* DataDirectory,
                 TBufferedFileReader* DataCursor, int32_t RecordNumber, uint8_t* RecordBuffer,
                 uint8_t* OldRecordBuffer);
    // The procedure answers in Response: 0 fail, 1 abort, 2 retry.
    void Error(uint8_t ErrorType, TDataSession* DataSession, TDataDirectory* DataDirectory,
               TBufferedFileReader* DataCursor, int32_t RecordNumber, uint8_t* RecordBuffer,
               const std::exception& E, uint8_t& Response);
    // TriggerType: a TTransactionTriggerType; Tables lists the tables of a
    // restricted transaction.
    void TransactionTrigger(uint8_t TriggerType, TDataSession* DataSession, TDataDirectory* DataDirectory,
                            const std::vector<std::string>& Tables);
    // After a statement ran.
    void SQLTrigger(TDataSession* DataSession, TDataDirectory* DataDirectory, uint8_t StatementType,
                    const std::string& SQL, double ExecutionTime, int32_t RowsAffected);

  private:
    IErrorRecorder* FErrorRecorder;
    TCallback<pCryptoInitCallback> FCryptoInit;
    TCallback<pEncryptBlockCallback> FEncryptBlock;
    TCallback<pDecryptBlockCallback> FDecryptBlock;
    TCallback<pCryptoResetCallback> FCryptoReset;
    TCallback<pCompressCallback> FCompress;
    TCallback<pDecompressCallback> FDecompress;
    TCallback<pTextIndexFilterCallback> FTextIndexFilter;
    TCallback<pTextIndexTokenFilterCallback> FTextIndexTokenFilter;
    TCallback<pFunctionCallback> FFunction;
    TCallback<pGetFunctionsCallback> FGetFunctions;
    TCallback<pTriggerCallback> FTrigger;
    TCallback<pErrorCallback> FError;
    TCallback<pTransactionTriggerCallback> FTransactionTrigger;
    TCallback<pSQLTriggerCallback> FSQLTrigger;

    uint16_t FFunctionCount = 0;
    TFunctionDefinitionSlots FFunctionDefinitions;
};

} // namespace velqor
