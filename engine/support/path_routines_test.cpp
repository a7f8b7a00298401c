/*
 * Checks the path helpers against tables of results and expected texts, grouped into separators,
 * extensions and table names. The calls run while each list is built, and ExpectAll then compares
 * the finished strings. Yes-or-no helpers are checked one by one after the last table.
 */
#include "engine/support/path_routines.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

// got owns its text, so the result outlives the call and compares with expected by content, not by
// pointer.
struct Case {
    std::string got;
    const char* expected;
};

void ExpectAll(std::initializer_list<Case> cases) {
    int i = 0;
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << "case " << i++;
}

TEST(PathRoutines, Separators) {
    // A backslash is written twice in a literal: "\\\\data" holds two, and removing one leaves
    // "\\data". The single removals take one separator even where several stand, while the Strip
    // cases take them all.
    ExpectAll({
        {SlashesToBackslashes("c:\\data\\fleet/x"), "c:/data/fleet/x"},
        {AddTrailingBackslash(" /data/fleet "), "/data/fleet/"},
        {AddTrailingBackslash("/data/fleet/"), "/data/fleet/"},
        {AddTrailingBackslash("data\\"), "data\\"}, // a '\' already ends it
        {AddTrailingBackslash("  "), ""},
        {RemoveTrailingBackslash(" /data// "), "/data/"},
        {RemoveTrailingBackslash("data\\"), "data"},
        {RemoveTrailingBackslash("data"), "data"},
        {RemoveLeadingBackslash("\\\\data"), "\\data"},
        {RemoveLeadingBackslash("/data"), "data"},
        {StripTrailingBackslashes("data/\\/"), "data"},
        {StripTrailingBackslashes("data/ /"), "data"}, // trimmed between removals
        {StripLeadingBackslashes("//\\data/"), "data/"},
        {StripBackslashes(" \\memory\\ "), "memory"},
        {StripBackslashes("///"), ""},
    });
}

TEST(PathRoutines, Extensions) {
    // Only the last extension counts, so "customer.old.idx" loses just ".idx". ForceExtension
    // appends when the extension differs, and a ".dir" inside a folder name is not replaced.
    ExpectAll({
        {RemoveExtension("c:\\data.dir\\customer", ".dat"),
         "c:\\data.dir\\customer"}, // the dot is in a folder
        {RemoveExtension("/data.dir/customer", ""), "/data.dir/customer"},
        {RemoveExtension("customer.DAT", ".dat"), "customer"},
        {RemoveExtension("customer.idx", ".dat"), "customer.idx"},
        {RemoveExtension("customer.old.idx", ""), "customer.old"},
        {RemoveExtension("/data/customer.dat", ".dat"), "/data/customer"},
        {RemoveExtension("customer", ""), "customer"},
        {ForceExtension("customer", ".dat", ".idx"), "customer.idx"},
        {ForceExtension("customer.dat", ".dat", ".idx"), "customer.idx"},
        {ForceExtension("customer.DAT", ".dat", ".idx"), "customer.idx"},
        {ForceExtension("customer.old", ".dat", ".idx"), "customer.old.idx"},
        {ForceExtension(" T07_ABAS ", ".dat", ".dat"), "T07_ABAS.dat"},
        {ForceExtension("data.dir/customer", ".dir", ".dat"), "data.dir/customer.dat"},
    });
}

TEST(PathRoutines, TableNames) {
    // An extension other than the given one stays part of the table name, as "customer.idx" shows.
    ExpectAll({
        {TableNameFromFileName("/home/fleet/T07_ABAS.dat", ".dat"), "T07_ABAS"},
        {TableNameFromFileName("c:\\fleet\\T07_ABAS.DAT", ".dat"), "T07_ABAS"},
        {TableNameFromFileName("c:customer.dat", ".dat"), "customer"},
        {TableNameFromFileName("customer.idx", ".dat"), "customer.idx"},
        {TableNameFromFileName("customer", ".dat"), "customer"},
    });
    EXPECT_FALSE(IsQualifiedTableName("customer.dat"));
    // A drive colon alone is enough to make a name qualified.
    EXPECT_TRUE(IsQualifiedTableName("c:customer"));
    EXPECT_TRUE(IsQualifiedTableName("fleet/customer"));
    EXPECT_TRUE(IsQualifiedTableName("fleet\\customer"));
    EXPECT_TRUE(IsMemoryDatabase("\\memory\\"));
    EXPECT_TRUE(IsMemoryDatabase("/MEMORY"));
    EXPECT_TRUE(IsMemoryDatabase("Memory"));
    EXPECT_FALSE(IsMemoryDatabase("/data/memory"));
    // The whole remaining name must equal "Memory"; a matching start is not enough.
    EXPECT_FALSE(IsMemoryDatabase("Memory2"));
}

} // namespace
} // namespace velqor
