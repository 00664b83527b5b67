// The web login's reading of addresses and answers. Input: an address, the address expected,
// an answer's query text and the state expected, separated by NUL. An origin match is symmetric;
// a code is taken only for the expected, non-empty state; any printable state and code sent
// encoded as the login pages send them read back as they were.

#include "FuzzSupport.h"

#include "components/oauth2WebViewController/AuthRedirect.h"

#include <QStringList>

namespace {

QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

/// The characters a state or code may hold: printable ASCII (VSCHAR of the OAuth2 grammar).
QString printable(const QString &value)
{
    QString out;
    for (const QChar c : value)
        if (c.unicode() >= 0x20 && c.unicode() <= 0x7e)
            out += c;
    return out;
}

} // namespace

FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList parts = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size)).split(QChar(0));
    while (parts.size() < 4)
        parts.append(QString());
    const QUrl url(parts[0]);
    const QUrl expected(parts[1]);
    const QString &query = parts[2];
    const QString &state = parts[3];

    FUZZ_CHECK(AuthRedirect::isSameOrigin(url, expected) == AuthRedirect::isSameOrigin(expected, url));
    if (AuthRedirect::isAt(url, expected, expected.path(QUrl::FullyEncoded)))
        FUZZ_CHECK(url.userInfo().isEmpty());

    QString code = QStringLiteral("untouched");
    const AuthRedirect::Answer answer = AuthRedirect::readAnswer(query, state, code);
    if (answer == AuthRedirect::Answer::Code)
        FUZZ_CHECK(!state.isEmpty() && !code.isEmpty());
    else
        FUZZ_CHECK(code == QStringLiteral("untouched"));

    // The query text as a login page writes it: every value percent-encoded.
    const QString sentState = printable(state);
    const QString sentCode = printable(query).isEmpty() ? QStringLiteral("c") : printable(query);
    if (!sentState.isEmpty()) {
        QString read;
        const QString answerText = QStringLiteral("state=") + encoded(sentState) + QStringLiteral("&code=") + encoded(sentCode);
        FUZZ_CHECK(AuthRedirect::readAnswer(answerText, sentState, read) == AuthRedirect::Answer::Code);
        FUZZ_CHECK(read == sentCode);
        QString readState, readCode, error;
        FUZZ_CHECK(AuthRedirect::readStateAndCode(answerText, readState, readCode, error));
        FUZZ_CHECK(readState == sentState && readCode == sentCode);
    }
    QString readState, readCode, error;
    AuthRedirect::readStateAndCode(query, readState, readCode, error);
    return 0;
}
