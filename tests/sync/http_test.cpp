/*
 * Checks looking up a header by name: the whole name must match, letter case aside, and an absent
 * name gives nothing.
 */
#include "sync/http.hpp"

#include <gtest/gtest.h>

namespace nabri::sync {
namespace {

TEST(HttpHeaders, NamesMatchInAnyCaseAndTheFirstWins) {
    const Headers headers{{"ETag", "\"1\""}, {"Retry-After", "120"}, {"etag", "\"2\""}};
    EXPECT_EQ(header(headers, "etag"), "\"1\"");
    EXPECT_EQ(header(headers, "RETRY-AFTER"), "120");
    EXPECT_FALSE(header(headers, "Location"));
    EXPECT_FALSE(header(headers, "ETa"));
}

}  // namespace
}  // namespace nabri::sync
