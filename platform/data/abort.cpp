/*
 * Throws a default-made EAbort, so control does not return to the caller.
 */
#include "platform/data/abort.h"

namespace velqor {

void Abort() {
    throw EAbort();
}

} // namespace velqor
