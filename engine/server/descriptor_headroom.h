#pragma once
// Whether the process can still afford a new session's descriptors: the
// server refuses a session up front rather than fail inside it when the
// operating system runs out of files for the process.

#include <cstddef>

namespace velqor {

// Descriptors the process holds now.
size_t OpenDescriptorCount();
// True while more than the reserve stays free under the soft limit of
// descriptors: 64, or a sixteenth of the limit when that is more.
bool HaveDescriptorHeadroom();

} // namespace velqor
