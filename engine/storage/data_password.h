#pragma once
// One table password: its text, its MD5 digest and the cipher context keyed
// by the digest. An encrypted table stores no password, only the digest
// enciphered under that same key; every block of its files is enciphered
// with the key.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/support/md5.h"

namespace velqor {

class TDataSession;
class TEngineHooks;

class TDataPassword {
  public:
    // Hooks: the cipher of the engine the owning session works for.
    TDataPassword(TDataSession* Owner, TEngineHooks& Hooks) : FDataSession(Owner), FHooks(Hooks) {}

    TDataSession* DataSession() const { return FDataSession; }
    const std::string& Password() const { return FPassword; }
    const TMD5Digest& Digest() const { return FDigest; }
    // The cipher context for the engine's Encrypt and Decrypt.
    void* Data() const { return FData.get(); }
    // The context's size when this object built it; 0 when it borrows one.
    int32_t DataSize() const { return FDataSize; }

    // Takes the password, its digest, and a cipher context built by the
    // engine from the digest's 16 bytes.
    void Initialize(const std::string& Password);
    // Whether Value is this password's digest enciphered under this
    // password's key (the form a table header stores).
    bool CompareDigest(const TMD5Digest& Value) const;
    // Whether Value is exactly this password: byte for byte, case counts.
    bool ComparePassword(const std::string& Value) const;
    // Takes Value's text and digest and shares its cipher context, which
    // stays alive while either object holds it.
    void Copy(const TDataPassword& Value);

  private:
    TDataSession* FDataSession;
    TEngineHooks& FHooks;
    std::string FPassword;
    TMD5Digest FDigest;
    std::shared_ptr<void> FData;
    int32_t FDataSize = 0;
};

} // namespace velqor
