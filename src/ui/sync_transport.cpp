/*
 * Carries one HTTP request at a time from send() to a single Response, over as many redirects as
 * stay on the account's server. send() makes an Exchange that lives through all hops; start()
 * issues one hop and wires up the limits on silence, size and certificates; finish() sorts the
 * ended reply into a failure, another start() or an answer. The limits set a flag in the Exchange
 * and abort the reply, so finish() must look at the flags before it reads the reply's own error.
 * Credentials and the trusted certificate apply to the account's origin alone.
 */
#include "sync_transport.hpp"

#include "multistatus_reader.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#if QT_CONFIG(ssl)
#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#endif

#include <algorithm>
#include <utility>

namespace nabri {

using sync::Response;
using sync::TransportError;

// The bytes 0A FF become "0A:FF". set_trusted_fingerprint brings its text to upper case too, so
// the two can be compared as plain strings.
QString certificate_fingerprint_text(const QByteArray& sha256) {
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

namespace {

// What has arrived, and one byte past the limit to tell an answer that
// overruns it. (QIODevice::read(n) sets aside n bytes whatever has come.)
void take_available(QNetworkReply* reply, QByteArray& body, std::size_t limit) {
    // With a limit of 10 and 8 bytes held there is room for 3, so the body can reach 11 and no
    // more; any size above the limit means that the answer is too large. Once it is there, nothing
    // further is read.
    const qint64 room = static_cast<qint64>(limit) + 1 - body.size();
    const qint64 wanted = std::min(reply->bytesAvailable(), room);
    if (wanted > 0) body += reply->read(wanted);
}

// The port is filled in when the address leaves it out, so an https address without a port and the
// same one with 443 are one origin. Scheme and host are compared without regard to case.
QString origin_of(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == u"https" ? 443 : 80);
    return scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

bool is_http(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

// Other statuses in the 300s, such as 304, are passed to the caller as ordinary answers.
bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Response failure(TransportError error, std::string detail) {
    Response response;
    response.error = error;
    response.detail = std::move(detail);
    return response;
}

// Why a request got no answer, for a reply that ended without an HTTP status.
Response without_answer(QNetworkReply::NetworkError error, const QString& words) {
    const std::string detail = words.toStdString();
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        return failure(TransportError::TlsFailed, detail);
    case QNetworkReply::ProtocolUnknownError:
        return failure(TransportError::BadRedirect, detail);
    default:
        // Refused, reset, no such host, timed out, proxy trouble: the server
        // cannot be reached from here, for now.
        return failure(TransportError::Unreachable, detail);
    }
}

}  // namespace

// One request with all its redirects. It is shared by the handlers of the current reply, which
// keeps it alive until the last of them is gone. The body and the limit start afresh with each
// hop; the request and the redirect count carry on.
struct SyncTransport::Exchange {
    sync::Request request;
    QUrl url;
    Done done;
    int redirects = 0;
    QByteArray body;
    std::size_t limit = sync::kMaxResourceBytes;
    bool too_large = false;
    bool timed_out = false;
    QString untrusted_fingerprint;  // set when the certificate failed and was not trusted
};

SyncTransport::SyncTransport(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {
    // Credentials are added per request and only for the account's origin;
    // Qt's own redirect following would carry them elsewhere.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// Exchanges still open end here without their callback being run.
SyncTransport::~SyncTransport() {
    // Replies die with the manager; none may call back into a half-destroyed transport.
    for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) {
        QObject::disconnect(reply, nullptr, this, nullptr);
    }
}

void SyncTransport::set_account(const QUrl& server, const QString& user, const QString& password) {
    origin_ = server;
    user_ = user;
    password_ = password;
}

// With origin_ empty same_origin() is false for any address: no credentials are added, no
// certificate is accepted by fingerprint and no redirect is followed.
void SyncTransport::clear_account() {
    user_.fill(u'\0');
    password_.fill(u'\0');
    user_.clear();
    password_.clear();
    origin_.clear();
    trusted_fingerprint_.clear();
}

void SyncTransport::set_trusted_fingerprint(const QString& fingerprint) {
    trusted_fingerprint_ = fingerprint.trimmed().toUpper();
}

bool SyncTransport::same_origin(const QUrl& url) const {
    // Both must be http addresses first: two empty URLs would otherwise give the same origin text
    // and count as equal.
    return is_http(origin_) && is_http(url) && origin_of(url) == origin_of(origin_);
}

// `done` is called on a later turn of the event loop, not from inside send(), so the caller may
// finish its own work first. An address that fails the strict parsing is not valid and takes the
// early way out below.
void SyncTransport::send(sync::Request request, Done done) {
    auto exchange = std::make_shared<Exchange>();
    exchange->url = QUrl::fromEncoded(QByteArray::fromStdString(request.url), QUrl::StrictMode);
    // Qt would send a user and password written into the address itself, to
    // any server: only the account's own go, and only to its origin.
    exchange->url.setUserInfo({});
    // The address was read from the request above; moving it any earlier would leave nothing to
    // parse.
    exchange->request = std::move(request);
    exchange->done = std::move(done);
    ++pending_;
    if (!is_http(exchange->url)) {
        // Answered on a later turn of the event loop, as every other answer is.
        QMetaObject::invokeMethod(
            this,
            [this, exchange] {
                --pending_;
                exchange->done(failure(TransportError::Unreachable, "not an http or https address"));
            },
            Qt::QueuedConnection);
        return;
    }
    start(exchange);
}

// Issues one hop. It runs again for a redirect, and the headers and credentials are then worked
// out anew for the new address.
void SyncTransport::start(const std::shared_ptr<Exchange>& exchange) {
    QNetworkRequest request(exchange->url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : exchange->request.headers) {
        // An Authorization header from the caller is left out: the account's own, set below for
        // its origin, is the one that goes.
        if (QByteArray::fromStdString(name).compare("Authorization", Qt::CaseInsensitive) == 0) continue;
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    // The user "ab" with the password "c" gives "ab:c", sent as "Basic YWI6Yw==".
    if (same_origin(exchange->url) && !user_.isEmpty()) {
        request.setRawHeader("Authorization",
                             "Basic " + QString(user_ + u':' + password_).toUtf8().toBase64());
    }

    const QByteArray verb = QByteArray::fromStdString(exchange->request.method);
    const QByteArray body = QByteArray::fromStdString(exchange->request.body);
    QNetworkReply* reply = nullptr;
    // get() and deleteResource() are called without a body, so a GET or DELETE that has one goes
    // out as a custom request, like the DAV verbs.
    if (verb == "GET" && body.isEmpty()) {
        reply = network_->get(request);
    } else if (verb == "DELETE" && body.isEmpty()) {
        reply = network_->deleteResource(request);
    } else if (verb == "PUT") {
        reply = network_->put(request, body);
    } else {
        reply = network_->sendCustomRequest(request, verb, body);
    }

    // The previous hop may have left the text of its redirect page here, which would end up in
    // front of the real answer.
    exchange->body.clear();
    exchange->limit = sync::kMaxResourceBytes;
    // Qt's own transfer timeout counts differently from one version to the
    // next; this one waits `timeout_` for any byte, however long the whole takes.
    auto* silence = new QTimer(reply);
    silence->setSingleShot(true);
    silence->setInterval(timeout_);
    connect(silence, &QTimer::timeout, reply, [exchange, reply] {
        // Set before abort(), which makes the reply finish: finish() reads the flag to tell
        // silence from other broken connections.
        exchange->timed_out = true;
        reply->abort();
    });
    silence->start();
    auto alive = [silence] { silence->start(); };
    connect(reply, &QNetworkReply::uploadProgress, silence, alive);
    connect(reply, &QNetworkReply::downloadProgress, silence, alive);
    connect(reply, &QNetworkReply::finished, silence, &QTimer::stop);
    auto too_large = [exchange, reply] {
        exchange->too_large = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, exchange, reply, too_large] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The status is known before the body: a 207 listing may have a limit of its own. An
        // announced length over the limit ends the reply before the body is read; without such a
        // header the count in readyRead does it.
        exchange->limit = status == 207 ? listing_limit_ : sync::kMaxResourceBytes;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toULongLong() > exchange->limit) too_large();
    });
    connect(reply, &QNetworkReply::readyRead, this, [exchange, reply, too_large] {
        if (exchange->too_large) return;
        take_available(reply, exchange->body, exchange->limit);
        if (static_cast<std::size_t>(exchange->body.size()) > exchange->limit) too_large();
    });
#if QT_CONFIG(ssl)
    connect(reply, &QNetworkReply::sslErrors, this, [this, exchange, reply](const QList<QSslError>& errors) {
        const QSslCertificate certificate = reply->sslConfiguration().peerCertificate();
        const QString fingerprint =
            certificate.isNull() ? QString{}
                                 : certificate_fingerprint_text(certificate.digest(QCryptographicHash::Sha256));
        // Returning without ignoreSslErrors() lets the handshake fail, and finish() then offers
        // the fingerprint to the caller. If no certificate came, the fingerprint is empty, matches
        // nothing and leaves a plain TLS failure.
        if (!fingerprint.isEmpty() && fingerprint == trusted_fingerprint_ && same_origin(exchange->url)) {
            // The person looked at this very certificate and trusted it for this server.
            reply->ignoreSslErrors(errors);
            return;
        }
        exchange->untrusted_fingerprint = fingerprint;
    });
#endif
    connect(reply, &QNetworkReply::finished, this, [this, exchange, reply] { finish(exchange, reply); });
}

void SyncTransport::finish(const std::shared_ptr<Exchange>& exchange, QNetworkReply* reply) {
    // Called from the reply's own signal, so it cannot be deleted on the spot.
    reply->deleteLater();
    const auto answer = [this, exchange](Response response) {
        // Lowered before the callback, which may send the next request straight away.
        --pending_;
        exchange->done(std::move(response));
    };
    const std::string where = exchange->request.method + " " + exchange->url.toDisplayString().toStdString();

    // Comes before the other checks because the abort leaves an error on the reply that would read
    // as a broken connection.
    if (exchange->too_large) {
        answer(failure(TransportError::TooLarge,
                       where + ": answer over " + std::to_string(exchange->limit) + " bytes, not read further"));
        return;
    }
    const QVariant status_attribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status_attribute.isValid()) {
        // A rejected certificate also shows up as a failed handshake. It is told apart here so
        // that the caller gets the fingerprint a person can be asked about.
        if (!exchange->untrusted_fingerprint.isEmpty()) {
            Response response = failure(TransportError::Untrusted,
                                        where + ": certificate not trusted: " + reply->errorString().toStdString());
            response.certificate_fingerprint = exchange->untrusted_fingerprint.toStdString();
            answer(std::move(response));
            return;
        }
        Response response = without_answer(reply->error(), reply->errorString());
        // The timer's abort would otherwise be described as a cancelled operation. Only the words
        // change; the kind of error stays as it was.
        if (exchange->timed_out || reply->error() == QNetworkReply::TimeoutError) {
            response.detail = "nothing heard for " + std::to_string(timeout_.count()) + " ms";
        }
        response.detail = where + ": " + response.detail;
        answer(std::move(response));
        return;
    }

    const int status = status_attribute.toInt();
    if (is_redirect(status)) {
        const QByteArray location = reply->rawHeader("Location");
        // Location may be relative, so it is resolved against the address of this hop and not the
        // one first asked for.
        const QUrl target = exchange->url.resolved(QUrl::fromEncoded(location));
        // Within the account's origin only: credentials never follow elsewhere.
        if (location.isEmpty() || !same_origin(target) || !same_origin(exchange->url)) {
            answer(failure(TransportError::BadRedirect,
                           where + ": sent on to another server: " + target.toDisplayString().toStdString()));
            return;
        }
        // The count is of redirects already followed: kMaxRedirects of them are allowed, and the
        // next one fails.
        if (exchange->redirects >= kMaxRedirects) {
            answer(failure(TransportError::BadRedirect,
                           where + ": more than " + std::to_string(kMaxRedirects) + " redirects"));
            return;
        }
        ++exchange->redirects;
        exchange->url = target;
        // same_origin() does not look at a user or password in the address, so a target that
        // passed it may still carry one.
        exchange->url.setUserInfo({});
        // A 303 points to a page to be fetched, so the method becomes GET and the body goes. For
        // the other redirects both are kept: a PUT stays a PUT.
        if (status == 303) {
            exchange->request.method = "GET";
            exchange->request.body.clear();
        }
        // The exchange is still open, so pending_ is left alone and the callback has not been run.
        start(exchange);
        return;
    }

    // An answer whose connection broke off part way is no answer.
    if (const auto error = reply->error();
        (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
        error == QNetworkReply::ProtocolFailure) {
        // Errors below ContentAccessDenied come from the connection or a proxy. Those Qt derives
        // from a status, such as 404, lie above and go on as answers for the caller to judge.
        const std::string why = exchange->timed_out ? "nothing heard for " + std::to_string(timeout_.count()) + " ms"
                                                    : reply->errorString().toStdString();
        answer(failure(TransportError::Unreachable, where + ": answer broken off: " + why));
        return;
    }
    // Bytes may have come in since the last readyRead, so the rest is fetched and the limit
    // checked once more.
    take_available(reply, exchange->body, exchange->limit);
    if (static_cast<std::size_t>(exchange->body.size()) > exchange->limit) {
        answer(failure(TransportError::TooLarge,
                       where + ": answer over " + std::to_string(exchange->limit) + " bytes, not read further"));
        return;
    }

    Response response;
    response.status = status;
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        response.headers.emplace_back(name.toStdString(), value.toStdString());
    }
    // A listing is handed on parsed, with the body left empty; other answers keep their raw body.
    // If the XML cannot be read, the caller gets a failure and not the status 207.
    if (status == 207) {
        MultistatusReading reading = read_multistatus(exchange->body);
        if (!reading.multistatus) {
            answer(failure(TransportError::MalformedXml, where + ": " + reading.error));
            return;
        }
        response.multistatus = std::move(reading.multistatus);
    } else {
        response.body = exchange->body.toStdString();
    }
    response.detail = where + ": " + std::to_string(status);
    answer(std::move(response));
}

}  // namespace nabri
