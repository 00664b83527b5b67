#pragma once

#include "widgets/trayicon/TrayNotifyableInterface.h"

#include <QHash>
#include <QIcon>
#include <QSystemTrayIcon>

class BrandingInterface;
class ClientConfig;
class TrayWidget;

/// The application's tray icon: shows the sync state, balloon messages and, on a click, the tray
/// window next to it; turns the window's actions into signals for the application controller.
class ClientTrayIcon : public QSystemTrayIcon, public TrayNotifyableInterface
{
    Q_OBJECT
    Q_INTERFACES(TrayNotifyableInterface)
public:
    ClientTrayIcon(const BrandingInterface *brand, ClientConfig *config, QObject *parent = nullptr);
    ~ClientTrayIcon() override;

    void showMessage(const QString &text, int level) override;
    void setToolTipText(const QString &text) override;
    void setStatusMessage(const QString &text) override;
    void setQuota(QString text, int ownPercent, int usedPercent, bool unlimited) override;
    TrayState getState() const override { return m_state; }
    void setState(const TrayState &state) override;
    void setSyncStarted() override;
    void setFirstSyncStarted() override;
    void notifyFirstSyncCompleted() override;
    void setPropagationStarted() override;
    void setIndexingProgress(qint64 number, qint64 total) override;
    void setPreparingProgress(qint64 done, qint64 total) override;
    void setSyncEnded(TrayState state) override;
    void addHistoryEvent(const Nembrik::HistoryEvent &event) override;
    void addHistoryEvents(const std::vector<Nembrik::HistoryEvent> &events) override;
    void removeHistoryEvent(const Nembrik::HistoryEvent &event) override;
    void clearHistory() override;
    void setToolsOptionsProvider(std::unique_ptr<ToolsOptionsProvider> provider) override;
    void updateTransfers(const QMap<QString, TransferInfo> &transfers) override;
    void clearTransfers() override;

    TrayWidget *window() const { return m_window; }
    /// The name the log uses for a state; "Undefined" above 8.
    static const char *stateName(int state);

signals:
    void showAboutDialog();
    void showSettings();
    void startRefreshAction();
    void cancelRefreshAction();
    void quitAction();
    void openVirtualDrive();
    void disableSyncAction();
    void enableSyncAction();
    void showGetLinkDialog(QString path);
    void updateQuotaRequest();
    void showGetLink();

public slots:
    void openDrive();
    void goToWebsite();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void showContacts();
    void widgetHidden();

private:
    void loadIcons();
    void connectWindowSignals();
    /// Shows the window now, or once Qt no longer counts a hidden window as its focus window.
    void showWindowOnceFocusSettled();
    void showWindow();

    const BrandingInterface *m_brand;
    TrayState m_state = Online;
    QHash<int, QIcon> m_icons;
    TrayWidget *m_window = nullptr;
    bool m_mayShowWindow = true;
    QMetaObject::Connection m_focusSettled; // a show waiting for the focus to settle
    ClientConfig *m_config;
};
