#pragma once
// Test helpers for the table files: a table object that owns nothing but
// answers what the files ask, with a real password and cipher, and the raw
// bytes of a file.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_password.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_file_owner.h"
#include "engine/storage/test_file_bytes.h"
#include "engine/storage/test_raised_code.h"
#include "engine/support/engine_error.h"
#include "engine/support/test_temp_folder.h"

namespace velqor::testing {

class TFakeTable : public ITableFileOwner {
  public:
    TFakeTable() : Password(nullptr, GetDataEngine().Hooks()) {}

    // The data file, once made: sizes and fields come from its header.
    TDataFile* Data = nullptr;
    int32_t PageSize = 1024;
    int32_t BlockSize = 512;
    std::vector<TFieldDefinition> Fields;
    // Record slots of the table without a data file.
    int32_t Slots = 1000;
    bool Encrypted = false;
    TDataPassword Password;
    bool PasswordKnown = true;
    bool Written = false;
    bool Force = false;
    bool IsRepairing = false;
    std::vector<std::string> Log;
    // The engine that records the files' failures.
    TDataEngine* Engine = &GetDataEngine();

    void UsePassword(const std::string& text) {
        Encrypted = true;
        Password.Initialize(text);
    }
    // What a header stores for the password: its digest enciphered with it.
    TMD5Digest StoredDigest() {
        auto bytes = Password.Digest().Bytes();
        GetDataEngine().Hooks().Encrypt(Password.Data(), bytes.data(), 16);
        return TMD5Digest::FromBytes(bytes.data());
    }

    bool WrittenTo() const override { return Written; }
    void MarkWrittenTo() override { Written = true; }
    bool ForceBufferFlush() const override { return Force; }
    bool CheckForTableChanges(TBufferedFileReader*) override { return false; }
    std::string TableName() const override { return "T07_ABAS"; }
    std::string ProperDataDirectoryName() const override { return "Frota"; }
    std::string ProperTableName() const override { return "T07_ABAS"; }
    IErrorRecorder* ErrorRecorder() const override { return Engine; }
    bool IsEncrypted() const override { return Data != nullptr ? Data->Encrypted() : Encrypted; }
    void Encrypt(uint8_t* Buffer, int32_t BufferSize) override {
        GetDataEngine().Hooks().Encrypt(Password.Data(), Buffer, BufferSize);
    }
    void Decrypt(uint8_t* Buffer, int32_t BufferSize) override {
        GetDataEngine().Hooks().Decrypt(Password.Data(), Buffer, BufferSize);
    }
    void VerifyDigest(const TMD5Digest& Value) override {
        if (!PasswordKnown || !Password.CompareDigest(Value))
            RaiseTableError(*this, VELQOR_NOTSUFFTABLERIGHTS);
    }
    int32_t IndexPageSize() const override { return Data != nullptr ? Data->IndexPageSize() : PageSize; }
    int32_t BlobBlockSize() const override { return Data != nullptr ? Data->BlobBlockSize() : BlockSize; }
    const std::vector<TFieldDefinition>& FieldDefinitions() const override {
        return Data != nullptr ? Data->FieldDefinitions() : Fields;
    }
    int32_t IndexKeyLimit() const override { return Data != nullptr ? Data->IOBlocksUsed() : Slots; }
    bool Repairing() const override { return IsRepairing; }
    void DoLog(TBufferedFileReader*, const std::string& Line) override { Log.push_back(Line); }
    int32_t RecordReadAheadCount(TBufferedFileReader*, int32_t ReadAheadBuffers, uint8_t) override {
        return ReadAheadBuffers;
    }
    int32_t BlobReadAheadBlocks(TBufferedFileReader*) override { return 4; }
};

// The ground of a table file test: an engine instance, and a folder for the
// files that goes away after the test.
class TableFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        instance.Handle().Initialize("velqor.lck");
    }

    TempFolder folder;
    TEngineInstance instance;
};

} // namespace velqor::testing
