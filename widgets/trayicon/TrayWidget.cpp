/*
 * Builds the tray pop-up by hand and keeps its two lists of file rows, running transfers and
 * recent items, in step with two maps keyed by item id. A row moves between the lists instead of
 * being recreated: updateTransfers pulls it into the transfers, and addHistoryEvents returns it to
 * the recent items when its event arrives. Each change to a list must touch both the layout and
 * the map, and an id is in at most one map. User actions hide the window first and then leave as
 * signals, while updatePage chooses between the empty page and the list page.
 */
#include "widgets/trayicon/TrayWidget.h"

#include "app/common/BrandingInterface.h"
#include "core/toolsOptions/ToolsOptionsProvider.h"
#include "widgets/dialogs/ClickableLabel.h"
#include "widgets/historyWidget/HistoryWidget.h"
#include "widgets/trayicon/LabelHoverWatcher.h"

#include <QAction>
#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QSize kButtonIconSize(16, 16);
// Name of a dynamic property set on a row once its signals are connected. A row can enter the
// recent list several times in its life, and a second connection would run the handlers twice.
const char *const kConnectedProperty = "trayConnected";

// Passing the parent to the constructor installs the layout on that widget. A negative spacing
// leaves the style's default in place.
template <class Layout>
Layout *boxLayout(const char *name, QWidget *parent, int spacing, const QMargins &margins)
{
    auto *layout = new Layout(parent);
    layout->setObjectName(QLatin1String(name));
    if (spacing >= 0)
        layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

template <class W>
W *named(const char *name, QWidget *parent)
{
    auto *w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

QPushButton *flatButton(const char *name, QWidget *parent, const char *styleSheet = "border: none")
{
    auto *button = named<QPushButton>(name, parent);
    button->setStyleSheet(QLatin1String(styleSheet));
    return button;
}

// Created without a parent, since these lists are nested: the contents layout takes them over in
// addLayout.
QVBoxLayout *listLayout(const char *name)
{
    auto *layout = new QVBoxLayout;
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    return layout;
}

} // namespace

TrayWidget::TrayWidget(const BrandingInterface *brand, ClientConfig *config, QWidget *parent)
    : QFrame(parent)
    , m_brand(brand)
    , m_config(config)
{
    // Has to come first, because the rest of the constructor works on the widgets and layouts
    // created here.
    buildForm();
    // The destructor deletes this movie, so the widget must be its sole owner.
    m_logoMovie = m_brand->getLogoMovie();

    setAttribute(Qt::WA_TranslucentBackground);
    // A Qt::Popup window closes by itself when the user clicks outside it, so hiding is handled in
    // hideEvent and not only where hide() is called.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::MSWindowsOwnDC);

    m_appIconLabel->setPixmap(m_brand->getAppIconPixmap());
    m_appIconLabel->setFixedSize(20, 20);
    m_appNameLabel->setText(m_brand->getApplicationName());

    m_driveButton->setIcon(QIcon(m_brand->getOpenFolderButtonIcon()));
    m_settingsButton->setIcon(QIcon(m_brand->getMenuButtonIcon()));
    m_contactsButton->setIcon(QIcon(m_brand->getContactsIcon()));
    m_websiteButton->setIcon(QIcon(m_brand->getWebsiteButtonIcon()));
    for (QPushButton *button : {m_driveButton, m_settingsButton, m_contactsButton, m_websiteButton})
        button->setIconSize(kButtonIconSize);
    // Measured after the drive button has its icon and icon size, then given to the four header
    // buttons so that they are equally large.
    const QSize buttonSize = m_driveButton->sizeHint();
    for (QPushButton *button : {m_driveButton, m_settingsButton, m_contactsButton, m_websiteButton})
        button->setFixedSize(buttonSize);
    m_refreshButton->setIcon(QIcon(m_brand->getRefreshButtonIcon()));
    m_refreshButton->setIconSize(kButtonIconSize);
    m_contactsButton->hide();

    // The menu is filled with these actions, and the connections below need them too, so they are
    // created before both.
    createActions();
    createMenu();

    // The watcher starts the movie and is owned by this widget. It is installed on the cancel
    // label alone, though both labels play the same movie.
    m_cancelLabel->installEventFilter(new LabelHoverWatcher(m_logoMovie, m_brand->getLogoStillPixmap(), this));
    // The cast gives the braced list one element type; a ClickableLabel pointer next to a QLabel
    // pointer would not compile.
    for (QLabel *label : {static_cast<QLabel *>(m_cancelLabel), m_startRefreshLabel}) {
        label->setFixedSize(16, 16);
        label->hide();
        label->setCursor(Qt::ArrowCursor);
        label->setMovie(m_logoMovie);
    }
    connect(m_cancelLabel, &ClickableLabel::clicked, this, &TrayWidget::cancelRefresh);

    // Bottom-to-top direction makes an appended row appear at the top. Index 0 is therefore the
    // oldest row and the last index the newest, which the trimming and removal code relies on.
    for (QVBoxLayout *layout : {m_transferItemsLayout, m_recentItemsLayout}) {
        layout->setDirection(QBoxLayout::BottomToTop);
        layout->setAlignment(Qt::AlignTop);
    }

    // Makes a slot that closes the pop-up before it emits the given signal, so the window is
    // already hidden when a receiver opens a dialog or a browser. The signal pointer is captured
    // by value because the slot outlives this constructor.
    auto hideThen = [this](void (TrayWidget::*signal)()) {
        return [this, signal] {
            hide();
            emit(this->*signal)();
        };
    };
    connect(m_driveButton, &QPushButton::clicked, this, hideThen(&TrayWidget::openDrive));
    connect(m_websiteButton, &QPushButton::clicked, this, hideThen(&TrayWidget::goToWebsite));
    connect(m_contactsButton, &QPushButton::clicked, this, hideThen(&TrayWidget::showContacts));
    connect(m_aboutAction, &QAction::triggered, this, hideThen(&TrayWidget::showAboutDialog));
    connect(m_disableSyncAction, &QAction::triggered, this, hideThen(&TrayWidget::disableSync));
    connect(m_enableSyncAction, &QAction::triggered, this, hideThen(&TrayWidget::enableSync));
    connect(m_preferencesAction, &QAction::triggered, this, hideThen(&TrayWidget::showSettings));
    connect(m_quitAction, &QAction::triggered, this, hideThen(&TrayWidget::quit));
    // Gives feedback at once: the animated label takes the button's place until setRefreshRunning
    // reports the real state and hides it. The window stays open, unlike with the other buttons.
    connect(m_refreshButton, &QPushButton::clicked, this, [this] {
        m_refreshButton->hide();
        m_startRefreshLabel->show();
        emit startRefresh();
    });

    updatePage();
    setTexts();
}

TrayWidget::~TrayWidget()
{
    // The menu was created without a parent, and a button's setMenu does not take ownership.
    delete m_menu;
    // Rows wait for their downloads in their destructors; they go with the form's widgets.
    delete m_logoMovie;
}

// Creates the widget tree from top to bottom: header, status row, page stack, quota and refresh
// row. Of the initial height of 502, the fixed parts take 36, 400 and 36, which leaves 30 for the
// status row. Several texts set here are replaced by setTexts or by later updates.
void TrayWidget::buildForm()
{
    setObjectName(QStringLiteral("TrayWidget"));
    resize(380, 502);
    setMinimumWidth(380);
    setMaximumWidth(380);
    setWindowTitle(QString());

    auto *outer = boxLayout<QVBoxLayout>("verticalLayout", this, 0, QMargins());
    auto *frame = named<QFrame>("m_trayWidgetFrame", this);
    outer->addWidget(frame);
    auto *frameLayout = boxLayout<QVBoxLayout>("verticalLayout_6", frame, 0, QMargins());

    auto *top = named<QWidget>("m_topWidget", frame);
    top->setMinimumSize(380, 36);
    top->setFixedHeight(36);
    auto *topLayout = boxLayout<QHBoxLayout>("horizontalLayout_11", top, 20, QMargins(10, 5, 10, 5));
    auto *logo = named<QWidget>("m_appLogoWidget", top);
    auto *logoLayout = boxLayout<QHBoxLayout>("horizontalLayout", logo, -1, QMargins());
    m_appIconLabel = named<QLabel>("m_appIconLabel", logo);
    m_appIconLabel->setScaledContents(true);
    m_appNameLabel = named<QLabel>("m_appNameLabel", logo);
    logoLayout->addWidget(m_appIconLabel);
    logoLayout->addWidget(m_appNameLabel);
    topLayout->addWidget(logo);
    topLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_driveButton = flatButton("m_driveButton", top);
    m_contactsButton = flatButton("m_contactsButton", top);
    m_websiteButton = flatButton("m_websiteButton", top);
    m_settingsButton = flatButton("m_settingsButton", top, "border: none\n");
    for (QPushButton *button : {m_driveButton, m_contactsButton, m_websiteButton, m_settingsButton})
        topLayout->addWidget(button);
    frameLayout->addWidget(top);

    auto *recentTop = named<QWidget>("m_recentTopWidget", frame);
    auto *recentTopLayout = boxLayout<QHBoxLayout>("horizontalLayout_2", recentTop, 0, QMargins(10, 5, 10, 5));
    m_recentFilesLabel = named<QLabel>("m_recentFilesLabel", recentTop);
    m_recentFilesLabel->setText(QStringLiteral("Recent Files"));
    m_lastUpdateLabel = named<QLabel>("m_lastUpdateLabel", recentTop);
    m_lastUpdateLabel->setText(QStringLiteral("Last update"));
    recentTopLayout->addWidget(m_recentFilesLabel);
    recentTopLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    recentTopLayout->addWidget(m_lastUpdateLabel);
    frameLayout->addWidget(recentTop);

    m_stackedWidget = named<QStackedWidget>("m_stackedWidget", frame);
    m_stackedWidget->setFixedSize(380, 400);

    m_emptyRecentPage = named<QWidget>("m_emptyRecentPage", m_stackedWidget);
    auto *emptyLayout = boxLayout<QVBoxLayout>("verticalLayout_8", m_emptyRecentPage, -1, QMargins(9, 9, 9, 9));
    m_noRecentLabel = named<QLabel>("m_noRecentLabel", m_emptyRecentPage);
    m_noRecentLabel->setText(QStringLiteral("no recent file"));
    m_noRecentLabel->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_noRecentLabel);
    m_stackedWidget->addWidget(m_emptyRecentPage);

    m_recentPage = named<QWidget>("m_recentPage", m_stackedWidget);
    auto *recentLayout = boxLayout<QVBoxLayout>("verticalLayout_9", m_recentPage, 0, QMargins());
    auto *scrollArea = named<QScrollArea>("m_scrollArea", m_recentPage);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    scrollArea->setWidgetResizable(true);
    // Has no parent yet; setWidget below hands it to the scroll area. Its layout is filled before
    // that call, as QScrollArea expects.
    m_scrollAreaContents = new QWidget;
    m_scrollAreaContents->setObjectName(QStringLiteral("m_scrollAreaContents"));
    m_scrollAreaContents->setGeometry(0, 0, 380, 400);
    auto *contentsLayout = boxLayout<QVBoxLayout>("verticalLayout_2", m_scrollAreaContents, 0, QMargins());
    m_transferItemsLayout = listLayout("m_transferItemsLayout");
    m_recentItemsLayout = listLayout("m_recentItemsLayout");
    // Transfers are added before recent items, so running transfers stand above finished ones. The
    // expanding spacer after them keeps a short list at the top.
    contentsLayout->addLayout(m_transferItemsLayout);
    contentsLayout->addLayout(m_recentItemsLayout);
    contentsLayout->addItem(new QSpacerItem(20, 349, QSizePolicy::Minimum, QSizePolicy::Expanding));
    scrollArea->setWidget(m_scrollAreaContents);
    recentLayout->addWidget(scrollArea);
    m_stackedWidget->addWidget(m_recentPage);

    m_firstSyncPage = named<QWidget>("m_firstSyncPage", m_stackedWidget);
    auto *firstLayout = boxLayout<QVBoxLayout>("verticalLayout_4", m_firstSyncPage, -1, QMargins(9, 9, 9, 9));
    m_indexingLabel = named<QLabel>("m_indexingLabel", m_firstSyncPage);
    m_indexingLabel->setAlignment(Qt::AlignCenter);
    m_indexingLabel->setWordWrap(true);
    m_indexingProgressLabel = named<QLabel>("m_indexingProgressLabel", m_firstSyncPage);
    m_indexingProgressLabel->setAlignment(Qt::AlignCenter);
    m_indexingProgressBar = named<QProgressBar>("m_indexingProgressBar", m_firstSyncPage);
    m_indexingProgressBar->setTextVisible(false);
    firstLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    firstLayout->addWidget(m_indexingLabel);
    firstLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    firstLayout->addWidget(m_indexingProgressLabel);
    firstLayout->addWidget(m_indexingProgressBar);
    firstLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_stackedWidget->addWidget(m_firstSyncPage);
    m_stackedWidget->setCurrentWidget(m_recentPage);
    frameLayout->addWidget(m_stackedWidget);

    auto *bottom = named<QWidget>("m_bottomWidget", frame);
    bottom->setFixedHeight(36);
    auto *bottomLayout = boxLayout<QHBoxLayout>("horizontalLayout_3", bottom, 0, QMargins(10, 5, 10, 5));
    auto *quotaLayout = new QVBoxLayout;
    quotaLayout->setObjectName(QStringLiteral("verticalLayout_5"));
    quotaLayout->setSpacing(0);
    m_quotaLabel = named<QLabel>("m_quotaLabel", bottom);
    m_quotaLabel->setText(QStringLiteral("quota info"));
    m_quotaBar = named<QProgressBar>("m_quotaBar", bottom);
    m_quotaBar->setValue(50);
    m_quotaBar->setTextVisible(false);
    quotaLayout->addWidget(m_quotaLabel);
    quotaLayout->addWidget(m_quotaBar);
    bottomLayout->addLayout(quotaLayout);
    bottomLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_refreshButton = flatButton("m_refreshButton", bottom);
    m_startRefreshLabel = named<QLabel>("m_startRefreshLabel", bottom);
    m_startRefreshLabel->setScaledContents(true);
    m_cancelLabel = named<ClickableLabel>("m_cancelLabel", bottom);
    m_cancelLabel->setScaledContents(true);
    bottomLayout->addWidget(m_refreshButton);
    bottomLayout->addWidget(m_startRefreshLabel);
    bottomLayout->addWidget(m_cancelLabel);
    frameLayout->addWidget(bottom);

    // Kept so that setQuota can append its colour rule to the original sheet instead of to its own
    // earlier result.
    m_quotaBarBaseStyleSheet = m_quotaBar->styleSheet();
}

// The text is taken by value, so the replacement works on a copy. Translations keep the
// placeholder and get the name only here, after tr().
QString TrayWidget::withAppName(QString text) const
{
    return text.replace(QLatin1String("{APPNAME}"), m_brand->getApplicationName());
}

void TrayWidget::createActions()
{
    // The actions belong to the widget and not to the menu, so they and their connections survive
    // when createMenu replaces the menu.
    m_disableSyncAction = new QAction(tr("Disable syncing"), this);
    m_enableSyncAction = new QAction(tr("Enable syncing"), this);
    m_enableSyncAction->setVisible(false);
    m_preferencesAction = new QAction(tr("Change Preferences"), this);
    m_aboutAction = new QAction(tr("About"), this);
    m_quitAction = new QAction(withAppName(tr("Quit {APPNAME}")), this);
}

// Builds a new menu around the existing actions; it runs in the constructor and again before each
// show through prepareToShow. m_menu must be null before the first call.
void TrayWidget::createMenu()
{
    auto *menu = new QMenu;
    menu->addAction(m_disableSyncAction);
    menu->addAction(m_enableSyncAction);
    menu->addAction(m_preferencesAction);
    menu->addSeparator();
    menu->addAction(m_aboutAction);
    menu->addSeparator();
    menu->addAction(m_quitAction);
    m_settingsButton->setMenu(menu);
    // Deleted only after the button has its new menu, so the button does not refer to a destroyed
    // one in between.
    delete m_menu;
    m_menu = menu;
}

void TrayWidget::setTexts()
{
    m_websiteButton->setToolTip(withAppName(tr("Go to {APPNAME} website")));
    m_settingsButton->setToolTip(tr("Edit your settings"));
    m_contactsButton->setToolTip(tr("Contacts"));
    m_refreshButton->setToolTip(tr("Update Now"));
    m_cancelLabel->setToolTip(tr("Cancel Update"));
    m_recentFilesLabel->setText(tr("Recent items"));
    m_noRecentLabel->setText(tr("No files recently synced"));
    m_indexingLabel->setText(withAppName(
        tr("We are indexing your {APPNAME} folder\nto be compatible with this version.\nThis operation could take a while")));
    m_indexingProgressLabel->setText(tr("Preparing to index..."));
}

void TrayWidget::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // The delay is what lets a click on the tray icon close the window. That click hides the
    // pop-up and also activates the icon; for 100 ms the icon still counts the window as open and
    // ignores the activation. Reporting at once could reopen the window under the same click. The
    // timer is bound to this widget and does not fire once it is destroyed.
    QTimer::singleShot(100, this, &TrayWidget::hidden);
}

// Links a row to the window once, however often it changes lists. Qt drops the connections when
// the row is destroyed, so removing a row needs no disconnect.
void TrayWidget::connectHistoryWidget(HistoryWidget *row)
{
    if (row->property(kConnectedProperty).toBool())
        return;
    row->setProperty(kConnectedProperty, true);
    connect(row, &HistoryWidget::showGetLinkDialog, this, [this](const QString &path) {
        hide();
        emit showGetLinkDialog(path);
    });
    connect(this, &TrayWidget::updateHistoryLastModLabel, row, &HistoryWidget::updateLastModLabel);
    connect(this, &TrayWidget::updateHistoryThumbnails, row, &HistoryWidget::updateThumbnail);
}

// Removes the row from the layout without deleting it: takeAt returns the layout item, and only
// that wrapper is freed. The caller must then add the row elsewhere or delete it. A row that is
// not in this layout is left alone.
void TrayWidget::takeRow(QVBoxLayout *layout, HistoryWidget *row)
{
    const int index = layout->indexOf(row);
    if (index >= 0)
        delete layout->takeAt(index);
}

// Returns the rows in layout order, which means oldest first. Items that hold no HistoryWidget are
// skipped.
std::vector<HistoryWidget *> TrayWidget::rowsOf(QVBoxLayout *layout)
{
    std::vector<HistoryWidget *> rows;
    for (int i = 0; i < layout->count(); ++i)
        if (auto *row = qobject_cast<HistoryWidget *>(layout->itemAt(i)->widget()))
            rows.push_back(row);
    return rows;
}

std::vector<HistoryWidget *> TrayWidget::recentRows() const
{
    return rowsOf(m_recentItemsLayout);
}

std::vector<HistoryWidget *> TrayWidget::transferRows() const
{
    return rowsOf(m_transferItemsLayout);
}

// Moves or creates a row for each event and appends it, so events must come oldest first for the
// newest to end on top. Repaints are off until the lists are trimmed and the page is chosen, which
// spares the user the intermediate steps.
void TrayWidget::addHistoryEvents(const std::vector<Nembrik::HistoryEvent> &events)
{
    setUpdatesEnabled(false);
    // Refreshed once per batch, before the lookups in the loop, and not for an empty batch.
    if (!events.empty() && m_toolsOptionsProvider)
        m_toolsOptionsProvider->updateToolsOptions();

    // Starts late when a batch exceeds the row limit, because the leading rows would be trimmed
    // again at once. A batch five over the limit starts at index 5.
    const size_t first = events.size() > size_t(kMaxRecentRows) ? events.size() - kMaxRecentRows : 0;
    for (size_t i = first; i < events.size(); ++i) {
        const Nembrik::HistoryEvent &event = events[i];
        const std::string &key = event.getGuid();
        HistoryWidget *row = nullptr;
        bool finishedTransfer = false;
        auto transfer = m_transferRows.find(key);
        auto recent = m_recentRows.find(key);
        // The item was being transferred: its row changes map and layout and is kept as it is.
        // Erasing the transfer entry keeps the id in one map only.
        if (transfer != m_transferRows.end()) {
            row = transfer->second;
            m_transferRows.erase(transfer);
            takeRow(m_transferItemsLayout, row);
            m_recentRows[key] = row;
            row->restartThumbnailDownload();
            // Rows created by updateTransfers are not connected yet, so this is where they get
            // their signals.
            connectHistoryWidget(row);
            // True only for a row that came from the transfer list with a remote add or update.
            // The same event for a row already among the recent items leaves it false.
            finishedTransfer = event.getOperation() == Nembrik::HistoryEvent::RemoteAdd
                               || event.getOperation() == Nembrik::HistoryEvent::RemoteUpdate;
        } else if (recent != m_recentRows.end()) {
            row = recent->second;
            // Taken out here and appended again below, which moves a known item to the top instead
            // of showing it twice.
            takeRow(m_recentItemsLayout, row);
            row->restartThumbnailDownload();
        } else {
            row = new HistoryWidget(event.getPath(), key, m_brand, m_config);
            connectHistoryWidget(row);
            m_recentRows[key] = row;
            row->updateThumbnail();
        }
        // Without a provider, links are allowed.
        const bool canGetLink =
            !m_toolsOptionsProvider || m_toolsOptionsProvider->getToolsOptions(event.getPath()).linkAllowed;
        row->setPath(event.getPath());
        row->setEvent(event.getResult(), event.getTime(), canGetLink, finishedTransfer);
        m_recentItemsLayout->addWidget(row);
    }
    trimRecentItems();
    updatePage();
    setUpdatesEnabled(true);
}

// Enforces two limits on the recent list: rows beyond kMaxRecentRows are destroyed, and of the
// rest only the newest are visible while older ones wait hidden.
void TrayWidget::trimRecentItems()
{
    std::vector<HistoryWidget *> rows = recentRows();
    const size_t excess = rows.size() > size_t(kMaxRecentRows) ? rows.size() - kMaxRecentRows : 0;
    for (size_t i = 0; i < excess; ++i) {
        HistoryWidget *row = rows[i];
        // The row is told first, then leaves the map and the layout, and is destroyed last, so
        // nothing can find it between these steps. deleteLater defers the destruction to the event
        // loop.
        row->markThumbnailForDeletion();
        m_recentRows.erase(row->getGuid());
        takeRow(m_recentItemsLayout, row);
        row->deleteLater();
    }
    rows.erase(rows.begin(), rows.begin() + excess);
    // The 30 newest are shown, also a row that was hidden before it moved back to the top.
    const size_t n = rows.size();
    // With 35 rows and 30 visible, indices 5 to 34 are shown and 0 to 4 hidden. The sum on the
    // left avoids an unsigned subtraction that would wrap around with fewer than 30 rows.
    for (size_t i = 0; i < n; ++i)
        rows[i]->setVisible(i + kVisibleRecentRows >= n);
}

// Looks only among the recent items; an id that is unknown or still being transferred changes
// nothing.
void TrayWidget::removeHistoryEvent(const Nembrik::HistoryEvent &event)
{
    auto found = m_recentRows.find(event.getGuid());
    if (found == m_recentRows.end())
        return;
    HistoryWidget *row = found->second;
    row->markThumbnailForDeletion();
    // Both values are read before the row is taken out, as the check below needs the old
    // positions.
    const int count = m_recentItemsLayout->count();
    const int index = m_recentItemsLayout->indexOf(row);
    takeRow(m_recentItemsLayout, row);
    m_recentRows.erase(found);
    delete row;
    // If a visible row went and hidden ones remain, the newest hidden row fills the gap. With 35
    // rows and 30 visible, removing index 10 passes both tests and shows index 4, just below the
    // old visible range; its index did not shift because it lies under the removed one. Removing a
    // hidden row, such as index 2, reveals nothing.
    if (index >= count - kVisibleRecentRows && count - 1 >= kVisibleRecentRows) {
        if (QWidget *shown = m_recentItemsLayout->itemAt(count - kVisibleRecentRows - 1)->widget())
            shown->show();
    }
}

void TrayWidget::clearList(QVBoxLayout *layout, std::map<std::string, HistoryWidget *> &rows)
{
    // takeAt returns null once the layout is empty, which ends the loop. The layout item is freed
    // at once, its widget later from the event loop.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // The map holds plain pointers to the rows just scheduled for deletion, so it is emptied
    // together with the layout. The empty page appears only if the other list has no rows either.
    rows.clear();
    updatePage();
}

void TrayWidget::clearHistory()
{
    clearList(m_recentItemsLayout, m_recentRows);
}

void TrayWidget::clearTransfers()
{
    clearList(m_transferItemsLayout, m_transferRows);
}

// Adds or updates a row for each entry and does not drop rows that are absent from the table. A
// row leaves the transfers when its history event arrives or through clearTransfers.
void TrayWidget::updateTransfers(const QMap<QString, TransferInfo> &transfers)
{
    setUpdatesEnabled(false);
    for (const TransferInfo &info : transfers) {
        const std::string key = info.itemId.toStdString();
        HistoryWidget *row = nullptr;
        auto recent = m_recentRows.find(key);
        auto transfer = m_transferRows.find(key);
        // An item synced earlier is being transferred again, so its row moves up from the recent
        // items.
        if (recent != m_recentRows.end()) {
            row = recent->second;
            m_recentRows.erase(recent);
            takeRow(m_recentItemsLayout, row);
            m_transferRows[key] = row;
            m_transferItemsLayout->addWidget(row);
            // trimRecentItems may have hidden this row as too old; a running transfer has to be
            // visible.
            row->show();
            row->restartThumbnailDownload();
        } else if (transfer == m_transferRows.end()) {
            // The new row stays without signal connections while it is a transfer;
            // addHistoryEvents connects it when it becomes a recent item.
            row = new HistoryWidget(info.itemName.toStdString(), key, m_brand, m_config);
            m_transferRows[key] = row;
            m_transferItemsLayout->addWidget(row);
        } else {
            row = transfer->second;
        }
        row->setProgress(info.percentage());
    }
    updatePage();
    setUpdatesEnabled(true);
}

void TrayWidget::setToolsOptionsProvider(std::unique_ptr<ToolsOptionsProvider> provider)
{
    // Takes ownership and destroys the previous provider. Passing null is allowed:
    // addHistoryEvents checks for it and then permits links.
    m_toolsOptionsProvider = std::move(provider);
}

void TrayWidget::setStatusText(const QString &text)
{
    if (m_lastUpdateLabel->text() == text)
        return;
    // Undoes the wrapping that setWrappedStatusText may have left on the same label.
    m_lastUpdateLabel->setWordWrap(false);
    m_lastUpdateLabel->setText(text);
}

void TrayWidget::setWrappedStatusText(const QString &text)
{
    m_lastUpdateLabel->setWordWrap(true);
    m_lastUpdateLabel->setText(text);
}

void TrayWidget::setQuota(const QString &text, bool barEnabled, int ownPercent, int usedPercent, bool unlimited)
{
    m_quotaUnlimited = unlimited;
    m_quotaLabel->setText(text);
    m_quotaBar->setEnabled(barEnabled);
    // A disabled bar is drawn empty and keeps its last colour rule; the percentages are ignored.
    if (!barEnabled) {
        m_quotaBar->setValue(0);
    } else {
        const QString main = m_brand->getMainColor();
        QString rule;
        // The whole filled part is the user's own share, so one solid colour is enough.
        if (ownPercent == 100) {
            rule = QStringLiteral("QProgressBar::chunk { background-color: ") + main + QStringLiteral("}");
        } else {
            QColor faded(main);
            faded.setAlpha(204);
            const QString alpha = faded.name(QColor::HexArgb);
            const double x = ownPercent / 100.0;
            // Two stops almost at the same place make a sharp edge instead of a gradual blend.
            // With ownPercent 60 the main colour runs to 0.6 and the faded one starts at 0.6001.
            // Alpha 204 of 255 is 80 percent opacity.
            const double y = x + 0.0001;
            rule = QStringLiteral("QProgressBar::chunk { background-color: qlineargradient(x0: 0, x2: 1, stop: 0 ")
                   + main + QStringLiteral(", stop: ") + QString::number(x, 'g', 6) + QLatin1Char(' ') + main
                   + QStringLiteral(", stop: ") + QString::number(y, 'g', 6) + QLatin1Char(' ') + alpha
                   + QStringLiteral(", stop: 1 ") + alpha + QStringLiteral(" )}");
        }
        // One chunk rule replaces the last: the quota is set again on every update.
        m_quotaBar->setStyleSheet(m_quotaBarBaseStyleSheet + rule);
        m_quotaBar->setValue(usedPercent);
    }
    // With an unlimited quota there is nothing to measure against, so only the text remains.
    m_quotaBar->setVisible(!m_quotaUnlimited);
}

void TrayWidget::setDriveAvailable(bool available)
{
    m_driveButton->setEnabled(available);
    m_driveButton->setToolTip(
        withAppName(available ? tr("Open {APPNAME} folder") : tr("Unable to retrieve {APPNAME} folder")));
}

void TrayWidget::setWebsiteButtonEnabled(bool enabled)
{
    m_websiteButton->setEnabled(enabled);
}

void TrayWidget::setRefreshButtonEnabled(bool enabled)
{
    m_refreshButton->setEnabled(enabled);
}

// Exactly one of the two actions is visible: the disable action while syncing is on, the enable
// action otherwise. The enabled flag goes to both, so the one that appears after a switch is
// already right.
void TrayWidget::setSyncActionsState(bool visible, bool enabled)
{
    m_disableSyncAction->setVisible(visible);
    m_enableSyncAction->setVisible(!visible);
    m_disableSyncAction->setEnabled(enabled);
    m_enableSyncAction->setEnabled(enabled);
}

void TrayWidget::setRefreshRunning(bool running)
{
    // Hidden in both cases: it only bridges the time between the click on refresh and this call.
    // Afterwards either the refresh button or the cancel label is visible, not both.
    m_startRefreshLabel->hide();
    m_refreshButton->setVisible(!running);
    m_cancelLabel->setVisible(running);
    // The "no files" text would mislead while a sync is still running.
    m_noRecentLabel->setVisible(!running);
}

void TrayWidget::showFirstSyncPage()
{
    m_stackedWidget->setCurrentWidget(m_firstSyncPage);
    // A range of 0 to 0 turns the bar into a busy indicator until real totals arrive.
    m_indexingProgressBar->setRange(0, 0);
    m_indexingProgressLabel->setText(tr("Preparing to index..."));
    // The heading does not fit this page; updatePage shows it again.
    m_recentFilesLabel->hide();
}

void TrayWidget::setIndexingProgress(qint64 number, qint64 total)
{
    // The maximum is set before the value because QProgressBar ignores a value outside its range:
    // going from a maximum of 100 to 500 with value 200, the reverse order would lose the update.
    m_indexingProgressBar->setMaximum(int(total));
    m_indexingProgressBar->setValue(int(number));
    // Zero of zero means that no total is known yet. The bar then stays a busy indicator, and the
    // text leaves out the numbers.
    if (number == 0 && total == 0)
        m_indexingProgressLabel->setText(tr("Indexing..."));
    else
        m_indexingProgressLabel->setText(tr("Indexing item {number} of {total}")
                                             .replace(QLatin1String("{number}"), QString::number(number))
                                             .replace(QLatin1String("{total}"), QString::number(total)));
}

void TrayWidget::setPreparingProgress(qint64 done, qint64 total)
{
    m_indexingProgressBar->setMaximum(int(total));
    m_indexingProgressBar->setValue(int(done));
    // This phase shares the bar with indexing, so the text is set again here in case an indexing
    // message was showing.
    m_indexingProgressLabel->setText(tr("Preparing to index..."));
}

void TrayWidget::updatePage()
{
    m_recentFilesLabel->show();
    // The layouts contain rows only, so their counts tell whether there is anything to list;
    // hidden rows count too. The first-sync page is not among the choices, so calling this always
    // leaves it.
    QWidget *page = m_transferItemsLayout->count() == 0 && m_recentItemsLayout->count() == 0 ? m_emptyRecentPage
                                                                                               : m_recentPage;
    if (m_stackedWidget->currentWidget() != page)
        m_stackedWidget->setCurrentWidget(page);
}

void TrayWidget::prepareToShow()
{
    createMenu();
}
