#pragma once

#include <QObject>

#include <mutex>

class ClientConfig;

/// Raises the configuration's abort flag, which the engine polls, when a cancel request arrives.
class CancelRefreshHandler : public QObject
{
    Q_OBJECT
public:
    explicit CancelRefreshHandler(ClientConfig *config, QObject *parent = nullptr);

public slots:
    void cancelRefresh();

private:
    std::mutex m_mutex;
    ClientConfig *m_config;
};
