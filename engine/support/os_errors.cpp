#include "engine/support/os_errors.h"

#include "engine/support/engine_error.h"

#include <cerrno>

namespace velqor {
namespace {

thread_local int32_t tLastOSError = 0;

} // namespace

int32_t LastOSError() {
    return tLastOSError;
}

void SetLastOSError(int32_t error) {
    tLastOSError = error;
}

uint16_t OSErrorToEngineError(int32_t error) {
    switch (error) {
    // The file or a folder on its path is missing.
    case ENOENT:
    case ENOTDIR:
        return VELQOR_OSENOENT;
    case EMFILE:
    case ENFILE:
        return VELQOR_OSEMFILE;
    // Refused: permissions, another holder's share lock, an existing
    // target, a read-only file system, a folder where a file was meant.
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
    case EEXIST:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return VELQOR_OSEACCES;
    case EBADF:
        return VELQOR_OSEBADF;
    case ENOMEM:
        return VELQOR_OSENOMEM;
    case ENODEV:
    case ENXIO:
        return VELQOR_OSENODEV;
    case EXDEV:
        return VELQOR_OSENOTSAM;
    // Anything else, a name with no spelling on the file system (EILSEQ)
    // among them, is reported with its number.
    default:
        return VELQOR_OSUNKNOWN;
    }
}

uint16_t LastOSErrorToEngineError() {
    return OSErrorToEngineError(tLastOSError);
}

} // namespace velqor
