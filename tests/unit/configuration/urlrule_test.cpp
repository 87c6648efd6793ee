/*
 * Checks UrlConfiguration::isValid, which reports one message key for each refused URL. Empty
 * input has its own key, then the length is judged, and only a text of acceptable length is
 * matched against the URL pattern. The pattern has to cover the whole text, so a valid URL inside
 * other text is refused.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "Entities/urlconfiguration.h"

using tavero::orv::entities::UrlConfiguration;

namespace {

struct UrlCase {
    const char* name;
    std::string url;
    const char* expectedKey;  // empty: valid
};

std::ostream& operator<<(std::ostream& out, const UrlCase& c) {
    return out << c.name;
}

class UrlRuleTest : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlRuleTest, AcceptsOnlyWholeMatchesOfTheUrlPattern) {
    const auto& c = GetParam();
    const auto result = UrlConfiguration(c.url).isValid();
    // Streams the URL because the printed parameter shows only the case name.
    EXPECT_EQ(result.success, std::string(c.expectedKey).empty()) << c.url;
    EXPECT_EQ(result.message, c.expectedKey) << c.url;
}

// "http://a.bc/" plus filler up to the wanted total length.
std::string UrlOfLength(std::size_t length) {
    // The prefix is 12 bytes, so a length of 128 appends 116 'p' characters. A length below 12
    // would cut the prefix instead.
    std::string url = "http://a.bc/";
    url.resize(length, 'p');
    return url;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, UrlRuleTest,
    testing::Values(UrlCase{"Empty", "", "EMPTY_CONFIGURATION"},
                    UrlCase{"FiveBytes", "http:", "URL_LENGTH_NOT_VALID"},
                    UrlCase{"SixBytesReachesThePattern", "http:/", "CONFIGURATION_IS_NOT_VALID"},
                    UrlCase{"Length128", UrlOfLength(128), ""},
                    UrlCase{"Length129FitsPatternButTooLong", UrlOfLength(129), "URL_LENGTH_NOT_VALID"},
                    UrlCase{"ShortestDottedName", "http://a.bc", ""},
                    UrlCase{"AnyLetterCaseWithPortPathQueryFragment", "HTTPS://LocalHost:8080/api?x=1#top",
                            ""},
                    UrlCase{"PortWithoutRangeCheck", "http://10.0.0.1:99999", ""},
                    UrlCase{"DottedQuadWithoutRangeCheck", "http://999.999.999.999", ""},
                    UrlCase{"Subdomains", "https://support.example-host.com/path/to?q=a&b=c", ""},
                    UrlCase{"SingleLabelHost", "http://server", "CONFIGURATION_IS_NOT_VALID"},
                    UrlCase{"OtherScheme", "ftp://a.bc", "CONFIGURATION_IS_NOT_VALID"},
                    UrlCase{"OneLetterFinalLabel", "http://a.b", "CONFIGURATION_IS_NOT_VALID"},
                    UrlCase{"SpaceInPath", "http://a.bc/a b", "CONFIGURATION_IS_NOT_VALID"},
                    UrlCase{"SixDigitPort", "http://a.bc:123456", "CONFIGURATION_IS_NOT_VALID"},
                    UrlCase{"LeadingSpace", " http://a.bc", "CONFIGURATION_IS_NOT_VALID"},
                    UrlCase{"TrailingSpace", "http://a.bc ", "CONFIGURATION_IS_NOT_VALID"},
                    UrlCase{"TrailingLineFeed", "http://a.bc\n", "CONFIGURATION_IS_NOT_VALID"},
                    UrlCase{"UserInformation", "http://user@a.bc", "CONFIGURATION_IS_NOT_VALID"},
                    UrlCase{"BracketedIpv6", "http://[::1]:80", "CONFIGURATION_IS_NOT_VALID"},
                    UrlCase{"NonAsciiHost", "http://\xC3\xA9t\xC3\xA9.bc", "CONFIGURATION_IS_NOT_VALID"},
                    UrlCase{"TextAroundAValidUrl", "see http://a.bc", "CONFIGURATION_IS_NOT_VALID"},
                    UrlCase{"ThreeGroupQuad", "http://10.0.0", "CONFIGURATION_IS_NOT_VALID"}),
    [](const testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

}  // namespace
