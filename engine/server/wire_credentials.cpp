// The login's credential block.

#include "engine/server/wire_credentials.h"

#include <algorithm>
#include <vector>

#include "engine/storage/engine_hooks.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {
// The largest length one byte can hold; two such names and their length bytes fill
// kMaxCredentialBlock exactly.
constexpr size_t kMaxName = 255;
}

void PackCredentials(TWireItemWriter& Writer, TEngineHooks& Hooks, void* Cipher,
                     const TCredentials& Credentials) {
    const size_t user = std::min(Credentials.UserName.size(), kMaxName);
    const size_t password = std::min(Credentials.Password.size(), kMaxName);
    // Adding 7 and clearing the low three bits rounds up to a multiple of 8, so 9 becomes 16. The
    // vector starts zeroed, which supplies the padding.
    std::vector<uint8_t> block((user + password + 2 + 7) & ~size_t{7}, 0);
    block[0] = static_cast<uint8_t>(user);
    std::copy_n(Credentials.UserName.begin(), user, block.begin() + 1);
    block[1 + user] = static_cast<uint8_t>(password);
    std::copy_n(Credentials.Password.begin(), password, block.begin() + 2 + user);
    // Enciphers in place, so it must come before the block is packed. The size item stays in clear
    // because the reader needs it first.
    Hooks.Encrypt(Cipher, block.data(), static_cast<int32_t>(block.size()));
    Writer.PackInt32(static_cast<int32_t>(block.size()));
    Writer.Pack(block);
}

TCredentials UnpackCredentials(TWireItemReader& Reader, TEngineHooks& Hooks, void* Cipher) {
    const int32_t size = Reader.UnpackInt32();
    if (size < 8 || size > kMaxCredentialBlock || size % 8 != 0) RaiseEngineError(VELQOR_UNCOMPRESS);
    std::vector<uint8_t> block(static_cast<size_t>(size));
    Reader.UnpackExact(block.data(), block.size());
    Hooks.Decrypt(Cipher, block.data(), size);
    TCredentials credentials;
    const size_t user = block[0];
    // Keeps the password's length byte inside the block before it is read: with 8 bytes a user
    // length of 6 puts it at index 7, and 7 is refused.
    if (user + 2 > block.size()) RaiseEngineError(VELQOR_UNCOMPRESS);
    const size_t password = block[1 + user];
    if (user + password + 2 > block.size()) RaiseEngineError(VELQOR_UNCOMPRESS);
    credentials.UserName.assign(block.begin() + 1, block.begin() + 1 + user);
    credentials.Password.assign(block.begin() + 2 + user, block.begin() + 2 + user + password);
    return credentials;
}

} // namespace velqor
