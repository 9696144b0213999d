#include "mapserver/ByteRange.h"

#include <gtest/gtest.h>

namespace ob::mapserver {
namespace {

using Kind = ByteRange::Kind;

TEST(ByteRange, ResolvesOneRangeAgainstTheSize) {
    struct Case {
        const char* header;
        std::uint64_t size;
        Kind kind;
        std::uint64_t first;
        std::uint64_t last;
    };
    const Case cases[] = {
        {"bytes=0-99", 1000, Kind::Partial, 0, 99},
        {"bytes=100-", 1000, Kind::Partial, 100, 999},
        {"bytes=-100", 1000, Kind::Partial, 900, 999},
        {"bytes=-5000", 1000, Kind::Partial, 0, 999},      // a suffix longer than the file is all of it
        {"bytes=990-5000", 1000, Kind::Partial, 990, 999}, // the last byte is clamped to the end
        {"bytes=999-999", 1000, Kind::Partial, 999, 999},
        {" Bytes = 10 - 20 ", 1000, Kind::Partial, 10, 20},            // unit case and spaces do not matter
        {"bytes=0-99999999999999999999", 1000, Kind::Partial, 0, 999}, // a last byte past 64 bits
        {"bytes=-99999999999999999999", 1000, Kind::Partial, 0, 999},
        {"bytes=1000-", 1000, Kind::Unsatisfiable, 0, 0}, // starts at the end
        {"bytes=99999999999999999999-", 1000, Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", 1000, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0}, // nothing in an empty file
        {"bytes=-10", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=5-3", 1000, Kind::Whole, 0, 0},     // malformed: ignored
        {"bytes=0-1,5-6", 1000, Kind::Whole, 0, 0}, // several ranges: the whole instead
        {"items=0-10", 1000, Kind::Whole, 0, 0},
        {"bytes=a-10", 1000, Kind::Whole, 0, 0},
        {"bytes=+1-10", 1000, Kind::Whole, 0, 0},
        {"bytes=-", 1000, Kind::Whole, 0, 0},
        {"bytes 0-10", 1000, Kind::Whole, 0, 0},
        {"", 1000, Kind::Whole, 0, 0},
    };
    for (const Case& c : cases) {
        const ByteRange range = ByteRange::Parse(c.header, c.size);
        EXPECT_EQ(range.kind, c.kind) << c.header;
        if (c.kind == Kind::Partial && range.kind == Kind::Partial) {
            EXPECT_EQ(range.first, c.first) << c.header;
            EXPECT_EQ(range.last, c.last) << c.header;
            EXPECT_EQ(range.Length(), c.last - c.first + 1) << c.header;
        }
    }
}

TEST(ByteRange, IfRangeHoldsOnlyForTheSameStrongValidator) {
    const std::time_t modified = 1'700'000'000;
    const std::string date = HttpDate(modified);
    EXPECT_EQ(date, "Tue, 14 Nov 2023 22:13:20 GMT");
    struct Case {
        std::string ifRange;
        std::time_t now;
        bool holds;
    };
    const Case cases[] = {
        {"\"abc\"", modified + 100, true},
        {" \"abc\" ", modified + 100, true},
        {"\"abd\"", modified + 100, false},
        {"W/\"abc\"", modified + 100, false}, // a weak tag never validates a range
        {"abc", modified + 100, false},
        {date, modified + 60, true},
        {date, modified + 59, false}, // changed within the last minute: not a strong validator
        {HttpDate(modified - 1), modified + 100, false},
        {"", modified + 100, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IfRangeHolds(c.ifRange, "\"abc\"", modified, c.now), c.holds) << c.ifRange << " at " << c.now;
    }
}

} // namespace
} // namespace ob::mapserver
