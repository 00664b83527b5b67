#pragma once

#include <QLocalSocket>
#include <QObject>
#include <QString>

#include <mutex>
#include <string>

namespace Nembrik {

/// Client end of the socket on which the sync process reports to the desktop application.
/// Each message goes out as one frame: its bytes up to the first NUL, then one NUL byte.
/// The channel lives on one thread; other threads send by emitting postOnPipe, which blocks
/// them until the frame has been written or given up. Delivery is best effort.
class QNotificationChannel : public QObject
{
    Q_OBJECT
public:
    /// Connects at once (waiting up to 30 s) to the server of that name, trimmed.
    explicit QNotificationChannel(const std::string &serverName);
    ~QNotificationChannel() override;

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
    QLocalSocket *m_socket;
    std::mutex m_mutex;
    QString m_serverName;
};

} // namespace Nembrik
