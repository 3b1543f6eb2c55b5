// The test environment itself: every variable a test executable names reaches it,
// not only the first, and an empty value arrives as an empty variable.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(TestEnvironment, EveryNamedVariableArrives) {
    struct Case {
        const char* name;
        const char* value;
    };
    for (const Case& c : {Case{"TESK_TEST_FIRST", "one"}, Case{"TESK_TEST_SECOND", "two words"},
                          Case{"TESK_TEST_EMPTY", ""}}) {
        const char* value = std::getenv(c.name);
        ASSERT_NE(value, nullptr) << c.name;
        EXPECT_STREQ(value, c.value) << c.name;
    }
}

} // namespace
