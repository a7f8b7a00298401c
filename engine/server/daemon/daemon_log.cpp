// The log file of velqor-server.

#include "engine/server/daemon/daemon_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "engine/storage/data_engine.h"

namespace velqor {

namespace {

// Keeps the server's log as fixed-size records in a file and echoes them as text on stderr. Attach
// gives the engine three plain functions with the log object as ClientData; they cast it back and
// pass the call to Append, Count or Read, so the object must outlive their use. One mutex guards
// the descriptor those methods share with Reopen.
bool AppendCallback(void* ClientData, const TDataLogRecord& Record) {
    static_cast<TDaemonLog*>(ClientData)->Append(Record);
    return true;
}

bool CountCallback(void* ClientData, int32_t& LogCount) {
    LogCount = static_cast<TDaemonLog*>(ClientData)->Count();
    return true;
}

bool RecordCallback(void* ClientData, int32_t Number, TDataLogRecord& Record) {
    return static_cast<TDaemonLog*>(ClientData)->Read(Number, Record);
}

// The byte at At holds the length and the text follows it. Room caps that length: a stored 200
// with Room 60 yields 60 characters, so the read stays inside the field.
std::string ShortString(const uint8_t* At, size_t Room) {
    return std::string(reinterpret_cast<const char*>(At + 1), std::min<size_t>(At[0], Room));
}

int OpenLogFile(const std::string& FileName) {
    return open(FileName.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
}

} // namespace

TDaemonLog::TDaemonLog(const std::string& FileName) : FFileName(FileName) {
    FDescriptor = OpenLogFile(FileName);
    if (FDescriptor < 0)
        throw std::runtime_error("cannot open the log file '" + FileName + "': " + std::strerror(errno));
}

TDaemonLog::~TDaemonLog() {
    if (FDescriptor >= 0) close(FDescriptor);
}

bool TDaemonLog::Reopen() {
    const int descriptor = OpenLogFile(FFileName);
    if (descriptor < 0) return false;
    // Opening came before the lock, so a slow or failed open does not hold up logging. The swap
    // needs the lock, or another thread could use a closed descriptor.
    std::lock_guard lock(FSection);
    close(FDescriptor);
    FDescriptor = descriptor;
    return true;
}

void TDaemonLog::Append(const TDataLogRecord& Record) {
    std::lock_guard lock(FSection);
    // A record is written whole or not at all: a torn tail would shift every later number.
    struct stat info {};
    // With 416-byte records, a 1000-byte file is cut back to 832, two whole records. If the cut
    // fails, the new record is dropped.
    if (fstat(FDescriptor, &info) == 0 && info.st_size % kDataLogRecordSize != 0)
        if (ftruncate(FDescriptor, info.st_size - info.st_size % kDataLogRecordSize) != 0) return;
    size_t done = 0;
    while (done < Record.size()) {
        const ssize_t wrote = write(FDescriptor, Record.data() + done, Record.size() - done);
        // An interrupted write is retried, and a short one continues from done.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
    }
    std::cerr << TextLine(Record) << '\n';
}

int32_t TDaemonLog::Count() const {
    std::lock_guard lock(FSection);
    struct stat info {};
    if (fstat(FDescriptor, &info) != 0) return 0;
    // The division leaves a partial tail uncounted.
    return static_cast<int32_t>(info.st_size / kDataLogRecordSize);
}

bool TDaemonLog::Read(int32_t Number, TDataLogRecord& Record) const {
    std::lock_guard lock(FSection);
    if (Number < 1) return false;
    // Record 1 starts at offset 0 and record 3 at 832; past the end pread comes up short, giving
    // false.
    const off_t at = static_cast<off_t>(Number - 1) * kDataLogRecordSize;
    return pread(FDescriptor, Record.data(), Record.size(), at) == static_cast<ssize_t>(Record.size());
}

void TDaemonLog::Attach(TDataEngine& Engine) {
    Engine.SetServerLogEventCallback(this, &AppendCallback);
    Engine.SetServerLogCountCallback(this, &CountCallback);
    Engine.SetServerLogRecordCallback(this, &RecordCallback);
}

std::string TDaemonLog::TextLine(const TDataLogRecord& Record) {
    static constexpr const char* kCategories[] = {"information", "warning", "error"};
    // Category values of 3 and above are shown as errors, which keeps the index inside
    // kCategories.
    const uint8_t category = Record[8] < 3 ? Record[8] : 2;
    std::string line =
        std::string("velqor-server: ") + kCategories[category] + ": " + ShortString(&Record[10], 255);
    const std::string address = ShortString(&Record[282], 60);
    const std::string user = ShortString(&Record[344], 30);
    if (!address.empty()) line += " [" + address + "]";
    if (!user.empty()) line += " user " + user;
    return line;
}

} // namespace velqor
