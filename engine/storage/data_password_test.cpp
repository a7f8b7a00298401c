/*
 * Exercises table passwords with the cipher of a real engine instance: what initialising one
 * leaves in it, which stored digests and texts it accepts, and how a copy shares the cipher
 * context. The tests make the stored form themselves, enciphering a password's digest under its
 * own context, and hand it to CompareDigest, which deciphers and compares. Each password refers to
 * the hooks of the fixture's instance, so the instance has to outlive it.
 */
#include "engine/storage/data_password.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "engine/storage/engine_instance.h"
#include "engine/support/os_locale.h"

namespace velqor {
namespace {

class DataPasswordTest : public ::testing::Test {
  protected:
    // A fixture member is destroyed after the locals of a test body, so the hooks outlast the
    // passwords that refer to them.
    TEngineInstance instance;

    // What a table header stores for a password: its digest enciphered under its own key.
    static TMD5Digest StoredDigest(const TDataPassword& password) {
        // Encrypt works in place, so it gets a local array and the password's own digest stays
        // plain.
        std::array<uint8_t, 16> bytes = password.Digest().Bytes();
        GetDataEngine().Hooks().Encrypt(password.Data(), bytes.data(), 16);
        return TMD5Digest::FromBytes(bytes.data());
    }
};

TEST_F(DataPasswordTest, HoldsTheDigestAndAContextKeyedByIt) {
    TDataPassword password(nullptr, instance.Handle().Hooks());
    password.Initialize("frota2024");
    TMD5Digest digest;
    MD5DigestOfText("frota2024", digest);
    EXPECT_EQ(password.Password(), "frota2024");
    EXPECT_EQ(password.Digest(), digest);
    EXPECT_NE(password.Data(), nullptr);
    EXPECT_EQ(password.DataSize(), 4184);
    // A cipher that left the bytes unchanged would make the plain digest pass as the stored form.
    EXPECT_NE(StoredDigest(password), digest);
}

TEST_F(DataPasswordTest, TheStoredDigestOfAPasswordAcceptsOnlyThatPassword) {
    TDataPassword first(nullptr, instance.Handle().Hooks()), second(nullptr, instance.Handle().Hooks()),
        other(nullptr, instance.Handle().Hooks()), empty(nullptr, instance.Handle().Hooks());
    first.Initialize("frota2024");
    second.Initialize("frota2024");
    other.Initialize("Frota2024");
    EXPECT_EQ(first.Digest(), second.Digest());
    EXPECT_TRUE(first.CompareDigest(StoredDigest(second)));
    EXPECT_TRUE(second.CompareDigest(StoredDigest(first)));
    // The case of one letter changes the digest and with it the key, so deciphering does not yield
    // the digest that other holds.
    EXPECT_FALSE(other.CompareDigest(StoredDigest(first)));
    EXPECT_FALSE(first.CompareDigest(first.Digest()));      // a plain digest is not the stored form
    EXPECT_FALSE(empty.CompareDigest(StoredDigest(first))); // never initialised
    // Comparing decrypts a copy: the context is ready for the next unit.
    EXPECT_TRUE(first.CompareDigest(StoredDigest(second)));
}

TEST_F(DataPasswordTest, PasswordsCompareByteForByte) {
    TDataPassword password(nullptr, instance.Handle().Hooks());
    password.Initialize("senha");
    EXPECT_TRUE(password.ComparePassword("senha"));
    EXPECT_FALSE(password.ComparePassword("Senha"));
    EXPECT_FALSE(password.ComparePassword("senha "));
    // A locale's comparison takes these as the same text; a password must not.
    ASSERT_EQ(CompareTextByLocale(1046, "senha", "s\xE9nha", false, 0), 0);
    EXPECT_FALSE(password.ComparePassword("s\xE9nha"));
}

TEST_F(DataPasswordTest, ACopySharesTheContextWhicheverIsDestroyedFirst) {
    auto source = std::make_unique<TDataPassword>(nullptr, instance.Handle().Hooks());
    source->Initialize("frota2024");
    // Taken while the source exists; the value depends on neither object afterwards and serves
    // both checks.
    const TMD5Digest stored = StoredDigest(*source);

    auto borrower = std::make_unique<TDataPassword>(nullptr, instance.Handle().Hooks());
    borrower->Copy(*source);
    EXPECT_EQ(borrower->Password(), "frota2024");
    EXPECT_EQ(borrower->Digest(), source->Digest());
    EXPECT_EQ(borrower->Data(), source->Data());
    EXPECT_EQ(borrower->DataSize(), 0);

    borrower.reset();
    EXPECT_TRUE(source->CompareDigest(stored));

    // Now the source goes first, and the borrower's share alone keeps the context alive for the
    // decryption.
    borrower = std::make_unique<TDataPassword>(nullptr, instance.Handle().Hooks());
    borrower->Copy(*source);
    source.reset();
    EXPECT_TRUE(borrower->CompareDigest(stored));
}

} // namespace
} // namespace velqor
