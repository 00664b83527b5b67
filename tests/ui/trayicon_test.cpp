// The tray icon and its window: pop-up placement, the lists of recent items and transfers, the
// quota bar, the state icons and activation; under Xvfb, with a real tray host for the user view.

#include "LoggedInFixture.h"

#include "app/common/BrandingInterface.h"
#include "components/refreshcontroller/RefreshState.h"
#include "widgets/dialogs/ClickableLabel.h"
#include "widgets/historyWidget/HistoryWidget.h"
#include "widgets/settings/SettingsPanel.h"
#include "widgets/trayicon/ClientTrayIcon.h"
#include "widgets/trayicon/PopupPosition.h"
#include "widgets/trayicon/TrayWidget.h"

#include "TestEnvironment.h"
#include "ui/ModalDriver.h"
#include "ui/TrayHost.h"

#include <QAction>
#include <QCursor>
#include <QDateTime>
#include <QImage>
#include <QWindow>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <vector>

/// Records the URLs the code under test opens (a QDesktopServices handler).
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void record(const QUrl &url) { urls.push_back(url); }
};

namespace {

TEST(PopupPositionTest, PlacesWindowAgainstTheTaskbar)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize window(380, 502);
    struct Case {
        const char *name;
        QRect available;
        QRect icon;
        QPoint cursor;
        QRect expected;
    } cases[] = {
        // Bottom taskbar, icon near the right edge: centred on the icon, shifted left to fit.
        {"bottom", QRect(0, 0, 1920, 1040), QRect(1800, 1048, 24, 24), QPoint(1810, 1060),
         QRect(QPoint(1539, 1039 - 502), window)},
        // Bottom taskbar, icon in the middle: centred on it.
        {"bottom-middle", QRect(0, 0, 1920, 1040), QRect(900, 1048, 24, 24), QPoint(910, 1060),
         QRect(QPoint(911 - 190, 1039 - 502), window)},
        {"top", QRect(0, 40, 1920, 1040), QRect(900, 8, 24, 24), QPoint(910, 20),
         QRect(QPoint(911 - 190, 40), window)},
        {"left", QRect(60, 0, 1860, 1080), QRect(18, 500, 24, 24), QPoint(30, 510),
         QRect(QPoint(60, 511 - 251), window)},
        {"right", QRect(0, 0, 1860, 1080), QRect(1878, 500, 24, 24), QPoint(1890, 510),
         QRect(QPoint(1859 - 380, 511 - 251), window)},
        // Cursor off the icon: the icon's height is centred on the cursor (the anchor follows it).
        {"cursor-off-icon", QRect(0, 0, 1860, 1080), QRect(1878, 0, 24, 24), QPoint(1890, 700),
         QRect(QPoint(1859 - 380, 699 - 251), window)},
        // Right taskbar, icon at the very bottom: moved up to stay inside.
        {"right-overflow", QRect(0, 0, 1860, 1080), QRect(1878, 1050, 24, 24), QPoint(1890, 1060),
         QRect(QPoint(1859 - 380, 1079 - 502), window)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(popupGeometry(window, c.cursor, c.icon, c.available, screen), c.expected);
    }

    // An icon inside the available area: the nearest edge wins, and the anchor lies one pixel
    // past the icon moved against that screen edge.
    QPoint anchor(1012, 1012);
    EXPECT_EQ(findTaskbarSide(QRect(1000, 1000, 24, 24), QRect(0, 0, 1920, 1080), screen, anchor), TaskbarBottom);
    EXPECT_EQ(anchor, QPoint(1011, 1080 - 24 - 1));
}

Nembrik::HistoryEvent historyEvent(const std::string &guid, int operation = Nembrik::HistoryEvent::LocalAdd)
{
    Nembrik::HistoryEvent event(guid, "/home/u/Drive/" + guid + ".txt", operation);
    event.setTime(QDateTime::currentSecsSinceEpoch());
    return event;
}

std::vector<Nembrik::HistoryEvent> historyEvents(int first, int count)
{
    std::vector<Nembrik::HistoryEvent> events;
    for (int i = first; i < first + count; ++i)
        events.push_back(historyEvent("item" + std::to_string(i)));
    return events;
}

class TrayWidgetTest : public LoggedInFixture
{
protected:
    void SetUp() override
    {
        LoggedInFixture::SetUp();
        if (HasFatalFailure())
            return;
        window = std::make_unique<TrayWidget>(TestEnvironment::brand(), config);
    }

    void TearDown() override
    {
        window.reset();
        LoggedInFixture::TearDown();
    }

    /// Empty thumbnail files: the rows then download nothing.
    void presetThumbnails(int first, int count)
    {
        for (int i = first; i < first + count; ++i) {
            QFile f(thumbFolder() + "/item" + QString::number(i));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }

    std::vector<std::string> recentGuids() const
    {
        std::vector<std::string> guids;
        for (HistoryWidget *row : window->recentRows())
            guids.push_back(row->getGuid());
        return guids;
    }

    int shownRows() const
    {
        int n = 0;
        for (HistoryWidget *row : window->recentRows())
            n += !row->isHidden();
        return n;
    }

    std::unique_ptr<TrayWidget> window;
};

TEST_F(TrayWidgetTest, KeepsSixtyRowsAndShowsTheThirtyNewest)
{
    presetThumbnails(0, 101);
    window->addHistoryEvents(historyEvents(0, 100));
    std::vector<std::string> guids = recentGuids();
    ASSERT_EQ(guids.size(), 60u);
    EXPECT_EQ(guids.front(), "item40");
    EXPECT_EQ(guids.back(), "item99");
    EXPECT_EQ(shownRows(), 30);
    EXPECT_TRUE(window->recentRows()[29]->isHidden());
    EXPECT_FALSE(window->recentRows()[30]->isHidden());

    // The 61st row drops the oldest, whose thumbnail file goes with it.
    const QString oldestThumb = thumbFolder() + "/item40";
    ASSERT_TRUE(QFile::exists(oldestThumb));
    window->addHistoryEvents({historyEvent("item100")});
    EXPECT_EQ(recentGuids().front(), "item41");
    EXPECT_EQ(recentGuids().back(), "item100");
    ASSERT_TRUE(UiTest::waitFor([&] { return !QFile::exists(oldestThumb); }));

    // An old hidden row that gets a new event moves to the top and is shown.
    window->addHistoryEvents({historyEvent("item41")});
    EXPECT_EQ(recentGuids().back(), "item41");
    EXPECT_FALSE(window->recentRows().back()->isHidden());
    EXPECT_EQ(shownRows(), 30);
}

TEST_F(TrayWidgetTest, RemovingAVisibleRowShowsTheNewestHiddenOne)
{
    presetThumbnails(0, 31);
    window->addHistoryEvents(historyEvents(0, 31));
    ASSERT_TRUE(window->recentRows().front()->isHidden());
    const QString thumb = thumbFolder() + "/item20";
    window->removeHistoryEvent(historyEvent("item20"));
    EXPECT_EQ(window->recentRows().size(), 30u);
    EXPECT_FALSE(QFile::exists(thumb));
    EXPECT_EQ(shownRows(), 30);
    window->removeHistoryEvent(historyEvent("unknown")); // ignored
    EXPECT_EQ(window->recentRows().size(), 30u);
}

TEST_F(TrayWidgetTest, TransferRowMovesToTheTopOfRecentItems)
{
    presetThumbnails(0, 3);
    window->addHistoryEvents(historyEvents(0, 2));
    QMap<QString, TransferInfo> transfers;
    transfers["item2"] = TransferInfo{"item2", "c.txt", 3, 1};
    transfers["item9"] = TransferInfo{"item9", "z.txt", 0, 0};
    window->updateTransfers(transfers);
    ASSERT_EQ(window->transferRows().size(), 2u);
    auto progressOf = [](HistoryWidget *row) { return row->findChild<QProgressBar *>("m_transferProgressBar"); };
    HistoryWidget *transferRow = window->transferRows()[0];
    EXPECT_EQ(transferRow->getGuid(), "item2");
    EXPECT_EQ(progressOf(transferRow)->value(), 33);
    EXPECT_EQ(progressOf(window->transferRows()[1])->value(), 0);

    window->addHistoryEvents({historyEvent("item2", Nembrik::HistoryEvent::RemoteAdd)});
    EXPECT_EQ(window->transferRows().size(), 1u) << "a transfer no longer running stays until cleared";
    ASSERT_EQ(window->recentRows().size(), 3u);
    EXPECT_EQ(window->recentRows().back(), transferRow);
    EXPECT_EQ(transferRow->findChild<QLabel *>("m_lastModLabel")->text(), "Validating item...");

    window->clearTransfers();
    window->clearHistory();
    EXPECT_EQ(window->findChild<QStackedWidget *>("m_stackedWidget")->currentWidget()->objectName(),
              "m_emptyRecentPage");
}

TEST_F(TrayWidgetTest, QuotaChunkRuleIsReplacedNotAppended)
{
    auto *bar = window->findChild<QProgressBar *>("m_quotaBar");
    const QString main = TestEnvironment::brand()->getMainColor();
    window->setQuota("1 GB of 2 GB", true, 100, 50, false);
    EXPECT_EQ(bar->styleSheet(), "QProgressBar::chunk { background-color: " + main + "}");
    EXPECT_EQ(bar->value(), 50);

    window->setQuota("1 GB of 2 GB", true, 40, 50, false);
    const QString gradient = bar->styleSheet();
    EXPECT_TRUE(gradient.contains("stop: 0.4 " + main + ", stop: 0.4001 #cc")) << gradient.toStdString();
    for (int i = 0; i < 1000; ++i)
        window->setQuota("1 GB of 2 GB", true, 40, 50, false);
    EXPECT_EQ(bar->styleSheet(), gradient);

    window->setQuota("Quota unavailable offline", false, 40, 50, false);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(bar->isEnabled());
    window->setQuota("unlimited", true, 40, 50, true);
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(TrayWidgetTest, IndexingAndRefreshControls)
{
    auto *label = window->findChild<QLabel *>("m_indexingProgressLabel");
    window->showFirstSyncPage();
    EXPECT_EQ(label->text(), "Preparing to index...");
    window->setIndexingProgress(0, 0);
    EXPECT_EQ(label->text(), "Indexing...");
    window->setIndexingProgress(3, 10);
    EXPECT_EQ(label->text(), "Indexing item 3 of 10");

    window->show();
    QSignalSpy started(window.get(), &TrayWidget::startRefresh);
    QSignalSpy cancelled(window.get(), &TrayWidget::cancelRefresh);
    auto *refresh = window->findChild<QPushButton *>("m_refreshButton");
    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(refresh->isHidden());
    EXPECT_FALSE(window->findChild<QLabel *>("m_startRefreshLabel")->isHidden());
    window->setRefreshRunning(true);
    auto *cancel = window->findChild<ClickableLabel *>("m_cancelLabel");
    ASSERT_FALSE(cancel->isHidden());
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(window->isVisible());
}

class ClientTrayIconTest : public LoggedInFixture
{
protected:
    void SetUp() override
    {
        LoggedInFixture::SetUp();
        if (HasFatalFailure())
            return;
        for (const char *scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(scheme, &m_urls, "record");
        icon = std::make_unique<ClientTrayIcon>(TestEnvironment::brand(), config);
    }

    void TearDown() override
    {
        icon.reset(); // the tray host goes after the icon it holds
        trayHost.reset();
        for (const char *scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(scheme);
        LoggedInFixture::TearDown();
    }

    template <class T>
    T *child(const char *name) const
    {
        return icon->window()->findChild<T *>(name);
    }

    QAction *menuEntry(const QString &text) const
    {
        for (QAction *action : icon->window()->settingsMenu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    /// Waits until the window reported its hide and the icon may open it again.
    void waitUntilHiddenReported(QSignalSpy &hidden, int count)
    {
        ASSERT_TRUE(UiTest::waitFor([&] { return hidden.count() >= count; }));
        QCoreApplication::processEvents(); // the queued widgetHidden
    }

    UrlRecorder m_urls;

    std::unique_ptr<TrayHost> trayHost;
    std::unique_ptr<ClientTrayIcon> icon;
};

QImage imageOf(const QIcon &icon)
{
    return icon.isNull() ? QImage() : icon.pixmap(32).toImage();
}

TEST_F(ClientTrayIconTest, EachStateSetsItsIconAndWindowControls)
{
    EXPECT_EQ(icon->getState(), TrayNotifyableInterface::LoggedOut);
    EXPECT_FALSE(icon->isVisible());
    EXPECT_NE(qobject_cast<TrayNotifyableInterface *>(icon.get()), nullptr);
    const BrandingInterface *brand = TestEnvironment::brand();
    const QImage online = imageOf(brand->getTrayIconOnline()), offline = imageOf(brand->getTrayIconOffline()),
                 warning = imageOf(brand->getTrayIconWarning()), syncing = imageOf(brand->getTrayIconSyncing());
    struct Case {
        int state;
        QImage icon;
        const char *logName;
        bool drive, website, refresh, disableShown, syncEntriesEnabled;
    } cases[] = {
        {1, online, "online", true, true, true, true, true},
        {2, offline, "offline", true, false, false, true, false},
        {3, warning, "warning", true, true, true, true, true},
        {4, syncing, "syncing", true, true, true, true, true},
        {5, warning, "drive unavailable", false, true, false, true, false},
        {6, offline, "online with sync disabled", true, true, false, false, true},
        {7, offline, "offline with sync disabled", true, false, false, false, false},
        {8, warning, "grace period", true, true, true, true, true},
        {0, QImage(), "logout", true, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logName);
        icon->setState(TrayNotifyableInterface::TrayState(c.state));
        EXPECT_EQ(imageOf(icon->icon()), c.icon);
        EXPECT_EQ(icon->isVisible(), c.state != 0);
        EXPECT_NE(TestEnvironment::readLog().find(std::string("Tray icon state changed to ") + c.logName + "\n"),
                  std::string::npos);
        EXPECT_EQ(child<QPushButton>("m_driveButton")->isEnabled(), c.drive);
        EXPECT_EQ(child<QPushButton>("m_websiteButton")->isEnabled(), c.website);
        EXPECT_EQ(child<QPushButton>("m_refreshButton")->isEnabled(), c.refresh);
        QAction *disable = menuEntry("Disable syncing");
        QAction *enable = menuEntry("Enable syncing");
        ASSERT_TRUE(disable && enable);
        EXPECT_EQ(disable->isVisible(), c.disableShown);
        EXPECT_EQ(enable->isVisible(), !c.disableShown);
        // Qt cannot enable a hidden action: the shown entry tells.
        EXPECT_EQ((c.disableShown ? disable : enable)->isEnabled(), c.syncEntriesEnabled);
    }
    EXPECT_EQ(child<QPushButton>("m_driveButton")->toolTip(),
              "Open " + TestEnvironment::brand()->getApplicationName() + " folder");

    // The same state again writes nothing.
    const size_t logSize = TestEnvironment::readLog().size();
    icon->setState(TrayNotifyableInterface::LoggedOut);
    EXPECT_EQ(TestEnvironment::readLog().size(), logSize);
}

TEST_F(ClientTrayIconTest, LeavingOfflineReloadsThumbnailsAndOfflineQuotaIsUnavailable)
{
    QSignalSpy reloads(icon->window(), &TrayWidget::updateHistoryThumbnails);
    using S = TrayNotifyableInterface;
    const std::pair<S::TrayState, int> steps[] = {
        {S::Online, 0}, {S::Syncing, 0}, {S::Offline, 0}, {S::Online, 1}, {S::OfflineSyncDisabled, 1},
        {S::OnlineSyncDisabled, 2}, {S::OfflineSyncDisabled, 2}, {S::Offline, 2},
    };
    for (const auto &step : steps) {
        icon->setState(step.first);
        EXPECT_EQ(reloads.count(), step.second) << "state " << step.first;
    }
    icon->setQuota("1 GB of 2 GB", 40, 50, false);
    EXPECT_EQ(child<QLabel>("m_quotaLabel")->text(), "Quota unavailable offline");
    EXPECT_FALSE(child<QProgressBar>("m_quotaBar")->isEnabled());
    icon->setState(S::Online);
    icon->setQuota("1 GB of 2 GB", 40, 50, false);
    EXPECT_EQ(child<QLabel>("m_quotaLabel")->text(), "1 GB of 2 GB");
    EXPECT_TRUE(child<QProgressBar>("m_quotaBar")->isEnabled());
}

TEST_F(ClientTrayIconTest, ActivationOpensTheWindowOnceUntilItReportsItsHide)
{
    const std::string root = TestEnvironment::homeDir() + "/Drive";
    config->setRootFolderPath(root);
    icon->setState(TrayNotifyableInterface::Online);
    QSignalSpy hidden(icon->window(), &TrayWidget::hidden);
    QSignalSpy quotaRequests(icon.get(), &ClientTrayIcon::updateQuotaRequest);

    emit icon->activated(QSystemTrayIcon::DoubleClick);
    ASSERT_EQ(m_urls.urls.size(), 1u);
    EXPECT_EQ(m_urls.urls[0].toLocalFile().toStdString(), config->getRootFolderPath());
    EXPECT_NE(config->getRootFolderPath(), "");
    EXPECT_FALSE(icon->window()->isVisible());

    emit icon->activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(UiTest::waitFor([&] { return icon->window()->isVisible(); }));
    EXPECT_EQ(quotaRequests.count(), 1);
    icon->window()->hide();
    emit icon->activated(QSystemTrayIcon::Trigger); // before the hide is reported: stays closed
    EXPECT_FALSE(icon->window()->isVisible());
    waitUntilHiddenReported(hidden, 1);
    // It opens once the display has taken the focus from the hidden window (at once or later).
    emit icon->activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(UiTest::waitFor([&] { return icon->window()->isVisible(); }));
    EXPECT_EQ(quotaRequests.count(), 2);

    // The window's folder button hides it and opens the root folder.
    QTest::mouseClick(child<QPushButton>("m_driveButton"), Qt::LeftButton);
    EXPECT_FALSE(icon->window()->isVisible());
    EXPECT_EQ(m_urls.urls.size(), 2u);
}

// The menu button opens its menu and the window stays, also once the settings and their log window,
// opened from that menu, are closed again, and when the window opens again as soon as it may after
// a hide. A hidden window stays Qt's focus window for a moment after the display took the focus
// from it; when Qt lets go it closes every pop-up, which closed a window opened in that moment under
// the user's click on the menu button (in some of the rounds, as the display's events came).
TEST_F(ClientTrayIconTest, MenuButtonOpensTheMenuAfterTheSettingsAndLogWindowsClosed)
{
    icon->setState(TrayNotifyableInterface::Online);
    RefreshState refreshState(false);
    SettingsPanel panel(TestEnvironment::brand(), refreshState, config, [] { return KEP::RequestResult::Success; });
    QObject::connect(icon.get(), &ClientTrayIcon::showSettings, &panel, [&panel] {
        panel.show(); // as the application controller shows it
        panel.raise();
        panel.activateWindow();
    });
    TrayWidget *window = icon->window();
    QSignalSpy hidden(window, &TrayWidget::hidden);
    auto *menuButton = child<QPushButton>("m_settingsButton");
    const auto byMenu = [window](QWidget *w) { return w == window->settingsMenu(); };

    // The menu's "Change Preferences", then the log window from the settings' advanced page.
    emit icon->activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(UiTest::waitFor([&] { return window->isVisible(); }));
    {
        ModalDriver driver;
        driver.when(byMenu, [window](QWidget *menu) {
            QTest::mouseClick(menu, Qt::LeftButton, {},
                              window->settingsMenu()->actionGeometry(
                                  window->settingsMenu()->actions().at(2)).center());
        });
        QTest::mousePress(menuButton, Qt::LeftButton); // the menu runs until its entry is chosen
        EXPECT_TRUE(driver.done());
    }
    ASSERT_TRUE(UiTest::waitFor([&] { return panel.isVisible() && QGuiApplication::focusWindow() == panel.windowHandle(); }));
    EXPECT_FALSE(window->isVisible());
    QTest::mouseClick(panel.findChild<QToolButton *>("m_advancedButton"), Qt::LeftButton);
    {
        ModalDriver driver;
        driver.clickWhen(ModalDriver::byClass("SendLogDialog"), "m_cancelButton");
        panel.findChild<QPushButton *>("m_sendLogsButton")->click();
        EXPECT_TRUE(driver.done());
    }
    panel.close();
    // The display takes the focus from the closed windows: the application has no window left.
    ASSERT_TRUE(UiTest::waitFor([] { return QGuiApplication::focusWindow() == nullptr; }));
    waitUntilHiddenReported(hidden, 1);

    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        emit icon->activated(QSystemTrayIcon::Trigger);
        ASSERT_TRUE(UiTest::waitFor(
            [&] { return window->isVisible() && QGuiApplication::focusWindow() == window->windowHandle(); }));
        bool menuShownOverTheWindow = false;
        ModalDriver driver;
        driver.when(byMenu, [&](QWidget *menu) {
            menuShownOverTheWindow = window->isVisible();
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        QTest::mousePress(menuButton, Qt::LeftButton);
        QTest::mouseRelease(menuButton, Qt::LeftButton);
        EXPECT_TRUE(driver.done());
        EXPECT_TRUE(menuShownOverTheWindow);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(QGuiApplication::focusWindow(), window->windowHandle());
        window->hide();
        waitUntilHiddenReported(hidden, round + 2);
    }
}

// The recent items show the desktop's icon for the file type: two types do not share a picture,
// and a name without an extension gets the brand's file picture.
TEST(FileTypeIconTest, TypesHaveIconsOfTheirOwn)
{
    const BrandingInterface *brand = TestEnvironment::brand();
    const QImage song = brand->getFileTypeIcon("mp3").toImage();
    const QImage notes = brand->getFileTypeIcon("md").toImage();
    const QImage unknown = brand->getFileTypeIcon("zzq").toImage();
    const QImage none = brand->getFileTypeIcon("").toImage();
    for (const QImage *image : {&song, &notes, &unknown, &none})
        EXPECT_FALSE(image->isNull());
    EXPECT_NE(song, notes);
    EXPECT_NE(song, none);
    EXPECT_NE(notes, none);
}

TEST_F(ClientTrayIconTest, UserViewWithTrayHost)
{
    trayHost = std::make_unique<TrayHost>();
    ASSERT_TRUE(trayHost->start()) << "trayer did not provide a system tray";
    icon->setState(TrayNotifyableInterface::Online);
    ASSERT_TRUE(UiTest::waitFor([&] { return icon->geometry().isValid() && !icon->geometry().isEmpty(); }));

    // Files of several types, without thumbnails: each row shows its type's icon.
    std::vector<Nembrik::HistoryEvent> events;
    const char *const names[] = {"Song.mp3", "Notes.md", "Photo.jpg", "Report.pdf", "Data.zzq"};
    for (int i = 0; i < 5; ++i) {
        events.emplace_back("item" + std::to_string(i), std::string("/home/u/Drive/") + names[i],
                            Nembrik::HistoryEvent::LocalAdd);
        events.back().setTime(QDateTime::currentSecsSinceEpoch());
        QFile f(thumbFolder() + "/item" + QString::number(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    icon->addHistoryEvents(events);
    QMap<QString, TransferInfo> transfers;
    transfers["t1"] = TransferInfo{"t1", "holiday.jpg", 1000, 400};
    transfers["t2"] = TransferInfo{"t2", "report.pdf", 1000, 850};
    icon->updateTransfers(transfers);
    icon->setQuota("1.2 GB of 5 GB used", 40, 60, false);
    icon->setStatusMessage("Last Update: Today at 9:05");

    // The user clicks the icon: the cursor stands on it.
    const QRect iconRect = icon->geometry();
    QCursor::setPos(iconRect.center());
    ASSERT_TRUE(UiTest::waitFor([&] { return QCursor::pos() == iconRect.center(); }));
    emit icon->activated(QSystemTrayIcon::Trigger);
    TrayWidget *window = icon->window();
    ASSERT_TRUE(UiTest::waitFor([&] { return window->isVisible(); }));
    // Next to the icon: just above or below it, overlapping it horizontally.
    const QRect placed = window->geometry();
    EXPECT_TRUE(placed.left() <= iconRect.right() && placed.right() >= iconRect.left());
    const int gap = std::min(std::abs(placed.bottom() - iconRect.top()), std::abs(placed.top() - iconRect.bottom()));
    EXPECT_LE(gap, 3) << "window " << placed.y() << "-" << placed.bottom() << ", icon " << iconRect.y() << "-"
                      << iconRect.bottom();
    EXPECT_EQ(window->transferRows().size(), 2u);
    EXPECT_EQ(window->recentRows().size(), 5u);

    ASSERT_TRUE(UiTest::waitFor([&] {
        QCoreApplication::processEvents();
        return !window->grab().isNull();
    }));
    UiTest::saveScreenshot(window, "tray-window");

    // The quota chunk: the main colour left of the own share, the lighter one right of it.
    auto *bar = window->findChild<QProgressBar *>("m_quotaBar");
    const QImage barImage = bar->grab().toImage();
    const int y = barImage.height() / 2;
    const QColor main(TestEnvironment::brand()->getMainColor());
    const QColor left = barImage.pixelColor(barImage.width() * 60 / 100 * 20 / 100, y);
    const QColor right = barImage.pixelColor(barImage.width() * 60 / 100 * 80 / 100, y);
    EXPECT_EQ(left.rgb(), main.rgb());
    EXPECT_NE(right.rgb(), left.rgb());
}

} // namespace

#include "trayicon_test.moc"
