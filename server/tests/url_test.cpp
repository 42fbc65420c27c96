/*
 * Checks URL parsing through tables of inputs and expected results. Decoding one text either
 * succeeds whole or yields nothing, and a request target is split into a decoded path, the path as
 * sent, and a multimap of query pairs. Path splitting starts from the raw form, so an escaped
 * slash stays inside its segment.
 */
#include "util/url.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using zano::util::parseTarget;
using zano::util::percentDecode;
using zano::util::splitPath;

TEST(PercentDecode, DecodesEscapesAndOptionallyPlus) {
    struct Case {
        std::string input;
        bool plusAsSpace;
        std::optional<std::string> expected;
    };
    // A bad escape fails the whole text: "ok%2" gives nullopt, not "ok". Plus signs are replaced
    // only where they stand literally, so "%2B" stays "+" even with plusAsSpace. The NUL case
    // passes a length of 2, since a plain literal would end at its first byte.
    const std::vector<Case> cases = {
        {"", false, ""},
        {"plain", false, "plain"},
        {"a%20b", false, "a b"},
        {"%41%62%5a%5A", false, "AbZZ"},
        {"a+b", false, "a+b"},
        {"a+b", true, "a b"},
        {"%2B", true, "+"},
        {"%2F..%2f", false, "/../"},
        {"%E2%82%AC", false, "\xE2\x82\xAC"},
        {"%00x", false, std::string("\0x", 2)},
        {"%", false, std::nullopt},
        {"%4", false, std::nullopt},
        {"a%", true, std::nullopt},
        {"%zz", false, std::nullopt},
        {"%4g", false, std::nullopt},
        {"%g4", false, std::nullopt},
        {"%%41", false, std::nullopt},
        {"ok%2", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentDecode(c.input, c.plusAsSpace), c.expected) << c.input;
    }
}

TEST(ParseTarget, SplitsPathAndDecodesQuery) {
    // The filter value decodes to name='a b', with its plus read as a space. A key without "="
    // gets an empty value, and "=x" is kept under an empty key.
    const auto target = parseTarget(
        "/api/collections/items/records?filter=name%3D%27a+b%27&page=2&sort=-created&page=3&flag&=x");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->path, "/api/collections/items/records");
    EXPECT_EQ(target->rawPath, "/api/collections/items/records");
    const std::multimap<std::string, std::string> expected = {
        {"filter", "name='a b'"}, {"page", "2"}, {"page", "3"},
        {"sort", "-created"},     {"flag", ""},  {"", "x"}};
    // Equality of multimaps also compares the order of equal keys, so page 2 must come before page
    // 3.
    EXPECT_EQ(target->query, expected);
    // repeated keys keep their order
    const auto [first, last] = target->query.equal_range("page");
    ASSERT_EQ(std::distance(first, last), 2);
    EXPECT_EQ(first->second, "2");
}

TEST(ParseTarget, HandlesPathForms) {
    struct Case {
        std::string target;
        std::string path;
        std::string rawPath;
        std::size_t queryCount;
    };
    // A plus in the path stays a plus, unlike in the query. Fragments are dropped, and an absolute
    // URL loses its scheme and host, with "/" standing in for an absent path. Only the first "?"
    // starts the query, so "/a?b=c?d" holds one pair.
    const std::vector<Case> cases = {
        {"/", "/", "/", 0},
        {"/api/health", "/api/health", "/api/health", 0},
        {"/api/health?", "/api/health", "/api/health", 0},
        {"/api/files/c/r/my%20file.png?thumb=100x100", "/api/files/c/r/my file.png",
         "/api/files/c/r/my%20file.png", 1},
        {"/a%2Fb", "/a/b", "/a%2Fb", 0},
        {"/a+b", "/a+b", "/a+b", 0},
        {"/x?a=1#fragment", "/x", "/x", 1},
        {"http://127.0.0.1:8090/api/health?x=1", "/api/health", "/api/health", 1},
        {"http://localhost", "/", "/", 0},
        {"http://localhost?x=1", "/", "/", 1},
        {"/a?b=c?d", "/a", "/a", 1},
        {"//", "//", "//", 0},
    };
    for (const auto& c : cases) {
        const auto target = parseTarget(c.target);
        // Stops before an empty result is dereferenced below.
        ASSERT_TRUE(target) << c.target;
        EXPECT_EQ(target->path, c.path) << c.target;
        EXPECT_EQ(target->rawPath, c.rawPath) << c.target;
        EXPECT_EQ(target->query.size(), c.queryCount) << c.target;
    }
}

TEST(ParseTarget, RejectsOtherFormsAndBadEscapes) {
    // One bad escape rejects the whole target, whether it sits in the path, a query value or a
    // query key.
    for (const char* target : {"", "*", "api/health", "?x=1", "/bad%zz", "/x?a=%", "/x?%g0=1", "http:/x"}) {
        EXPECT_FALSE(parseTarget(target).has_value()) << target;
    }
}

TEST(SplitPath, DropsEmptySegmentsAndDecodesEach) {
    struct Case {
        std::string rawPath;
        std::vector<std::string> expected;
    };
    // Dot segments are kept, not resolved: "/files/./x/../y" gives five segments.
    const std::vector<Case> cases = {
        {"", {}},
        {"/", {}},
        {"///", {}},
        {"/api/health", {"api", "health"}},
        {"/api//health/", {"api", "health"}},
        {"api/health", {"api", "health"}},
        {"/api/files/c/r/my%20file.png", {"api", "files", "c", "r", "my file.png"}},
        // decoded separators and dot segments survive as single segments so routes can reject them
        {"/files/a%2Fb", {"files", "a/b"}},
        {"/files/..%2F..%2Fetc", {"files", "../../etc"}},
        {"/files/%2e%2e", {"files", ".."}},
        {"/files/./x/../y", {"files", ".", "x", "..", "y"}},
        {"/files/%5C", {"files", "\\"}},
        // an undecodable segment stays raw, '%' included
        {"/files/bad%zz/ok%41", {"files", "bad%zz", "okA"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitPath(c.rawPath), c.expected) << c.rawPath;
    }
}

}  // namespace
