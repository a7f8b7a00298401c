#pragma once
// velqor-admin's log command: the records From to From + Count - 1 (all
// from From without --count), one line each, read from the server or from
// a log file where velqor-admin runs.

#include <cstdint>
#include <functional>
#include <iosfwd>

#include "engine/server/admin_tool/admin_tool_words.h"
#include "engine/storage/server_notify_callbacks.h"

namespace velqor::admin_tool {

// Total records; Read gives the record of a number from 1.
void PrintLog(const TOptions& Options, std::ostream& Out, int32_t Total,
              const std::function<TDataLogRecord(int32_t)>& Read);
// A log file a server wrote (its records whole, a torn tail left out): a
// rotated file, say, which the server no longer serves.
void PrintLogFile(const TOptions& Options, std::ostream& Out);

} // namespace velqor::admin_tool
