#pragma once
// The credential block of the login request: a length byte and the user
// name, a length byte and the password (each at most 255 characters), zero
// padding to a multiple of 8 bytes, the whole enciphered with the session's
// cipher whether or not the connection is, so that ends with different
// encryption passwords cannot log in. It travels as its size (int32) and
// its bytes.

#include <cstdint>
#include <string>

#include "engine/storage/wire_items.h"

namespace velqor {

class TEngineHooks;

// The most a credential block holds: two length bytes and two names of 255.
constexpr int32_t kMaxCredentialBlock = 512;

struct TCredentials {
    std::string UserName;
    std::string Password;
};

// Packs the block's two items; names longer than 255 characters are cut.
void PackCredentials(TWireItemWriter& Writer, TEngineHooks& Hooks, void* Cipher,
                     const TCredentials& Credentials);
// Reads them back; a size that is not a multiple of 8 from 8 to 512, or
// lengths that pass the block, raise 15002.
TCredentials UnpackCredentials(TWireItemReader& Reader, TEngineHooks& Hooks, void* Cipher);

} // namespace velqor
