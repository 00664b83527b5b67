/*
 * Presents a tray pop-up whose content is pushed in through the public methods and whose user
 * actions are offered to the outside as signals. Each of the two lists is held twice: as a layout,
 * which carries the order on screen, and as a map from a string key to the row. The private
 * helpers work on one such pair at a time, so a row added to or taken from one half must be added
 * to or taken from the other too.
 */
#pragma once

#include "components/notifycontroller/TransferInfo.h"
#include "event/HistoryEvent.h"

#include <QFrame>
#include <QMap>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

class BrandingInterface;
class ClickableLabel;
class ClientConfig;
class HistoryWidget;
class QAction;
class QLabel;
class QMenu;
class QMovie;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class ToolsOptionsProvider;

/// The pop-up next to the tray icon: buttons for the folder, the website and the settings menu,
/// the running transfers above the recently synced items, a first-sync page, and the quota and
/// refresh controls. Driven by the tray icon; the newest row stands at the top of each list.
class TrayWidget : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kMaxRecentRows = 60;
    static constexpr int kVisibleRecentRows = 30;

    TrayWidget(const BrandingInterface *brand, ClientConfig *config, QWidget *parent = nullptr);
    // Must be defined where ToolsOptionsProvider is a complete type, because the unique_ptr member
    // deletes it; an inline default here would not compile with the forward declaration alone.
    ~TrayWidget() override;

    /// events oldest first; only the last 60 count.
    void addHistoryEvents(const std::vector<Nembrik::HistoryEvent> &events);
    void removeHistoryEvent(const Nembrik::HistoryEvent &event);
    void clearHistory();
    void updateTransfers(const QMap<QString, TransferInfo> &transfers);
    void clearTransfers();
    // Takes ownership: the caller moves its pointer in and is left with an empty one.
    void setToolsOptionsProvider(std::unique_ptr<ToolsOptionsProvider> provider);
    void setStatusText(const QString &text);
    void setWrappedStatusText(const QString &text);
    void setQuota(const QString &text, bool barEnabled, int ownPercent, int usedPercent, bool unlimited);
    void setDriveAvailable(bool available);
    void setWebsiteButtonEnabled(bool enabled);
    void setRefreshButtonEnabled(bool enabled);
    void setSyncActionsState(bool visible, bool enabled);
    void setRefreshRunning(bool running);
    void showFirstSyncPage();
    // The counts are 64-bit while QProgressBar takes int, so a count cannot go to the bar
    // unscaled: 3,000,000,000 is already above the int limit of 2,147,483,647.
    void setIndexingProgress(qint64 number, qint64 total);
    void setPreparingProgress(qint64 done, qint64 total);
    void updatePage();
    void prepareToShow();

    /// Rows of the recent-items list and of the transfers list, oldest first.
    std::vector<HistoryWidget *> recentRows() const;
    // The vector is built for the caller, but it points to the live rows; do not keep it across a
    // call that removes or clears rows.
    std::vector<HistoryWidget *> transferRows() const;
    QMenu *settingsMenu() const { return m_menu; }

signals:
    void showAboutDialog();
    void openDrive();
    void goToWebsite();
    void disableSync();
    void enableSync();
    void showSettings();
    void quit();
    void showGetLink();
    void startRefresh();
    void cancelRefresh();
    void showGetLinkDialog(QString path);
    void showContacts();
    void updateHistoryLastModLabel();
    void updateHistoryThumbnails();
    void hidden();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void buildForm();
    void createActions();
    void createMenu();
    void setTexts();
    void connectHistoryWidget(HistoryWidget *row);
    void trimRecentItems();
    /// Takes the row out of the layout (the row itself stays).
    static void takeRow(QVBoxLayout *layout, HistoryWidget *row);
    static std::vector<HistoryWidget *> rowsOf(QVBoxLayout *layout);
    // Both arguments must belong to the same list; with the other list's map, keys would be left
    // behind for rows that are gone from the layout.
    void clearList(QVBoxLayout *layout, std::map<std::string, HistoryWidget *> &rows);
    QString withAppName(QString text) const;

    const BrandingInterface *m_brand;
    QAction *m_disableSyncAction = nullptr;
    QAction *m_enableSyncAction = nullptr;
    QAction *m_preferencesAction = nullptr;
    QAction *m_aboutAction = nullptr;
    QAction *m_quitAction = nullptr;
    QMovie *m_logoMovie = nullptr;
    // A map sorts by key, not by age, so it serves to find a row; the order of the rows has to be
    // read from the layout.
    std::map<std::string, HistoryWidget *> m_recentRows;
    std::map<std::string, HistoryWidget *> m_transferRows;
    bool m_quotaUnlimited = true;
    // Destroyed before the QFrame base deletes the child widgets, so no child may use it in its
    // destructor.
    std::unique_ptr<ToolsOptionsProvider> m_toolsOptionsProvider;
    ClientConfig *m_config;
    QMenu *m_menu = nullptr;
    QString m_quotaBarBaseStyleSheet;

    // The widget pointers from here on start as null, so nothing may use them before the form is
    // built.
    QLabel *m_appIconLabel = nullptr;
    QLabel *m_appNameLabel = nullptr;
    QPushButton *m_driveButton = nullptr;
    QPushButton *m_contactsButton = nullptr;
    QPushButton *m_websiteButton = nullptr;
    QPushButton *m_settingsButton = nullptr;
    QLabel *m_recentFilesLabel = nullptr;
    QLabel *m_lastUpdateLabel = nullptr;
    QStackedWidget *m_stackedWidget = nullptr;
    QWidget *m_emptyRecentPage = nullptr;
    QLabel *m_noRecentLabel = nullptr;
    QWidget *m_recentPage = nullptr;
    QWidget *m_scrollAreaContents = nullptr;
    QVBoxLayout *m_transferItemsLayout = nullptr;
    QVBoxLayout *m_recentItemsLayout = nullptr;
    QWidget *m_firstSyncPage = nullptr;
    QLabel *m_indexingLabel = nullptr;
    QLabel *m_indexingProgressLabel = nullptr;
    QProgressBar *m_indexingProgressBar = nullptr;
    QLabel *m_quotaLabel = nullptr;
    QProgressBar *m_quotaBar = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QLabel *m_startRefreshLabel = nullptr;
    ClickableLabel *m_cancelLabel = nullptr;
};
