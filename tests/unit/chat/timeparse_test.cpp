/*
 * Checks how chat times become text and are read back. Both directions use the local zone, so each
 * test sets one through TzGuard before it builds or formats a moment, and the guard puts the old
 * zone back when the test ends.
 */
#include "Entities/timeparse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "tzguard.h"

using tavero::orv::entities::ChatTimePoint;
using tavero::orv::entities::TimeParse;
using namespace std::chrono_literals;

namespace {

// A moment given in the local time zone, plus some microseconds that formatting must drop.
ChatTimePoint Local(int year, int month, int day, int hour, int minute, int second, int micros = 0) {
    std::tm broken{};
    // tm counts years from 1900 and months from 0, so July 2024 becomes 124 and 6.
    broken.tm_year = year - 1900;
    broken.tm_mon = month - 1;
    broken.tm_mday = day;
    broken.tm_hour = hour;
    broken.tm_min = minute;
    broken.tm_sec = second;
    // -1 lets mktime work out whether daylight saving applies on that date.
    broken.tm_isdst = -1;
    return std::chrono::time_point_cast<std::chrono::microseconds>(
               std::chrono::system_clock::from_time_t(std::mktime(&broken))) +
           std::chrono::microseconds(micros);
}

}  // namespace

struct ClockCase {
    int hour;
    int minute;
    const char* expected;
};

class TimeToStringTest : public testing::TestWithParam<ClockCase> {};

TEST_P(TimeToStringTest, WritesTwelveHourClockWithEnglishMarker) {
    TzGuard zone("EST5EDT,M3.2.0,M11.1.0");
    const auto& c = GetParam();
    // 59.999999 seconds must not round 12:05 up to 12:06. Hours 0 and 12 both show as 12, told
    // apart by the marker.
    EXPECT_EQ(TimeParse::TimeToString(Local(2024, 7, 1, c.hour, c.minute, 59, 999999)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Hours, TimeToStringTest,
                         testing::Values(ClockCase{0, 5, "12:05 AM"}, ClockCase{0, 0, "12:00 AM"},
                                         ClockCase{9, 3, "09:03 AM"}, ClockCase{12, 30, "12:30 PM"},
                                         ClockCase{13, 0, "01:00 PM"}, ClockCase{15, 7, "03:07 PM"},
                                         ClockCase{23, 59, "11:59 PM"}));

TEST(TimeParseTest, FormatsInTheLocalZone) {
    // 2024-03-05 12:07:09 UTC is 15:07:09 three hours east of Greenwich.
    TzGuard zone("XYZ-3");
    // A POSIX offset counts westward, so the -3 in the zone lies east.
    const ChatTimePoint moment = std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::from_time_t(1709640429));
    EXPECT_EQ(TimeParse::ToString(moment), "2024-03-05 15:07:09");
    EXPECT_EQ(TimeParse::TimeToString(moment), "03:07 PM");
}

TEST(TimeParseTest, ParseReadsWhatToStringWrites) {
    TzGuard zone("EST5EDT,M3.2.0,M11.1.0");
    // The text holds whole seconds only, so the round trip needs a moment without microseconds.
    const ChatTimePoint winter = Local(2024, 1, 15, 8, 30, 5);
    EXPECT_EQ(TimeParse::Parse(TimeParse::ToString(winter)), winter);
    EXPECT_EQ(TimeParse::Parse("2024-03-05 15:07:09"), Local(2024, 3, 5, 15, 7, 9));
}

TEST(TimeParseTest, ParseOfGarbageReportsNoFailure) {
    TzGuard zone("UTC0");
    // Nothing read: every field stays 0, which mktime normalises to 1899-12-31 00:00:00.
    EXPECT_EQ(TimeParse::ToString(TimeParse::Parse("not a time")), "1899-12-31 00:00:00");
}
