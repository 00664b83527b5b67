#include "qt/http/TlsClientContext.h"

#include "qt/http/ExtraAuthorities.h"
#include "utils/Logging.h"

#include <QByteArray>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>

#include <mutex>

namespace Nembrik {

namespace {

std::string queuedError()
{
    const unsigned long code = ERR_peek_last_error();
    if (code == 0)
        return "no further detail";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The socket under a session. OpenSSL's own socket BIO writes with write(), which raises SIGPIPE
// when the peer has gone; this one sends with MSG_NOSIGNAL, so that the writer sees EPIPE.
struct Socket {
    int fd;
    bool ended = false;
};

int socketWrite(BIO *bio, const char *data, int size)
{
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(static_cast<Socket *>(BIO_get_data(bio))->fd, data, static_cast<std::size_t>(size),
                             MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int socketRead(BIO *bio, char *data, int size)
{
    BIO_clear_retry_flags(bio);
    auto *socket = static_cast<Socket *>(BIO_get_data(bio));
    const ssize_t n = ::recv(socket->fd, data, static_cast<std::size_t>(size), 0);
    if (n == 0)
        socket->ended = true;
    else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

long socketControl(BIO *bio, int command, long, void *)
{
    switch (command) {
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_EOF: return static_cast<Socket *>(BIO_get_data(bio))->ended ? 1 : 0;
    default: return 0;
    }
}

int socketDestroy(BIO *bio)
{
    delete static_cast<Socket *>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    return 1;
}

const BIO_METHOD *socketMethod()
{
    static const BIO_METHOD *method = [] {
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "nosignal socket");
        if (m) {
            BIO_meth_set_write(m, socketWrite);
            BIO_meth_set_read(m, socketRead);
            BIO_meth_set_ctrl(m, socketControl);
            BIO_meth_set_destroy(m, socketDestroy);
        }
        return m;
    }();
    return method;
}

BIO *socketBio(int fd)
{
    BIO *bio = socketMethod() ? BIO_new(socketMethod()) : nullptr;
    if (bio) {
        BIO_set_data(bio, new Socket{fd});
        BIO_set_init(bio, 1);
    }
    return bio;
}

std::shared_ptr<SSL_CTX> makeContext()
{
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    if (!context) {
        LOG(ERROR) << "Nembrik::TlsClientContext::current: no TLS context: " << queuedError();
        return nullptr;
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // A peer that ends the stream without a closing alert ends it, as a plain connection's end:
    // a reply framed by its length or its chunks still fails when it is cut short.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Writes behave as send() on a non-blocking socket: part of the buffer may be taken, and a
    // write that must wait is repeated with the same bytes from the same place.
    SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    X509_STORE *store = SSL_CTX_get_cert_store(context.get());
    // The system's folder itself rather than SSL_CTX_set_default_verify_paths, which would also
    // follow SSL_CERT_FILE and SSL_CERT_DIR.
    X509_LOOKUP *folder = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    if (!folder || X509_LOOKUP_add_dir(folder, X509_get_default_cert_dir(), X509_FILETYPE_PEM) != 1)
        LOG(ERROR) << "Nembrik::TlsClientContext::current: the system's authorities in "
                   << X509_get_default_cert_dir() << " cannot be used: " << queuedError();
    for (const QSslCertificate &authority : extraAuthorities()) {
        const QByteArray der = authority.toDer();
        const unsigned char *at = reinterpret_cast<const unsigned char *>(der.constData());
        X509 *certificate = d2i_X509(nullptr, &at, der.size());
        if (!certificate || X509_STORE_add_cert(store, certificate) != 1)
            LOG(ERROR) << "Nembrik::TlsClientContext::current: an extra authority cannot be used: "
                       << queuedError();
        X509_free(certificate);
    }
    ERR_clear_error();
    return context;
}

} // namespace

std::shared_ptr<SSL_CTX> TlsClientContext::current()
{
    // OpenSSL first: its clean-up at exit then runs after the context below is freed.
    static const bool initialised = OPENSSL_init_ssl(0, nullptr) == 1;
    if (!initialised)
        return nullptr;
    static std::mutex mutex;
    static QByteArray madeFor;
    static std::shared_ptr<SSL_CTX> context;

    const QByteArray extra = qgetenv(kExtraAuthoritiesVariable);
    std::lock_guard<std::mutex> lock(mutex);
    if (!context || extra != madeFor) {
        madeFor = extra;
        context = makeContext();
    }
    return context;
}

SSL *TlsClientContext::newSession(SSL_CTX *context, int fd, const std::string &host)
{
    ERR_clear_error();
    SSL *ssl = SSL_new(context);
    BIO *bio = ssl ? socketBio(fd) : nullptr;
    if (!bio) {
        LOG(ERROR) << "Nembrik::TlsClientContext::newSession: " << queuedError();
        SSL_free(ssl);
        return nullptr;
    }
    SSL_set_bio(ssl, bio, bio); // the session owns the BIO, not the socket

    unsigned char address[16];
    const bool literal = ::inet_pton(AF_INET, host.c_str(), address) == 1
        || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const bool named = literal ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                               : SSL_set_tlsext_host_name(ssl, host.c_str()) == 1
            && X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
    if (!named) {
        LOG(ERROR) << "Nembrik::TlsClientContext::newSession: cannot check the name " << host << ": "
                   << queuedError();
        SSL_free(ssl);
        return nullptr;
    }
    return ssl;
}

std::string TlsClientContext::failureReason(const SSL *ssl)
{
    const long verdict = SSL_get_verify_result(ssl);
    if (verdict != X509_V_OK)
        return std::string("certificate refused: ") + X509_verify_cert_error_string(verdict);
    return queuedError();
}

} // namespace Nembrik
