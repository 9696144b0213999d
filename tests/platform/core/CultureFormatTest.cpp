/*
 * Checks the text of grouped integers for three cultures, including negative values and the edges
 * of the grouping.
 */
#include "platform/core/CultureFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using ob::Culture;
using ob::CultureFormat::GroupedDigits;

TEST(CultureFormatTest, GroupsDigitsByThreesWithTheCulturesSeparator) {
    struct Case {
        std::int64_t value;
        Culture culture;
        const char* text;
    };
    // A separator appears only between digits, so 100000 and -1234 get none in front. The smallest
    // 64-bit value has no positive counterpart in its type, so its digits cannot come from plain
    // signed negation.
    const Case cases[] = {
        {0, Culture::German, ""}, // "#,#" has no mandatory digit
        {7, Culture::German, "7"},
        {999, Culture::German, "999"},
        {1000, Culture::German, "1.000"},
        {1234567, Culture::German, "1.234.567"},
        {1234567, Culture::Russian, "1\u00A0234\u00A0567"},
        {1234567, Culture::Invariant, "1,234,567"},
        {-1234, Culture::German, "-1.234"},
        {100000, Culture::German, "100.000"},
        {std::numeric_limits<std::int64_t>::min(), Culture::Invariant, "-9,223,372,036,854,775,808"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GroupedDigits(c.value, c.culture), c.text) << c.value;
    }
}
