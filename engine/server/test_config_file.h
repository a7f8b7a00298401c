/*
 * Keeps log entries in memory for a test to read back, and builds the bytes of a configuration
 * file. Server threads may log while the test reads, so a mutex guards the list and readers get
 * copies. The file builder hashes the password into a key, compresses the body, enciphers it and
 * puts the plain version in front.
 */
#pragma once
// Test support for the server's configuration: a log that records its
// entries, and a writer of configuration files of any version and body.

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/server/config_buffer.h"
#include "engine/server/server_log.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/test_file_bytes.h"
#include "engine/support/md5.h"

namespace velqor::testing {

class TLogRecorder : public IServerLog {
  public:
    void LogEvent(TLogCategory Category, TLogEventType EventType, const std::string& Text) override {
        std::lock_guard guard(FSection);
        FEntries.push_back({Category, EventType, Text});
    }
    struct TEntry {
        TLogCategory Category;
        TLogEventType EventType;
        std::string Text;
    };
    std::vector<TEntry> Entries() const {
        std::lock_guard guard(FSection);
        return FEntries;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        // Entries() takes the lock itself and returns a copy, so this loop runs unlocked; holding
        // the mutex here as well would lock it twice.
        for (const TEntry& entry : Entries())
            texts.push_back(entry.Text);
        return texts;
    }
    void Clear() {
        std::lock_guard guard(FSection);
        FEntries.clear();
    }

  private:
    mutable std::mutex FSection;
    std::vector<TEntry> FEntries;
};

// A configuration file of Version holding Body, compressed and enciphered
// as the server writes its own.
inline std::vector<uint8_t> ConfigFileBytes(TEngineHooks& Hooks, int64_t Version,
                                            const std::vector<uint8_t>& Body,
                                            const std::string& Password = "quorumplank") {
    TMD5Digest digest;
    MD5DigestOfText(Password, digest);
    const auto key = digest.Bytes();
    std::shared_ptr<void> data;
    int32_t dataSize = 0;
    Hooks.CryptoInit(key.data(), static_cast<int32_t>(key.size()), data, dataSize);
    std::vector<uint8_t> compressed;
    Hooks.Compress(Body.data(), static_cast<int32_t>(Body.size()), 9, compressed);
    // The version takes eight bytes, lowest first: 0x0102 becomes 02 01 and six zeros.
    std::vector<uint8_t> file(8);
    for (int i = 0; i < 8; ++i)
        file[static_cast<size_t>(i)] = uint8_t(static_cast<uint64_t>(Version) >> (8 * i));
    // Enciphers in place, after compression because enciphered bytes hardly shrink. The version
    // stays outside, so it can be read without the password.
    Hooks.Encrypt(data.get(), compressed.data(), static_cast<int32_t>(compressed.size()));
    file.insert(file.end(), compressed.begin(), compressed.end());
    return file;
}

} // namespace velqor::testing
