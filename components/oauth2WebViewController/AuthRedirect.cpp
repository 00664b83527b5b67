/*
 * Compares login page addresses and takes query texts apart, keeping nothing between calls: each
 * result leaves through the return value and the reference parameters. One pair of functions tells
 * whether an address is the awaited one, the other pair reads the answer in a query.
 */
#include "components/oauth2WebViewController/AuthRedirect.h"

#include <QStringList>
#include <QUrlQuery>

namespace AuthRedirect {

namespace {
const QString kTermsDisagreed = QStringLiteral("ts_cs_disagreed");
} // namespace

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    // Fills in the default port, so https with no port equals https with port 443; any other
    // scheme falls back to 80.
    auto port = [](const QUrl &url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

bool isAt(const QUrl &url, const QUrl &expected, const QString &encodedPath)
{
    // The path is compared in encoded form, so %2F in it is not taken for a slash.
    return isSameOrigin(url, expected) && url.userInfo().isEmpty() && url.path(QUrl::FullyEncoded) == encodedPath;
}

Answer readAnswer(const QString &query, const QString &expectedState, QString &code)
{
    const QUrlQuery items(query);
    // Tested before the state, so an error answer without a state gives Error, not NoState.
    if (items.hasQueryItem(QStringLiteral("error")))
        return query.contains(kTermsDisagreed) ? Answer::TermsDisagreed : Answer::Error;
    const QStringList states = items.allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
    if (states.isEmpty())
        return Answer::NoState;
    // An empty expectedState matches nothing, so an answer that arrives after the state was spent
    // ends here.
    if (expectedState.isEmpty() || states.size() != 1 || states.front() != expectedState)
        return Answer::StateMismatch;
    const QStringList codes = items.allQueryItemValues(QStringLiteral("code"), QUrl::FullyDecoded);
    if (codes.size() != 1 || codes.front().isEmpty())
        return Answer::NoCode;
    code = codes.front();
    return Answer::Code;
}

bool readStateAndCode(const QString &query, QString &state, QString &code, QString &error)
{
    const QUrlQuery items(query);
    if (items.hasQueryItem(QStringLiteral("error"))) {
        error = items.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded) + QStringLiteral(": ")
            + items.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
        return false;
    }
    if (!items.hasQueryItem(QStringLiteral("code")) || !items.hasQueryItem(QStringLiteral("state")))
        return false;
    code = items.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    state = items.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    return true;
}

} // namespace AuthRedirect
