#pragma once

#include <QObject>

#include <memory>
#include <string>

class BrandingInterface;

/// Starts a downloaded installation package.
class UpgradeManager : public QObject
{
    Q_OBJECT
public:
    enum UpgradeActionStatus { Success, Failure };
    Q_ENUM(UpgradeActionStatus)

    using QObject::QObject;
    /// True when the package was started; the application then quits.
    virtual bool performUpgradeActions(const std::string &packagePath) = 0;

signals:
    void upgradeActionCompleted(UpgradeManager::UpgradeActionStatus status);
};

/// The upgrade manager of this platform; the brand supplies the key packages are signed with.
std::unique_ptr<UpgradeManager> createUpgradeManager(const BrandingInterface *brand);
