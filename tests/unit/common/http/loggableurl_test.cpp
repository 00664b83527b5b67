/*
 * Checks that a URL prepared for the log loses its validationkey parameter and has the value of
 * its key parameter replaced by X characters.
 */
#include "http/HttpConnection.h"

#include <gtest/gtest.h>

using Nembrik::HttpConnection;

TEST(HttpConnectionLogTest, UrlWithoutValidationKeyOrToken)
{
    struct Row { const char *url; const char *logged; };
    // The mask keeps the length of the raw value, so the seven characters of T0k+n/= give seven X,
    // and monkey=abc shows that key must match as a whole name.
    const Row rows[] = {
        {"http://s/sapi/media?action=get&validationkey=K3Y", "http://s/sapi/media?action=get"},
        {"http://s/sapi/features?validationkey=K3Y", "http://s/sapi/features"},
        {"http://s/sapi/login/oauth?action=logout&platform=windows&keytype=accesstoken&key=T0k+n/=",
         "http://s/sapi/login/oauth?action=logout&platform=windows&keytype=accesstoken&key=XXXXXXX"},
        {"http://s/x?key=abc&validationkey=K3Y", "http://s/x?key=XXX"},
        {"http://s/x?monkey=abc", "http://s/x?monkey=abc"},
        {"http://s/plain", "http://s/plain"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(HttpConnection::loggableUrl(row.url), row.logged) << row.url;
}
