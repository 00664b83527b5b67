#pragma once

// What the login browser reads from the addresses the login pages send it to: whether an address
// ends the login, and the state and code of the authorization answer. Addresses and answers come
// from web pages: nothing here trusts them. Qt Core only, no browser.

#include <QString>
#include <QUrl>

namespace AuthRedirect {

/// Same scheme, host (without regard to case) and port (the scheme's default when none is given).
bool isSameOrigin(const QUrl &a, const QUrl &b);

/// url has expected's origin, no user information and exactly the path given (encoded as sent).
bool isAt(const QUrl &url, const QUrl &expected, const QString &encodedPath);

enum class Answer { Code, NoState, NoCode, StateMismatch, TermsDisagreed, Error };

/*
 * The OAuth2 authorization answer in a redirect's query text:
 *   Error when it has an "error" item (TermsDisagreed when the text names the declined terms),
 *   NoState when it has no "state",
 *   StateMismatch unless it has exactly one "state", equal to the non-empty expectedState,
 *   NoCode unless it has exactly one "code", not empty;
 *   else Code, and code receives it (decoded). code is left alone for every other answer.
 */
Answer readAnswer(const QString &query, const QString &expectedState, QString &code);

/// The Mobile Connect answer: false with error set to "<error>: <error_description>" when it has
/// an "error" item, false without both a "code" and a "state"; else true with both set (decoded).
bool readStateAndCode(const QString &query, QString &state, QString &code, QString &error);

} // namespace AuthRedirect
