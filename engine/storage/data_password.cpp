#include "engine/storage/data_password.h"

#include <array>

#include "engine/storage/engine_hooks.h"

namespace velqor {

void TDataPassword::Initialize(const std::string& Password) {
    FPassword = Password;
    MD5DigestOfText(FPassword, FDigest);
    const std::array<uint8_t, 16> key = FDigest.Bytes();
    FHooks.CryptoInit(key.data(), static_cast<int32_t>(key.size()), FData, FDataSize);
}

bool TDataPassword::CompareDigest(const TMD5Digest& Value) const {
    if (FData == nullptr) return false; // never initialised: no key to test with
    std::array<uint8_t, 16> bytes = Value.Bytes();
    FHooks.Decrypt(FData.get(), bytes.data(), static_cast<int32_t>(bytes.size()));
    return TMD5Digest::FromBytes(bytes.data()) == FDigest;
}

// Passwords compare as bytes: a linguistic comparison takes texts that differ
// in ignorable characters (or in ways its locale finds equal) as one, which
// would let a wrong password through.
bool TDataPassword::ComparePassword(const std::string& Value) const {
    return Value == FPassword;
}

void TDataPassword::Copy(const TDataPassword& Value) {
    FPassword = Value.FPassword;
    FDigest = Value.FDigest;
    FData = Value.FData;
    FDataSize = 0;
}

} // namespace velqor
