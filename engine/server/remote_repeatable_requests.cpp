#include "engine/server/remote_repeatable_requests.h"

#include <algorithm>
#include <array>

#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// A cursor's reads and moves carry the client's position, so the server
// answers them the same however often they come.
constexpr std::array kRepeatable = {
    REQUEST_PING,
    REQUEST_SESSIONPARAMS, // sets the same values again
    REQUEST_GETTABLENAMES,
    REQUEST_BACKUPINFO,
    REQUEST_SETTOBEGIN,
    REQUEST_SETTOEND,
    REQUEST_SETTORECNO,
    REQUEST_SETTOCURSOR,
    REQUEST_GETCURRECORD,
    REQUEST_GETNEXTRECORD,
    REQUEST_GETPRIORRECORD,
    REQUEST_SETTOBOOKMARK,
    REQUEST_FIND,
    REQUEST_LOCATE,
    REQUEST_GETDATAHEADER,
    REQUEST_TABLEEXISTS,
    REQUEST_TABLESIZE,
    REQUEST_GETBLOBSIZE,
    REQUEST_GETFILTEROPTIMIZELEVEL,
    REQUEST_GETDBNAMES,
    REQUEST_GETPROCNAMES,
    REQUEST_GETDBUSER,
    REQUEST_GETSERVERNAME,
    REQUEST_GETSERVERDESC,
    REQUEST_GETDATETIME,
    REQUEST_GETUTCDATETIME,
    REQUEST_READNEXTRECORDBLOCK,
    REQUEST_READPRIORRECORDBLOCK,
    REQUEST_READFIRSTRECORDBLOCK,
    REQUEST_READLASTRECORDBLOCK,
    REQUEST_READABSOLUTERECORDBLOCK,
    REQUEST_READBOOKMARKRECORDBLOCK,
    REQUEST_REFRESHRECORDBLOCK,
};

} // namespace

bool RequestChangesNothing(uint16_t RequestCode) {
    return std::find(kRepeatable.begin(), kRepeatable.end(), RequestCode) != kRepeatable.end();
}

} // namespace velqor
