#pragma once

// The client configuration as the HTTP connection reads it.

#include "http/HttpConnectionConfig.h"

namespace Nembrik {
class SyncManagerConfig;
}

class ClientConfigHttpAdapter : public Nembrik::HttpConnectionConfig
{
public:
    /// The configuration is borrowed and must outlive the adapter; null answers empty values.
    explicit ClientConfigHttpAdapter(Nembrik::SyncManagerConfig *config) : m_config(config) {}

    std::string getUserAgent() const override;
    std::string getDeviceId() const override;
    std::string getProxyUsername() const override;
    std::string getProxyPassword() const override;
    bool getStateFlag() const override;

private:
    Nembrik::SyncManagerConfig *m_config;
};
