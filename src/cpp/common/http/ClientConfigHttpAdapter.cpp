/*
 * Answers the HTTP connection's configuration queries from the client configuration, with a null
 * check in each getter.
 */
#include "http/ClientConfigHttpAdapter.h"

#include "client/SyncManagerConfig.h"

std::string ClientConfigHttpAdapter::getUserAgent() const
{
    return m_config ? m_config->getUserAgent() : std::string();
}

std::string ClientConfigHttpAdapter::getDeviceId() const
{
    return m_config ? m_config->getDeviceId() : std::string();
}

std::string ClientConfigHttpAdapter::getProxyUsername() const
{
    return m_config ? m_config->getProxyUsername() : std::string();
}

std::string ClientConfigHttpAdapter::getProxyPassword() const
{
    return m_config ? m_config->getProxyPassword() : std::string();
}

bool ClientConfigHttpAdapter::getStateFlag() const
{
    // Read afresh on each call, so a flag set during a transfer is seen at the next query; without
    // a configuration it counts as not set.
    return m_config && m_config->getStateFlag();
}
