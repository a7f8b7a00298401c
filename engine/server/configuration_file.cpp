// The configuration's file: its name and password, reading it whole and
// replacing it all or nothing.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "engine/server/configuration.h"
#include "engine/storage/engine_hooks.h"
#include "engine/support/os_files.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"

namespace velqor {

namespace {

using TLock = std::lock_guard<std::recursive_mutex>;

// The least bytes one item of each list takes in the body, so that a count
// can be checked against the bytes left before anything is made for it.
constexpr size_t kMinTextBytes = 4;
// The name and three more texts at 4 bytes each when empty, plus one flag: 17. The connection
// limit is not counted because older versions do not write it, and a minimum above what some
// version writes would refuse good files.
constexpr size_t kMinUserBytes = 4 * 4 + 1;
// Name, folder and the count of authorized users. The description is missing from the oldest
// versions, so it must not be counted here.
constexpr size_t kMinDatabaseBytes = 3 * 4;
// Name and the count of users; the description came after the first version with procedures and is
// left out for the same reason.
constexpr size_t kMinProcedureBytes = 2 * 4;
// An event with empty texts takes 74 bytes: two texts, the run type, four dates and times, the
// interval, seven day flags, two day numbers, twelve month flags and the last run.
constexpr size_t kMinEventBytes = 4 + 4 + 1 + 4 * 8 + 4 + 7 + 1 + 1 + 12 + 8;
// A compressed body is never much longer than its inflated limit.
constexpr int64_t kMaxConfigFileBytes = 8 + kMaxConfigBodyBytes + kMaxConfigBodyBytes / 8;

// Takes the cause from errno at the moment of the call. WriteDurableFile and ReplaceFile save
// errno before their clean-up and put it back, so that the message tells of the failed step and
// not of the clean-up.
std::runtime_error FileError(const std::string& What, const std::string& FileName) {
    return std::runtime_error(What + " " + FileName + " (" + std::strerror(errno) + ")");
}

// The folder a file name lies in, "." for a bare name.
std::string FolderOf(const std::string& FileName) {
    // "/etc/server.scf" gives "/etc", "/server.scf" gives "/" and "server.scf" gives ".".
    const size_t slash = FileName.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : FileName.substr(0, slash);
}

// Returns the whole file or throws, never a part of it. An empty file is no failure here: it gives
// an empty vector, which ReadFromFile then refuses as too short.
std::vector<uint8_t> ReadWholeFile(const std::string& FileName) {
    const TFileHandle handle = OpenFileHandle(FileName, true, false, false, false);
    if (handle == kInvalidFileHandle) throw FileError("cannot open", FileName);
    std::vector<uint8_t> bytes;
    const int64_t size = FileHandleSize(handle);
    // The size is checked before the buffer is made, so a huge file put under this name costs no
    // memory.
    bool ok = size >= 0 && size <= kMaxConfigFileBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        ok = size == 0 || ReadFileHandleAt(handle, bytes.data(), static_cast<int32_t>(size), 0) ==
                              static_cast<int32_t>(size);
    }
    CloseFileHandle(handle);
    if (!ok) throw FileError("cannot read", FileName);
    return bytes;
}

// Creates FileName with Bytes and makes them durable; removes it again on
// failure. Only the server's own user may read it: it holds every user's
// password, enciphered with a key that may be the well-known default.
void WriteDurableFile(const std::string& FileName, const std::vector<uint8_t>& Bytes) {
    const TFileHandle handle = CreateFileHandle(FileName, false, false);
    if (handle == kInvalidFileHandle) throw FileError("cannot create", FileName);
    // The mode is narrowed before the first byte goes in, so the content is at no time readable
    // under the wider mode a umask may leave. A short write counts as a failure, and the flush
    // comes last so that it covers everything written.
    const bool ok = fchmod(handle, S_IRUSR | S_IWUSR) == 0 &&
                    WriteFileHandle(handle, Bytes.data(), static_cast<int32_t>(Bytes.size())) ==
                        static_cast<int32_t>(Bytes.size()) &&
                    FlushFileHandle(handle);
    // Closing and deleting may both change errno, so the cause is kept aside first.
    const int error = errno;
    CloseFileHandle(handle);
    if (!ok) {
        DeleteFileByName(FileName);
        errno = error;
        throw FileError("cannot write", FileName);
    }
}

// Puts the version together from eight bytes, lowest first: 0C AD 00 00 00 00 00 00 is 0xAD0C, or
// 44300. The caller must have made sure that eight bytes are there.
int64_t ReadVersion(const std::vector<uint8_t>& Bytes) {
    uint64_t version = 0;
    for (int i = 0; i < 8; ++i)
        version |= uint64_t(Bytes[static_cast<size_t>(i)]) << (8 * i);
    return static_cast<int64_t>(version);
}

} // namespace

std::string TConfiguration::ConfigFileName(const std::string& GivenName) {
    if (GivenName.empty()) return kDefaultConfigFileName;
    return ForceExtension(GivenName, ".scf", ".scf");
}

std::string TConfiguration::PreviousCopyName(const std::string& FileName) {
    return ForceExtension(FileName, ".scf", ".scb");
}

void TConfiguration::SetFileName(const std::string& Value) {
    TLock lock(FSection);
    FFileName = Value;
}

std::string TConfiguration::FileName() const {
    TLock lock(FSection);
    return FFileName;
}

void TConfiguration::SetPassword(const std::string& Value) {
    TLock lock(FSection);
    // The same password in another letter case changes nothing, and the earlier spelling stays.
    // The test of FData lets the first call through even when the texts match, as there is no key
    // yet.
    if (FData && CompareTextCI(Value, FPassword) == 0) return;
    FPassword = Value;
    MD5DigestOfText(FPassword, FDigest);
    const auto key = FDigest.Bytes();
    // Only the key in memory changes. The configuration is not marked dirty, so the file stays
    // under its old key until the next change is written.
    FHooks.CryptoInit(key.data(), static_cast<int32_t>(key.size()), FData, FDataSize);
}

std::string TConfiguration::Password() const {
    TLock lock(FSection);
    return FPassword;
}

bool TConfiguration::IsDirty() const {
    TLock lock(FSection);
    return FIsDirty;
}

// --- The file ---

void TConfiguration::ReadFromFile() {
    TLock lock(FSection);
    Clear();
    FReadError.clear();
    if (!FileExistsByName(FFileName)) {
        // A missing file is no read error: FReadError stays empty, which lets the first change
        // create the file.
        SetDefault();
    } else {
        try {
            std::vector<uint8_t> bytes = ReadWholeFile(FFileName);
            if (bytes.size() < 8) throw TConfigBufferError("it is too short to hold a configuration");
            const int64_t version = ReadVersion(bytes);
            // The version stands unenciphered before the body, so an unknown one is refused before
            // any deciphering is tried.
            if (version < kConfigOldestVersion || version > kConfigVersion)
                throw TConfigBufferError("its version " + std::to_string(version) + " is not known");
            uint8_t* body = bytes.data() + 8;
            const auto bodySize = static_cast<int32_t>(bytes.size() - 8);
            // Undoes BuildFile's steps in reverse order: deciphers in place, then inflates. A
            // wrong key is not noticed here but shows when the bytes do not inflate.
            FHooks.Decrypt(FData.get(), body, bodySize);
            std::vector<uint8_t> plain;
            try {
                FHooks.Decompress(body, bodySize, plain, kMaxConfigBodyBytes);
            } catch (const std::exception&) {
                throw TConfigBufferError("it does not decipher with the configuration password (a wrong "
                                         "ServerConfigPassword, or the file is damaged)");
            }
            // The version goes along because it decides which fields the body carries.
            ReadBody(plain.data(), plain.size(), version);
        } catch (const std::exception& E) {
            // Nothing of a damaged file is kept: a half-read configuration
            // could hold a user without the databases meant for it.
            Log(kConfigCorruptedText);
            Clear();
            SetDefault();
            FReadError = E.what();
            // A filled FReadError is what stops WriteToFile from replacing the file, so it must
            // not stay empty after a failure.
            if (FReadError.empty()) FReadError = "it cannot be read";
        }
    }
    // What was read matches the file, and defaults are not written by themselves; only a later
    // change makes the file.
    FIsDirty = false;
}

std::string TConfiguration::ReadError() const {
    TLock lock(FSection);
    return FReadError;
}

// Reads the fields in exactly the order BuildBody writes them, so a field added to one needs its
// match in the other. It fills the members as it goes and may throw halfway; ReadFromFile holds
// the lock, clears them first and clears them again on a throw.
void TConfiguration::ReadBody(const uint8_t* Data, size_t Size, int64_t Version) {
    TConfigReader reader(Data, Size);
    for (auto* list : {&FAuthorizedAddresses, &FBlockedAddresses}) {
        // The count is checked against the bytes left, at 4 for each text, so a damaged count
        // fails here and not after a long loop.
        const int32_t count = reader.ReadCount(kMinTextBytes);
        for (int32_t i = 0; i < count; ++i)
            list->push_back(reader.ReadString());
    }
    FDenyLogins = reader.ReadBool();
    FMaxConnections = reader.ReadWord();
    FTimeout = reader.ReadWord();
    FDeadSessionInterval = reader.ReadWord();
    FDeadSessionExpires = reader.ReadWord();
    FMaxDeadSessions = reader.ReadWord();
    FTemporaryDirectory = reader.ReadString();

    int32_t count = reader.ReadCount(kMinUserBytes);
    for (int32_t i = 0; i < count; ++i) {
        std::string name = reader.ReadString();
        TConfigUser user;
        user.ReadFromBuffer(reader, Version);
        // emplace keeps the entry already there, so of two users with the same name the first one
        // in the file stands.
        FUsers.emplace(std::move(name), std::move(user));
    }
    count = reader.ReadCount(kMinDatabaseBytes);
    for (int32_t i = 0; i < count; ++i) {
        std::string name = reader.ReadString();
        TConfigDatabase database;
        database.ReadFromBuffer(reader, Version);
        FDatabases.emplace(std::move(name), std::move(database));
    }
    // Older versions have no procedure section at all, not even a zero count, so reading one would
    // take the event count for it.
    if (Version >= kConfigProcedures) {
        count = reader.ReadCount(kMinProcedureBytes);
        for (int32_t i = 0; i < count; ++i) {
            std::string name = reader.ReadString();
            TConfigProcedure procedure;
            procedure.ReadFromBuffer(reader, Version);
            FProcedures.emplace(std::move(name), std::move(procedure));
        }
    }
    count = reader.ReadCount(kMinEventBytes);
    for (int32_t i = 0; i < count; ++i) {
        std::string name = reader.ReadString();
        TConfigEvent event;
        event.ReadFromBuffer(reader, Version);
        FEvents.emplace(std::move(name), std::move(event));
    }
    // The settings of dead sessions' locks and of lock waits follow the
    // events, then the session bounds; a file written before them ends there
    // and keeps the defaults.
    if (reader.Left() != 0) {
        FDeadRelease = reader.ReadWord();
        FMaxLockWait = reader.ReadWord();
    }
    if (reader.Left() != 0) {
        FSessionBounds.MaxCursors = reader.ReadWord();
        FSessionBounds.MaxStatements = reader.ReadWord();
        FSessionBounds.SessionMemoryMB = reader.ReadWord();
        FSessionBounds.ServerMemoryMB = reader.ReadWord();
    }
    if (reader.Left() != 0) throw TConfigBufferError("the configuration body goes on after its end");
}

std::vector<uint8_t> TConfiguration::BuildBody() const {
    // The body is written in the engine's own version whatever version was read, which is how an
    // older file is brought up to date by its first change.
    const int64_t version = FEngineVersion;
    TConfigWriter writer;
    for (const auto* list : {&FAuthorizedAddresses, &FBlockedAddresses}) {
        writer.WriteInt32(static_cast<int32_t>(list->size()));
        for (const std::string& address : *list)
            writer.WriteString(address);
    }
    writer.WriteBool(FDenyLogins);
    writer.WriteWord(FMaxConnections);
    writer.WriteWord(FTimeout);
    writer.WriteWord(FDeadSessionInterval);
    writer.WriteWord(FDeadSessionExpires);
    writer.WriteWord(FMaxDeadSessions);
    writer.WriteString(FTemporaryDirectory);
    writer.WriteInt32(static_cast<int32_t>(FUsers.size()));
    for (const auto& [name, user] : FUsers) {
        writer.WriteString(name);
        user.WriteToBuffer(writer, version);
    }
    writer.WriteInt32(static_cast<int32_t>(FDatabases.size()));
    for (const auto& [name, database] : FDatabases) {
        writer.WriteString(name);
        database.WriteToBuffer(writer, version);
    }
    writer.WriteInt32(static_cast<int32_t>(FProcedures.size()));
    for (const auto& [name, procedure] : FProcedures) {
        writer.WriteString(name);
        procedure.WriteToBuffer(writer, version);
    }
    writer.WriteInt32(static_cast<int32_t>(FEvents.size()));
    for (const auto& [name, event] : FEvents) {
        writer.WriteString(name);
        event.WriteToBuffer(writer, version);
    }
    // These two groups are written each time, though ReadBody accepts a body that ends before
    // either. New settings belong after them, as earlier files are told apart only by where they
    // end.
    writer.WriteWord(FDeadRelease);
    writer.WriteWord(FMaxLockWait);
    writer.WriteWord(FSessionBounds.MaxCursors);
    writer.WriteWord(FSessionBounds.MaxStatements);
    writer.WriteWord(FSessionBounds.SessionMemoryMB);
    writer.WriteWord(FSessionBounds.ServerMemoryMB);
    return std::move(writer.Bytes());
}

std::vector<uint8_t> TConfiguration::BuildFile() const {
    const std::vector<uint8_t> body = BuildBody();
    // The same limit that ReadFromFile sets on inflating, so no file is written that could not be
    // read back.
    if (body.size() > static_cast<size_t>(kMaxConfigBodyBytes))
        throw std::runtime_error("the configuration is larger than its file may hold");
    std::vector<uint8_t> compressed;
    FHooks.Compress(body.data(), static_cast<int32_t>(body.size()), 9, compressed);
    std::vector<uint8_t> file(8 + compressed.size());
    const auto version = static_cast<uint64_t>(FEngineVersion);
    for (int i = 0; i < 8; ++i)
        file[static_cast<size_t>(i)] = uint8_t(version >> (8 * i));
    std::memcpy(file.data() + 8, compressed.data(), compressed.size());
    // Enciphering starts after the eight version bytes, which stay plain for ReadVersion.
    FHooks.Encrypt(FData.get(), file.data() + 8, static_cast<int32_t>(compressed.size()));
    return file;
}

// For "doduri.scf" the old bytes go to "doduri.scb.tmp" and then to "doduri.scb", and the new ones
// to "doduri.scf.tmp" and then to "doduri.scf". The old file is copied and not renamed, so its
// name holds a complete file until the new one takes its place.
void TConfiguration::ReplaceFile(const std::vector<uint8_t>& FileBytes) {
    const std::string folder = FolderOf(FFileName);
    if (FileExistsByName(FFileName)) {
        const std::string previous = PreviousCopyName(FFileName);
        WriteDurableFile(previous + ".tmp", ReadWholeFile(FFileName));
        if (!ReplaceFileByName(previous + ".tmp", previous)) throw FileError("cannot replace", previous);
    }
    const std::string temporary = FFileName + ".tmp";
    WriteDurableFile(temporary, FileBytes);
    if (!ReplaceFileByName(temporary, FFileName)) {
        const int error = errno;
        DeleteFileByName(temporary);
        errno = error;
        throw FileError("cannot replace", FFileName);
    }
    // The bytes were flushed earlier, but the new names live in the folder, which needs a sync of
    // its own to last through a power loss.
    if (!SyncFolder(folder)) throw FileError("cannot sync the folder of", FFileName);
}

// True means the file needs nothing more. On failure the cause is logged, not thrown, and FIsDirty
// stays set, so the next change tries again with everything in memory.
bool TConfiguration::WriteToFile() {
    TLock lock(FSection);
    if (!FIsDirty) return true;
    try {
        // Whatever the file holds is the administrator's: a configuration
        // made up in its place never replaces it.
        if (!FReadError.empty())
            throw std::runtime_error("the file " + FFileName +
                                     " could not be read and is left as it is: " + FReadError);
        ReplaceFile(BuildFile());
        FIsDirty = false;
        return true;
    } catch (const std::exception& E) {
        Log(std::string("Server could not save configuration file to disk - ") + E.what());
        return false;
    }
}

// Sets FIsDirty without taking the lock, so the caller must hold FSection; WriteToFile can lock it
// again because the mutex is recursive. The result is dropped: a change holds in memory even when
// it cannot be saved.
void TConfiguration::Changed() {
    FIsDirty = true;
    WriteToFile();
}

} // namespace velqor
