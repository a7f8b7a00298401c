/*
 * Keeps the procedures a host application installs and calls them on the engine's behalf, with a
 * fallback where none is set. Each setter stores a procedure with its client data, and the calls
 * below test that pair each time before using it. The text index filters swallow host exceptions
 * and carry on as if unfiltered, whereas custom functions, triggers and the error callback let
 * them through to the caller. Function definitions are fetched from the host in one go by
 * LoadFunctionDefinitions and then looked up by position or name.
 */
#include "engine/storage/engine_hooks.h"

#include <algorithm>

#include "engine/support/os_locale.h"

namespace velqor {

// The definition table starts at its full size with empty slots and a count of 0, so lookups find
// nothing until definitions are loaded.
TEngineHooks::TEngineHooks(IErrorRecorder* errorRecorder)
    : FErrorRecorder(errorRecorder), FFunctionDefinitions(kMaxFunctionDefinitions) {}

TEngineHooks::~TEngineHooks() = default;

void TEngineHooks::SetCryptoInitCallback(void* ClientData, pCryptoInitCallback Callback) {
    FCryptoInit.Set(ClientData, Callback);
}
void TEngineHooks::SetEncryptBlockCallback(void* ClientData, pEncryptBlockCallback Callback) {
    FEncryptBlock.Set(ClientData, Callback);
}
void TEngineHooks::SetDecryptBlockCallback(void* ClientData, pDecryptBlockCallback Callback) {
    FDecryptBlock.Set(ClientData, Callback);
}
void TEngineHooks::SetCryptoResetCallback(void* ClientData, pCryptoResetCallback Callback) {
    FCryptoReset.Set(ClientData, Callback);
}
// Compress and Decompress test their own hook separately. With only this one set, reading still
// goes through zlib, so a host with a format of its own has to set both.
void TEngineHooks::SetCompressCallback(void* ClientData, pCompressCallback Callback) {
    FCompress.Set(ClientData, Callback);
}
void TEngineHooks::SetDecompressCallback(void* ClientData, pDecompressCallback Callback) {
    FDecompress.Set(ClientData, Callback);
}
void TEngineHooks::SetTextIndexFilterCallback(void* ClientData, pTextIndexFilterCallback Callback) {
    FTextIndexFilter.Set(ClientData, Callback);
}
void TEngineHooks::SetTextIndexTokenFilterCallback(void* ClientData, pTextIndexTokenFilterCallback Callback) {
    FTextIndexTokenFilter.Set(ClientData, Callback);
}
void TEngineHooks::SetCustomFunctionCallback(void* ClientData, pFunctionCallback Callback) {
    FFunction.Set(ClientData, Callback);
}
// Only stores the procedure; the definitions arrive when LoadFunctionDefinitions is called.
void TEngineHooks::SetGetCustomFunctionsCallback(void* ClientData, pGetFunctionsCallback Callback) {
    FGetFunctions.Set(ClientData, Callback);
}
void TEngineHooks::SetTriggerCallback(void* ClientData, pTriggerCallback Callback) {
    FTrigger.Set(ClientData, Callback);
}
void TEngineHooks::SetErrorCallback(void* ClientData, pErrorCallback Callback) {
    FError.Set(ClientData, Callback);
}
void TEngineHooks::SetTransactionTriggerCallback(void* ClientData, pTransactionTriggerCallback Callback) {
    FTransactionTrigger.Set(ClientData, Callback);
}
void TEngineHooks::SetSQLTriggerCallback(void* ClientData, pSQLTriggerCallback Callback) {
    FSQLTrigger.Set(ClientData, Callback);
}

// --- Text index ---

std::string_view TEngineHooks::TextIndexFilter(const std::string& TableName, const std::string& FieldName,
                                               std::string_view In, std::string& Storage) {
    // The view returned points into either In or Storage, so both must stay alive and unchanged
    // for as long as it is used.
    if (!FTextIndexFilter) return In;
    try {
        // The host edits this copy in place, which leaves In intact as the answer if the procedure
        // throws.
        Storage.assign(In);
        FTextIndexFilter.Procedure(FTextIndexFilter.ClientData, TableName, FieldName, Storage);
        return Storage;
    } catch (...) {
        return In;
    }
}

void TEngineHooks::TextIndexTokenFilter(const std::string& TableName, const std::string& FieldName,
                                        const std::string& TextIndexToken, bool& Include) {
    // Set before the hook is tested, so without a filter every token is indexed whatever the
    // caller passed in.
    Include = true;
    if (!FTextIndexTokenFilter) return;
    try {
        FTextIndexTokenFilter.Procedure(FTextIndexTokenFilter.ClientData, TableName, FieldName,
                                        TextIndexToken, Include);
    } catch (...) {
        // The host may have cleared the flag before it threw, so it is set again: a failing filter
        // never loses a word.
        Include = true;
    }
}

void TEngineHooks::BuildWordList(const std::string& TableName, const std::string& FieldName,
                                 const uint8_t* WordBuffer, int32_t WordBufferSize,
                                 TLocaleStringList& WordList, const TCharSet& SpaceChars,
                                 const TCharSet& IncludeChars, bool Occurrences, bool PartialWords) {
    // Splits the buffer at space characters into words and replaces the content of WordList. The
    // object stored with a word is its number of occurrences when Occurrences is set, otherwise
    // the offset at which it starts.
    WordList.Clear();
    std::string word;
    word.reserve(kMaxTextIndexWordLength);
    int32_t wordStart = 0;

    // Runs at each space character and once after the loop. The empty test makes a run of spaces
    // produce no words, and the filter sees a word as it will be stored, already stripped and cut
    // to length.
    auto endWord = [&]() {
        if (word.empty()) return;
        bool include = true;
        TextIndexTokenFilter(TableName, FieldName, word, include);
        if (include) {
            if (Occurrences) {
                // A word already present keeps its entry: its object counts.
                int index = WordList.AddObject(word, 0);
                // The count stops at 65535 instead of growing further: a word that stands at 65535
                // stays there on its next occurrence.
                WordList.SetObject(index,
                                   std::min<TLocaleStringList::TObject>(65535, WordList.Objects(index) + 1));
            } else {
                WordList.AddObject(word, wordStart);
            }
        }
        // Cleared for rejected words too, or their characters would run into the next word.
        word.clear();
    };

    for (int32_t i = 0; i < WordBufferSize; ++i) {
        uint8_t c = WordBuffer[i];
        // With PartialWords an asterisk belongs to the word even if SpaceChars holds it or
        // IncludeChars lacks it.
        bool partialMark = PartialWords && c == '*';
        if (!partialMark && SpaceChars.Contains(static_cast<char>(c))) {
            endWord();
            continue;
        }
        // A word character that is not included is dropped without ending the word.
        if ((partialMark || IncludeChars.Contains(static_cast<char>(c))) &&
            word.size() < kMaxTextIndexWordLength) {
            // The offset is that of the first byte kept. If '-' is neither a space nor an included
            // character, "-ab-c" gives the word "abc" at offset 1. Bytes past the maximum length
            // are dropped in the same way, so a long word is cut, not split in two.
            if (word.empty()) wordStart = i;
            word.push_back(static_cast<char>(c));
        }
    }
    // A word that reaches the end of the buffer has no space behind it to end it.
    endWord();
}

// --- Custom functions ---

void TEngineHooks::LoadFunctionDefinitions() {
    // Without a procedure the present definitions stay as they are.
    if (!FGetFunctions) return;
    uint16_t count = 0;
    // The host fills a fresh table, and the members change only after it returns, so a procedure
    // that throws leaves the earlier definitions in place.
    TFunctionDefinitionSlots slots(kMaxFunctionDefinitions);
    FGetFunctions.Procedure(FGetFunctions.ClientData, count, slots);
    // The slots stay 1024 and the count never claims more than they hold.
    slots.resize(kMaxFunctionDefinitions);
    FFunctionDefinitions = std::move(slots);
    FFunctionCount = std::min(count, kMaxFunctionDefinitions);
}

void TEngineHooks::FreeFunctionDefinitions() {
    // Empties the slots but keeps the table at its size. Pointers handed out by the lookups are
    // borrowed from these slots and must not be used after this call or after a reload.
    for (auto& slot : FFunctionDefinitions)
        slot.reset();
    FFunctionCount = 0;
}

const TFunctionDefinition* TEngineHooks::GetFunctionDefinitionByPos(uint16_t FunctionIndex) const {
    // Positions count from 1: with three definitions, 3 reads slot 2, while 0 and 4 give null. A
    // slot the host left empty gives null as well.
    if (FunctionIndex == 0 || FunctionIndex > FFunctionCount) return nullptr;
    return FFunctionDefinitions[FunctionIndex - 1].get();
}

const TFunctionDefinition*
TEngineHooks::GetFunctionDefinitionByName(const std::string& NameOfFunction) const {
    for (uint16_t i = 0; i < FFunctionCount; ++i) {
        const TFunctionDefinition* definition = FFunctionDefinitions[i].get();
        // Slots within the count may still be empty, hence the null test. If two definitions
        // match, the one at the lower position wins.
        if (definition != nullptr && CompareTextCI(definition->FunctionName, NameOfFunction) == 0)
            return definition;
    }
    return nullptr;
}

void TEngineHooks::CustomFunction(const std::string& FunctionName, uint16_t InParamCount,
                                  const TFieldDefinition* InParamDefinitions, const uint8_t* InRecordBuffer,
                                  uint8_t ResultDataType, uint8_t ResultSubType, int32_t& ResultSize,
                                  std::vector<uint8_t>& ResultBuffer) {
    // Both results are reset first, so without a procedure the caller gets an empty buffer and
    // size 0, not values from an earlier call.
    ResultBuffer.clear();
    ResultSize = 0;
    if (!FFunction) return;
    FFunction.Procedure(FFunction.ClientData, FunctionName, InParamCount, InParamDefinitions, InRecordBuffer,
                        ResultDataType, ResultSubType, ResultSize, ResultBuffer);
}

// --- Triggers and the error callback ---

void TEngineHooks::Trigger(uint8_t TriggerType, TDataSession* DataSession, TDataDirectory* DataDirectory,
                           TBufferedFileReader* DataCursor, int32_t RecordNumber, uint8_t* RecordBuffer,
                           uint8_t* OldRecordBuffer) {
    // The record buffer is passed on as it is, not copied, so what the host writes into it is seen
    // by the caller.
    if (!FTrigger) return;
    FTrigger.Procedure(FTrigger.ClientData, TriggerType, DataSession, DataDirectory, DataCursor, RecordNumber,
                       RecordBuffer, OldRecordBuffer);
}

void TEngineHooks::Error(uint8_t ErrorType, TDataSession* DataSession, TDataDirectory* DataDirectory,
                         TBufferedFileReader* DataCursor, int32_t RecordNumber, uint8_t* RecordBuffer,
                         const std::exception& E, uint8_t& Response) {
    // Response is not touched when no procedure is set, so the caller must give it a default
    // before calling.
    if (!FError) return;
    FError.Procedure(FError.ClientData, ErrorType, DataSession, DataDirectory, DataCursor, RecordNumber,
                     RecordBuffer, E, Response);
}

void TEngineHooks::TransactionTrigger(uint8_t TriggerType, TDataSession* DataSession,
                                      TDataDirectory* DataDirectory, const std::vector<std::string>& Tables) {
    // Without a procedure the transaction goes on with no sign to the caller; an exception from
    // the host reaches it.
    if (!FTransactionTrigger) return;
    FTransactionTrigger.Procedure(FTransactionTrigger.ClientData, TriggerType, DataSession, DataDirectory,
                                  Tables);
}

void TEngineHooks::SQLTrigger(TDataSession* DataSession, TDataDirectory* DataDirectory, uint8_t StatementType,
                              const std::string& SQL, double ExecutionTime, int32_t RowsAffected) {
    if (!FSQLTrigger) return;
    FSQLTrigger.Procedure(FSQLTrigger.ClientData, DataSession, DataDirectory, StatementType, SQL,
                          ExecutionTime, RowsAffected);
}

} // namespace velqor
