/*
 * Leads the user through up to three pages: a welcome, the choice of the root folder, and a tree
 * for picking which remote folders to sync. The Next button drives everything: leaving the second
 * page creates the root folder and scans it, and that scan decides whether the tree is shown or
 * the dialog is accepted at once. The outcome is kept in m_rootFolderPath and m_folders, with the
 * picked folders replacing the scanned ones if the tree was shown. Pages are addressed by fixed
 * index, so their order in the stack is part of the logic.
 */
#include "widgets/wizards/FirstRunWizard.h"

#include "app/common/BrandingInterface.h"
#include "components/rootfolder/FileSystemRootFolderManager.h"
#include "core/ClientConfig.h"
#include "core/CoreFactory.h"
#include "dovaris/RootRelativePaths.h"
#include "sync/scan/LocalScanner.h"
#include "sync/filters/InvalidCharsFilter.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"
#include "widgets/dialogs/MsgBox.h"
#include "widgets/selectiveSync/SelectiveSyncItemDelegate.h"
#include "widgets/selectiveSync/SelectiveSyncModel.h"
#include "widgets/wizards/WelcomeWizardPage.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Room in the title bar beside the title: the window icon, the window manager's buttons, padding.
constexpr int kTitleBarExtras = 120;
} // namespace

using Nembrik::FileSystem;
using Nembrik::LogUtils;

namespace {

QLabel *centredLabel(const char *name, QWidget *parent, bool wrap = false)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(wrap);
    return label;
}

// Joins the items for a log line and stops after 100, so a huge folder list cannot flood the log:
// 250 items give 100 names followed by ", ...".
std::string joined(const std::vector<std::string> &items)
{
    std::string out;
    // The template argument is spelled out because size() and the literal 100 have different
    // types, which std::min cannot deduce.
    const std::size_t shown = std::min<std::size_t>(items.size(), 100);
    for (std::size_t i = 0; i < shown; ++i)
        out += (i ? ", " : "") + items[i];
    if (items.size() > shown)
        out += ", ...";
    return out;
}

} // namespace

// config must not be null, as the folder tree's filter is made from it. The other pointers may be:
// without a brand the texts and pictures stay neutral, without a rootFolderManager no folder can
// be created, and without a localScanner the scan counts as empty and the wizard ends after the
// folder page.
FirstRunWizard::FirstRunWizard(const BrandingInterface *brand, ClientConfig *config,
                               const std::string &defaultRootFolderPath,
                               const std::vector<std::string> &remoteFolders,
                               FileSystemRootFolderManager *rootFolderManager,
                               std::unique_ptr<Sync::LocalScanner> localScanner, QWidget *parent)
    : QDialog(parent), m_brand(brand), m_config(config), m_remoteFolders(remoteFolders),
      m_rootFolderManager(rootFolderManager), m_localScanner(std::move(localScanner))
{
    init(defaultRootFolderPath);
}

// Defaulted here rather than in the header because LocalScanner is a complete type at this point.
FirstRunWizard::~FirstRunWizard() = default;

// Works on its own copy of the text and fills in every placeholder. Call it on the result of tr(),
// so that the lookup still sees the source string with the placeholder. With no brand the
// placeholder is replaced by nothing.
QString FirstRunWizard::withAppName(QString text) const
{
    return text.replace("{APPNAME}", m_brand ? m_brand->getApplicationName() : QString());
}

// Builds the folder and tree pages first, then puts the welcome page in front of them. The path
// field must exist before chooseFolder is called, since that is where an accepted path is stored.
void FirstRunWizard::init(const std::string &defaultRootFolderPath)
{
    setObjectName("FirstRunWizard");
    resize(280, 400);
    setMaximumSize(280, 400);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    layout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_stackedWidget = new QStackedWidget(this);
    m_stackedWidget->setObjectName("m_stackedWidget");
    layout->addWidget(m_stackedWidget);
    layout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_nextButton = new QPushButton(this);
    m_nextButton->setObjectName("m_nextButton");
    layout->addWidget(m_nextButton);

    auto *folderPage = new QWidget(m_stackedWidget);
    folderPage->setObjectName("m_chooseFolderPage");
    auto *folderLayout = new QVBoxLayout(folderPage);
    folderLayout->setObjectName("verticalLayout_3");
    folderLayout->setContentsMargins(0, 0, 0, 0);
    m_chooseFolderImgLabel = centredLabel("m_chooseFolderImgLabel", folderPage);
    folderLayout->addWidget(m_chooseFolderImgLabel);
    folderLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_chooseFolderTitleLabel = centredLabel("m_chooseFolderTitleLabel", folderPage);
    folderLayout->addWidget(m_chooseFolderTitleLabel);
    m_chooseFolderDescLabel = centredLabel("m_chooseFolderDescLabel", folderPage, true);
    folderLayout->addWidget(m_chooseFolderDescLabel);
    folderLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_chooseFolderPathEdit = new QLineEdit(folderPage);
    m_chooseFolderPathEdit->setObjectName("m_chooseFolderPathEdit");
    // Read-only, so the path can change only through chooseFolder and typing cannot bypass its
    // drive checks.
    m_chooseFolderPathEdit->setReadOnly(true);
    folderLayout->addWidget(m_chooseFolderPathEdit);
    m_chooseFolderBrowseButton = new QPushButton(folderPage);
    m_chooseFolderBrowseButton->setObjectName("m_chooseFolderBrowseButton");
    folderLayout->addWidget(m_chooseFolderBrowseButton);
    folderLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_stackedWidget->addWidget(folderPage);

    auto *selSyncPage = new QWidget(m_stackedWidget);
    selSyncPage->setObjectName("m_selSyncPage");
    auto *selSyncLayout = new QVBoxLayout(selSyncPage);
    selSyncLayout->setObjectName("verticalLayout_2");
    selSyncLayout->setContentsMargins(0, 0, 0, 0);
    m_selSyncImgLabel = centredLabel("m_selSyncImgLabel", selSyncPage);
    selSyncLayout->addWidget(m_selSyncImgLabel);
    selSyncLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_selSyncTitleLabel = centredLabel("m_selSyncTitleLabel", selSyncPage);
    selSyncLayout->addWidget(m_selSyncTitleLabel);
    m_selSyncDescLabel = centredLabel("m_selSyncDescLabel", selSyncPage, true);
    selSyncLayout->addWidget(m_selSyncDescLabel);
    m_foldersTreeView = new QTreeView(selSyncPage);
    m_foldersTreeView->setObjectName("m_foldersTreeView");
    SelectiveSyncItemDelegate::setUpView(m_foldersTreeView);
    selSyncLayout->addWidget(m_foldersTreeView);
    m_stackedWidget->addWidget(selSyncPage);

    // CustomizeWindowHint makes the single title bar hints count, so clearing the close, help and
    // maximize bits takes effect. Changing flags hides a visible window, so this belongs before
    // the dialog is shown.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint)
                   & ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint
                       | Qt::WindowMaximizeButtonHint));
    if (m_brand)
        setWindowIcon(QIcon(m_brand->getAppIconPixmap()));
    setWindowTitle(withAppName(tr("{APPNAME} - Your digital life, simplified")));
    // 280 pixels hold the pages but not the title with the title bar's icon and buttons beside it.
    const int titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(windowTitle());
    // A title of 300 pixels gives 300 + 120 = 420; one of 150 gives 270, so the minimum of 280
    // wins.
    const int wizardWidth = std::max(280, titleWidth + kTitleBarExtras);
    // The maximum has to be raised before the resize, which would otherwise be cut to the 280 set
    // at the start.
    setMaximumSize(wizardWidth, 400);
    resize(wizardWidth, 400);

    // Inserting at 0 moves the folder page to index 1 and the tree page to 2, the numbers next()
    // tests for.
    m_stackedWidget->insertWidget(
        0, new WelcomeWizardPage(tr("Take your stuff always with you"),
                                 withAppName(tr("Move your photos, music and documents to the {APPNAME} "
                                                "folder and keep them accessible from all of your devices")),
                                 m_brand ? m_brand->getWelcomePagePixmap() : QPixmap(), m_stackedWidget));

    if (m_brand)
        m_chooseFolderImgLabel->setPixmap(m_brand->getRootFolderPagePixmap());
    m_chooseFolderTitleLabel->setText("<b>" + withAppName(tr("Choose your {APPNAME} folder location")) + "</b>");
    m_chooseFolderDescLabel->setText(tr("All of your content will be saved in it"));
    // The default gets the same checks as a browsed folder. If it is refused, the error box opens
    // while the wizard is still being constructed and the field stays empty.
    chooseFolder(QString::fromStdString(defaultRootFolderPath));
    m_chooseFolderBrowseButton->setText(tr("Browse"));
    connect(m_chooseFolderBrowseButton, &QPushButton::clicked, this, &FirstRunWizard::browse, Qt::DirectConnection);

    if (m_brand)
        m_selSyncImgLabel->setPixmap(m_brand->getSelectiveSyncPagePixmap());
    m_selSyncTitleLabel->setText("<b>" + tr("Save space on your computer") + "</b>");
    m_selSyncDescLabel->setText(
        tr("Select only the folders that you want to keep in sync with this computer and save space"));
    m_nextButton->setText(tr("Next"));
    connect(m_nextButton, &QPushButton::clicked, this, &FirstRunWizard::next);
    // Needed because the stack keeps its current widget when a page is inserted before it, so the
    // folder page would otherwise be the first one shown.
    m_stackedWidget->setCurrentIndex(0);
}

// Cancelling the file dialog returns an empty string, which chooseFolder ignores, so the earlier
// path stays.
void FirstRunWizard::browse()
{
    const QString path = QFileDialog::getExistingDirectory(
        this, withAppName(tr("Choose your {APPNAME} folder location")), m_chooseFolderPathEdit->text(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    chooseFolder(path);
}

// Makes the path end in a folder named after the application, then stores it if the drive is
// acceptable. With the name "App", "/data" becomes "/data/App" and "/data/App" stays, while
// "/data/MyApp" becomes "/data/MyApp/App" because the slash is part of the comparison.
void FirstRunWizard::chooseFolder(const QString &chosen)
{
    if (chosen.isEmpty())
        return;
    std::string path = Nembrik::PathUtils::removeTrailingSlashes(chosen.toUtf8().toStdString());
    const std::string suffix = "/" + (m_brand ? m_brand->getApplicationName() : QString()).toUtf8().toStdString();
    // The length test must come first: for a path shorter than the suffix the unsigned subtraction
    // would wrap round and compare would throw.
    if (path.size() < suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        path += suffix;
    // Both drive checks look at the completed path and return before the field is written, so a
    // refusal keeps the previous choice.
    if (FileSystem::isOnNetworkDrive(path)) {
        LOG(INFO) << "User selected root folder on a network drive";
        showError(withAppName(tr("Your {APPNAME} folder cannot be created on a network drive. "
                                 "Please choose another location")));
        return;
    }
    if (FileSystem::isOnRemovableDrive(path)) {
        LOG(INFO) << "User selected root folder on a removable drive";
        showError(withAppName(tr("Your {APPNAME} folder cannot be created on a removable drive. "
                                 "Please choose another location")));
        return;
    }
    // The field shows native separators; createRootFolderPath turns them back into forward
    // slashes.
    m_chooseFolderPathEdit->setText(QDir::toNativeSeparators(QString::fromStdString(path)));
}

// Blocks until the user closes the box, so callers carry on only after the message has been seen.
void FirstRunWizard::showError(const QString &text)
{
    ErrorMessageBox box(m_brand, text, tr("Ok"), this);
    box.exec();
}

void FirstRunWizard::next()
{
    const int current = m_stackedWidget->currentIndex();
    // On failure the error has already been shown and the user stays on this page to choose
    // another location.
    if (current == 1 && !createRootFolderPath(m_chooseFolderPathEdit->text().toUtf8().toStdString()))
        return;
    if (current == 2) {
        if (auto *model = qobject_cast<SelectiveSyncModel *>(m_foldersTreeView->model())) {
            // m_folders still holds the scan result from the folder page, so it is emptied before
            // the picked folders go in.
            m_folders.clear();
            for (const QString &folder : model->getEnabledFolders())
                m_folders.push_back(folder.toUtf8().toStdString());
        }
    }
    const int nextIndex = current + 1;
    if (current == 1) {
        // The tree is offered only if the scan gave exactly one entry; with none or several, the
        // wizard ends with the scanned list. The order of the conditions matters, as the tree is
        // not prepared in vain.
        if (m_folders.size() == 1 && prepareSelectiveSyncPage(m_remoteFolders, m_rootFolderPath)) {
            // A fixed size sets the minimum and the maximum together, which lifts the limit of 400
            // so that the tree page gets its full height.
            setFixedSize(width(), sizeHint().height());
            m_stackedWidget->setCurrentIndex(nextIndex);
        } else {
            accept();
        }
        return;
    }
    // Leaving the tree page gives 2 + 1 = 3, past the last page, so the dialog is done. Only the
    // welcome page goes on to the line at the end.
    if (nextIndex >= 3) {
        accept();
        return;
    }
    m_stackedWidget->setCurrentIndex(nextIndex);
}

// Takes the text as shown in the field. m_rootFolderPath and m_folders are written only after the
// folder was created, so a failed try leaves both as they were.
bool FirstRunWizard::createRootFolderPath(const std::string &shown)
{
    std::string path = shown;
    std::replace(path.begin(), path.end(), '\\', '/');
    // An empty field (a refused default path) is refused here, not left to the folder creation.
    if (path.empty() || !m_rootFolderManager || !m_rootFolderManager->createRootFolder(path)) {
        LOG(ERROR) << "Unable to create root folder " << LogUtils::obfuscatePath(path);
        showError(tr("Your folder cannot be created here. Please choose another location"));
        return false;
    }
    m_rootFolderPath = path;
    m_folders = m_localScanner ? m_localScanner->scanSubfolders(path) : std::vector<std::string>();
    LOG(INFO) << "Root folder: " << LogUtils::obfuscatePath(path);
    LOG(INFO) << "Local folders: " << joined(LogUtils::obfuscatePaths(m_folders));
    return true;
}

// Sorts the remote folders into valid and invalid ones and fills the tree with both. Returns
// false, with the view untouched, if fewer than two are valid: three folders with one invalid
// still give a page, two with one invalid do not.
bool FirstRunWizard::prepareSelectiveSyncPage(const std::vector<std::string> &remoteFolders,
                                              const std::string &rootPath)
{
    const std::unique_ptr<Sync::InvalidCharsFilter> filter = KEP::CoreFactory(*m_config).getInvalidCharsFilter(rootPath);
    QStringList valid, invalid;
    for (const std::string &folder : remoteFolders) {
        const std::string path = KEP::toAbsolutePath(rootPath, folder);
        // The parent path is tested as well, so a folder with an acceptable name can still count
        // as invalid because of where it lies.
        const bool bad = filter->hasInvalidChars(FileSystem::getFileName(path))
                         || filter->isInInvalidFolder(FileSystem::getParentPath(path));
        (bad ? invalid : valid) << QString::fromStdString(path);
    }
    if (valid.size() <= 1)
        return false;
    auto *model = new SelectiveSyncModel(QString::fromStdString(rootPath), valid, {}, invalid, this);
    // Read before setModel, because the view forgets its old model without deleting it. Only a
    // model parented to the wizard is removed, and deleteLater puts that off until control is back
    // in the event loop.
    QAbstractItemModel *previous = m_foldersTreeView->model();
    m_foldersTreeView->setModel(model);
    if (previous && previous->parent() == this)
        previous->deleteLater();
    // These calls must follow setModel, as section 0 exists only once the model supplies a column.
    // Stretching is switched off because it would override fitting the column to its contents if
    // that column is the last.
    m_foldersTreeView->header()->setStretchLastSection(false);
    m_foldersTreeView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    return true;
}
