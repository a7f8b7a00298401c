// The string list: lines from a text and back, and one change notice for a
// bracket of changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/string_list.h"

namespace velqor {
namespace {

TEST(StringList, SplitsAtEveryLineBreakAndJoinsWithLineFeeds) {
    struct TCase {
        std::string Text;
        std::vector<std::string> Lines;
        std::string Joined;
    };
    // CR LF must count as one break, a final break adds no line, and two breaks in a row keep the
    // empty line between them. Joining therefore does not always restore the original text.
    const std::vector<TCase> cases = {
        {"", {}, ""},
        {"a", {"a"}, "a"},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}, "a\nb\nc\nd"},
        {"a\n", {"a"}, "a"},
        {"a\n\nb", {"a", "", "b"}, "a\n\nb"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TStringList list;
        list.SetText(c.Text);
        EXPECT_EQ(list.Lines(), c.Lines);
        EXPECT_EQ(list.Text(), c.Joined);
    }
}

TEST(StringList, ABracketOfChangesNotifiesOnce) {
    TStringList list;
    int32_t changes = 0;
    list.OnChange = [&](TStringList*) { ++changes; };
    list.Add("a");
    EXPECT_EQ(changes, 1);
    list.BeginUpdate();
    list.Add("b");
    list.BeginUpdate();
    list.Clear();
    // Closes only the inner bracket: the depth falls from 2 to 1, so Add and Clear are still
    // unreported.
    list.EndUpdate();
    EXPECT_EQ(changes, 1);
    list.EndUpdate();
    EXPECT_EQ(changes, 2);
    // A bracket without changes stays silent, which also shows that the flag from the previous
    // bracket was reset.
    list.BeginUpdate();
    list.EndUpdate();
    EXPECT_EQ(changes, 2);
    // The list is already empty, so there is nothing to report.
    list.Clear();
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace velqor
