#pragma once

#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Nembrik {

/// Client end of the socket on which the sync process reports to the desktop application.
/// Each message goes out as one frame: its bytes up to the first NUL, then one NUL byte.
/// The channel lives on one thread; other threads send by emitting postOnPipe, which blocks
/// them until the frame has been written or given up. Delivery is best effort: while no server
/// listens, messages are dropped and a timer on the channel's thread tries to connect again
/// every kRetryIntervalMs; the failure is logged once per outage.
class QNotificationChannel : public QObject
{
    Q_OBJECT
public:
    /// Connects at once (waiting up to 30 s) to the server of that name, trimmed.
    explicit QNotificationChannel(const std::string &serverName);
    ~QNotificationChannel() override;

    static constexpr int kRetryIntervalMs = 1000;

    /// False while no server listens (the last connection try failed and the timer tries
    /// again); any thread may ask. A sender that gets false can drop its message without the
    /// cross-thread call: the channel would drop it too.
    bool isWorthPosting() const { return !m_outage.load(); }

signals:
    /// Never emit from the channel's own thread: the connection is blocking queued.
    void postOnPipe(std::string message);

public slots:
    virtual void openPipeChannel();
    virtual void reopenPipeChannel();
    virtual void closePipeChannel();

private slots:
    void postOnPipeImpl(std::string message);

private:
    bool connectNow();

    QLocalSocket *m_socket;
    std::mutex m_mutex;
    QString m_serverName;
    QTimer m_retryTimer; // runs while a connection failed
    std::atomic<bool> m_outage{false}; // the last connection try failed
    std::int64_t m_dropped = 0;        // messages dropped in the current outage
};

} // namespace Nembrik
