/*
 * Checks DosEnvironment as a table of variables whose names ignore case. Values come from the
 * host, from Set, which overwrites, or from Supply, which only fills a gap; Entries then gives the
 * table as NAME=value strings.
 */
#include "platform/dos/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vyx {
namespace {

TEST(DosEnvironment, TakesTheHostEnvironment) {
    setenv("VYX_TEST_VARIABLE", "some value", 1);
    const DosEnvironment environment = DosEnvironment::FromHost();
    EXPECT_EQ(environment.Get("VYX_TEST_VARIABLE"), "some value");
    EXPECT_EQ(environment.Get("vyx_test_variable"), "some value");
}

TEST(DosEnvironment, SuppliedValuesNeverReplaceSetOnes) {
    DosEnvironment environment;
    environment.Set("BLASTER", "A240 I5 D3");
    // The lower-case name still finds BLASTER, so the A240 value stands; COMSPEC was not set
    // before, so its supplied value is taken.
    environment.Supply("blaster", "A220 I7 D1");
    environment.Supply("COMSPEC", "C:\\COMMAND.COM");
    EXPECT_EQ(environment.GetOrEmpty("BLASTER"), "A240 I5 D3");
    EXPECT_EQ(environment.GetOrEmpty("COMSPEC"), "C:\\COMMAND.COM");
    EXPECT_EQ(environment.Entries(), (std::vector<std::string>{"BLASTER=A240 I5 D3", "COMSPEC=C:\\COMMAND.COM"}));
}

TEST(DosEnvironment, SetReplacesAndRemoveDeletes) {
    DosEnvironment environment;
    EXPECT_FALSE(environment.Get("X").has_value());
    EXPECT_EQ(environment.GetOrEmpty("X"), "");
    environment.Set("X", "1");
    // Replaces the value under X, and the entry keeps its first spelling: X=2, not x=2.
    environment.Set("x", "2");
    EXPECT_EQ(environment.Entries(), (std::vector<std::string>{"X=2"}));
    environment.Remove("X");
    EXPECT_TRUE(environment.Entries().empty());
}

}  // namespace
}  // namespace vyx
