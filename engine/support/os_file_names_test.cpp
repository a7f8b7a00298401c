#include "engine/support/os_file_names.h"

#include <gtest/gtest.h>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <string>

namespace velqor {
namespace {

TEST(FileNameSpelling, NamesRoundTripBetweenWindows1252AndUTF8) {
    struct Case {
        const char* engine;
        const char* system;
    };
    const Case cases[] = {
        {"", ""},
        {"T07_ABAS.dat", "T07_ABAS.dat"},
        {"/tmp/jo\xE3o/", "/tmp/jo\xC3\xA3o/"},
        {"Manuten\xE7\xE3o.dat", "Manuten\xC3\xA7\xC3\xA3o.dat"},
        {"MANUTEN\xC7\xC3O", "MANUTEN\xC3\x87\xC3\x83O"},
        {"\x80", "\xE2\x82\xAC"},             // the euro sign
        {"\x99\x9F", "\xE2\x84\xA2\xC5\xB8"}, // trade mark, 'Y' with diaeresis
        {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
        {"\x01\x7F", "\x01\x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        std::string utf8;
        ASSERT_TRUE(Windows1252ToUTF8(c.engine, utf8));
        EXPECT_EQ(utf8, c.system);
        std::string back;
        ASSERT_TRUE(Windows1252FromUTF8(utf8, back));
        EXPECT_EQ(back, c.engine);
    }
}

TEST(FileNameSpelling, TheUndefinedBytesHaveNoUTF8Form) {
    for (const char b : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
        SCOPED_TRACE(static_cast<int>(static_cast<uint8_t>(b)));
        std::string result = "kept";
        EXPECT_FALSE(Windows1252ToUTF8(std::string("a") + b + "b.dat", result));
        EXPECT_EQ(result, "kept");
        // Their C1 namesakes are no Windows-1252 characters either.
        const char c1[] = {'\xC2', b, '\0'};
        EXPECT_FALSE(Windows1252FromUTF8(c1, result));
    }
}

// Every defined byte against ICU's own converter, which the rest of the
// engine's text handling follows.
TEST(FileNameSpelling, EveryDefinedByteAgreesWithICU) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("windows-1252", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    int defined = 0;
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        std::string utf8;
        if (!Windows1252ToUTF8(byte, utf8)) continue;
        ++defined;
        UChar u[4];
        status = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(converter, u, 4, byte.data(), 1, &status);
        char expected[8];
        int32_t length = 0;
        u_strToUTF8(expected, sizeof expected, &length, u, n, &status);
        ASSERT_TRUE(U_SUCCESS(status)) << b;
        EXPECT_EQ(utf8, std::string(expected, static_cast<size_t>(length))) << b;
    }
    ucnv_close(converter);
    EXPECT_EQ(defined, 255 - 5);
}

TEST(FileNameSpelling, UTF8NamesWithoutAWindows1252SpellingAreRefused) {
    struct Case {
        const char* text;
        const char* failed; // the result, one stand-in per unspellable character or bad byte
    };
    const Case cases[] = {
        {"\xE6\x97\xA5\xE6\x9C\xAC.dat", "\x81\x81.dat"}, // CJK
        {"a\xF0\x9F\x98\x80", "a\x81"},                   // outside the basic plane
        {"\xC0\xAF", "\x81\x81"},                         // an overlong '/'
        {"\xE0\x80\xAE", "\x81\x81\x81"},                 // an overlong '.'
        {"\xED\xA0\x80", "\x81\x81\x81"},                 // a surrogate
        {"\xF4\x90\x80\x80", "\x81\x81\x81\x81"},         // above U+10FFFF
        {"ab\xC3", "ab\x81"},                             // cut short
        {"bad\xFF.dat", "bad\x81.dat"},                   // a name in another single-byte code page
        {"\xC3\xA3\x80", "\xE3\x81"},                     // a lone continuation byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string result;
        EXPECT_FALSE(Windows1252FromUTF8(c.text, result));
        EXPECT_EQ(result, c.failed);
    }
}

} // namespace
} // namespace velqor
