#pragma once

// The client configuration as the HTTP connection reads it.

#include "common/http/HttpConnectionConfig.h"

class ClientConfig;

class ClientConfigHttpAdapter : public Nembrik::HttpConnectionConfig
{
public:
    /// The configuration is borrowed and must outlive the adapter; null answers empty values.
    explicit ClientConfigHttpAdapter(ClientConfig *config) : m_config(config) {}

    std::string getUserAgent() const override;
    std::string getDeviceId() const override;
    std::string getProxyUsername() const override;
    std::string getProxyPassword() const override;
    bool getStateFlag() const override;

private:
    ClientConfig *m_config;
};
