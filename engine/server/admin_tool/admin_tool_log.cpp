// velqor-admin's log: the server's records, one line each.

#include "engine/server/admin_tool/admin_tool_log.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <ostream>

#include "engine/support/bytes.h"

namespace velqor::admin_tool {

// Turns fixed-size log records into one line of text each, whatever their source. PrintLog walks
// the record numbers and asks Read for each record, so the same layout serves a server and a file.
// PrintLogFile passes a Read that seeks in its open stream, and an exception thrown by Read ends
// the listing after the lines already written.
void PrintLog(const TOptions& Options, std::ostream& Out, int32_t Total,
              const std::function<TDataLogRecord(int32_t)>& Read) {
    // Summed in 64 bits because From + Count - 1 can pass INT32_MAX. From 2 with Count 3 ends at
    // record 4; Count 0 ends before From and prints nothing.
    const int32_t last =
        Options.Count < 0 ? Total : std::min<int64_t>(Total, int64_t(Options.From) + Options.Count - 1);
    static const char* const categories[] = {"info", "warning", "error"};
    for (int32_t number = Options.From; number <= last; ++number) {
        const TDataLogRecord record = Read(number);
        const double when = std::bit_cast<double>(GetLE<uint64_t>(record.data()));
        // A text field is a length byte at At, then its characters: text(10) starts at byte 11.
        const auto text = [&](size_t At) {
            return std::string(reinterpret_cast<const char*>(record.data() + At + 1), record[At]);
        };
        Out << number << ' ' << DateText(when) << ' ' << (record[8] < 3 ? categories[record[8]] : "?") << ' '
            << text(10);
        const std::string user = text(344), address = text(282);
        if (!user.empty() || !address.empty()) Out << " [" << user << '@' << address << ']';
        Out << '\n';
    }
}

void PrintLogFile(const TOptions& Options, std::ostream& Out) {
    std::ifstream file(Options.LogFile, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read the log file '" + Options.LogFile + "'");
    file.seekg(0, std::ios::end);
    const auto size = static_cast<int64_t>(file.tellg());
    const auto total = static_cast<int32_t>(std::min<int64_t>(size / kDataLogRecordSize, INT32_MAX));
    PrintLog(Options, Out, total, [&](int32_t Number) {
        TDataLogRecord record{};
        file.seekg(static_cast<std::streamoff>(Number - 1) * kDataLogRecordSize);
        file.read(reinterpret_cast<char*>(record.data()), kDataLogRecordSize);
        if (!file) throw std::runtime_error("cannot read the log file '" + Options.LogFile + "'");
        return record;
    });
}

} // namespace velqor::admin_tool
