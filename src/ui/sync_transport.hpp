#pragma once

// Carries the requests of sync over the network and brings back their
// answers, on the window's thread without ever blocking it.
//
// - Basic credentials go only to the account's own origin (scheme, host and
//   port); a request elsewhere goes without them.
// - Redirects are followed here, within that origin only and at most
//   kMaxRedirects times; anything else is BadRedirect.
// - A body over kMaxResourceBytes is not read further (TooLarge). A 207
//   listing may take up to kMaxListingBytes: the ETags of 10,000 tasks come
//   to about 3 MiB in the wordiest server's form and a calendar-multiget of a
//   few hundred tasks to less, so 64 MiB leaves room and still stops a server
//   that never ends.
// - HTTPS is verified against the system's roots. A certificate that fails is
//   Untrusted, with its SHA-256 fingerprint, unless it is exactly the one the
//   person trusted for the account's origin.
// - No byte arrives for `timeout()` (30 s unless set): Unreachable.
//
// The password is held in memory only and never written anywhere, the
// `detail` of an answer included.

#include "sync/http.hpp"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace nabri {

class SyncTransport : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(sync::Response)>;

    static constexpr int kMaxRedirects = 5;
    static constexpr std::size_t kMaxListingBytes = std::size_t{64} << 20;

    explicit SyncTransport(QObject* parent = nullptr);
    ~SyncTransport() override;

    // The account: `server` gives the origin that gets the credentials.
    void set_account(const QUrl& server, const QString& user, const QString& password);
    // Forgets user and password; later requests go without credentials.
    void clear_account();
    // The SHA-256 fingerprint (as in Response::certificate_fingerprint, any
    // case) of the certificate the person trusted for the account's origin;
    // empty for none.
    void set_trusted_fingerprint(const QString& fingerprint);

    void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    // The most a 207 listing may take; kMaxListingBytes unless set.
    void set_listing_limit(std::size_t bytes) { listing_limit_ = bytes; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    // Sends `request`; `done` is called exactly once, later, on this object's
    // thread, unless the transport is destroyed first (then never).
    void send(sync::Request request, Done done);

    // Requests sent and not yet answered.
    int pending() const { return pending_; }

private:
    struct Exchange;

    void start(const std::shared_ptr<Exchange>& exchange);
    void finish(const std::shared_ptr<Exchange>& exchange, QNetworkReply* reply);
    bool same_origin(const QUrl& url) const;

    QNetworkAccessManager* network_;
    QUrl origin_;
    QString user_;
    QString password_;
    QString trusted_fingerprint_;
    std::chrono::milliseconds timeout_{30'000};
    std::size_t listing_limit_ = kMaxListingBytes;
    int pending_ = 0;
};

// "AB:CD:…": the form a fingerprint is shown and kept in.
QString certificate_fingerprint_text(const QByteArray& sha256);

}  // namespace nabri
