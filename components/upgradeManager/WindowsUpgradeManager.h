#pragma once

#include "components/upgradeManager/UpgradeManager.h"

#include <QString>

/// Starts a package only when its detached signature ("<package>.sig") verifies against the
/// brand's public key; the package is made executable for its owner and started as a program
/// of its own, with no command line to split.
class WindowsUpgradeManager : public UpgradeManager
{
    Q_OBJECT
public:
    explicit WindowsUpgradeManager(QString publicKey, QObject *parent = nullptr);

    bool performUpgradeActions(const std::string &packagePath) override;

private:
    QString m_publicKey;
};
