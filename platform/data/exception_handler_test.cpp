/*
 * Raises exceptions of several kinds and checks what reaches the installed handler, through a
 * recorder that is installed for as long as it lives.
 */
#include "platform/data/exception_handler.h"

#include "engine/support/database_error.h"
#include "platform/data/abort.h"
#include "platform/data/component.h"
#include "platform/data/test_exception_recorder.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

TEST(ExceptionHandler, TheRecorderHearsFailuresButNotAborts) {
    TComponent sender;
    TExceptionRecorder recorder;
    try {
        throw EDatabaseError("Table1: Field 'X' not found");
    } catch (...) {
        HandleException(&sender);
    }
    try {
        Abort();
    } catch (...) {
        HandleException(&sender);
    }
    try {
        // An int is no std::exception, so it arrives with the generic message.
        throw 42;
    } catch (...) {
        HandleException(nullptr);
    }
    ASSERT_EQ(recorder.Records.size(), 2u);
    EXPECT_EQ(recorder.Records[0].Sender, &sender);
    EXPECT_EQ(recorder.Records[0].Message, "Table1: Field 'X' not found");
    EXPECT_EQ(recorder.Records[1].Message, "An unknown failure occurred");
}

TEST(ExceptionHandler, TheFormerHandlerComesBack) {
    int outer = 0;
    TExceptionHandler before =
        SetApplicationExceptionHandler([&](TComponent*, const std::exception&) { ++outer; });
    {
        // The recorder displaces the counting lambda in this block only: "inner" leaves the count
        // at 0, "outer" makes it 1.
        TExceptionRecorder recorder;
        HandleException(nullptr, EDatabaseError("inner"));
        EXPECT_EQ(recorder.Records.size(), 1u);
    }
    HandleException(nullptr, EDatabaseError("outer"));
    EXPECT_EQ(outer, 1);
    // The lambda refers to a local variable, so it must be replaced before the test returns.
    SetApplicationExceptionHandler(before);
}

} // namespace
} // namespace velqor
