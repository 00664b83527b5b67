#pragma once

// Minimal version of the quota handler: every change fits; used space grows by the change size.

namespace Nembrik {
class SyncManagerConfig;
}

namespace Sync {

class ChangeSyncItem;

class QuotaHandler
{
public:
    /// The configuration is borrowed.
    explicit QuotaHandler(Nembrik::SyncManagerConfig &config);
    virtual ~QuotaHandler() = default;

    virtual bool fitsInTheCloud(const ChangeSyncItem &change) const;
    virtual bool fitsOnLocalStorage(const ChangeSyncItem &change) const;
    virtual void updateQuotaWithItem(const ChangeSyncItem &change) const;

private:
    Nembrik::SyncManagerConfig &m_config;
};

} // namespace Sync
