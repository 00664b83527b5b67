/*
 * Stores the running flag and announces each write of it with the matching signal.
 */
#include "components/refreshcontroller/RefreshState.h"

RefreshState::RefreshState(bool running, QObject *parent) : QObject(parent), m_running(running) {}

void RefreshState::setRefreshing(bool running)
{
    // Stored before emitting, so directly connected slots already read the new value.
    m_running = running;
    if (running)
        emit refreshStarted();
    else
        emit refreshCompleted();
}
