#pragma once

#include <QObject>

/// Whether a sync pass runs. Set only by the application controller, when a pass starts and
/// when it ends; windows read it or wait for its signals. Every call of setRefreshing emits,
/// also when the value does not change.
class RefreshState : public QObject
{
    Q_OBJECT
public:
    explicit RefreshState(bool running, QObject *parent = nullptr);

    bool isRefreshing() const { return m_running; }
    void setRefreshing(bool running);

signals:
    void refreshCompleted();
    void refreshStarted();

private:
    bool m_running;
};
