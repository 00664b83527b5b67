/*
 * Plays the application's side of the extension tests inside the test process: services that
 * answer queries, plus temporary folders with a program, translations and a configured root. Both
 * services share a mutex-guarded state object with the code that answers requests, so a test can
 * set replies and read what was asked from its own thread. Service and folder names come from the
 * single brand() instance. The registry root is process-wide, which is why the root folder fixture
 * sets it again when it ends.
 */
#include "ShellTestSupport.h"

#include "TestClientConfig.h"

#include "app/common/AppConfig.h"
#include "app/common/BrandingInterface.h"
#include "modules/brandLoader/BrandLoader.h"
#include "components/notifycontroller/SyncNotificationProxy.h"
#include "components/syncTagService/SyncTagServiceWin.h"
#include "core/syncTagStatus/SyncTagStatusProviderInterface.h"
#include "eventRelay/MessageHandler.h"
#include "eventRelay/QLocalServerEventRelay.h"
#include "external/actionlink/SharePermissionsResponse.h"
#include "platform/registry/RegistryStore.h"

#include "platform/shellabi/ShellHandles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>

namespace ShellTest {

// The mutex guards both the table and the log, because the test and the service use them from
// different threads.
struct RunningSyncTagService::Statuses
{
    mutable std::mutex mutex;
    QMap<QString, int> byPath;
    QStringList asked;
};

namespace {

class MapStatusProvider : public SyncTagStatusProviderInterface
{
public:
    explicit MapStatusProvider(std::shared_ptr<RunningSyncTagService::Statuses> statuses)
        : m_statuses(std::move(statuses)) {}

    SyncTagItemStatus getItemStatus(const std::string &path) override
    {
        std::lock_guard<std::mutex> lock(m_statuses->mutex);
        const QString key = QString::fromStdString(path);
        // Logged before the lookup, so a path without a status is recorded too, and a path asked
        // twice appears twice.
        m_statuses->asked << key;
        return static_cast<SyncTagItemStatus>(m_statuses->byPath.value(key, static_cast<int>(SyncTagItemStatus::Unknown)));
    }
    void rebuildCache() override {}
    void setItemsInProgress(const std::vector<std::string> &) override {}
    void updateFromHistoryEvent(const Nembrik::HistoryEvent &) override {}
    void updatePath(const std::string &) override {}
    void syncEnded() override {}

private:
    std::shared_ptr<RunningSyncTagService::Statuses> m_statuses;
};

} // namespace

// The table exists from construction, so statuses can be set before start() creates the service.
RunningSyncTagService::RunningSyncTagService() : m_statuses(std::make_shared<Statuses>()) {}

// Defined here because the header only forward-declares the service type, and deleting it through
// unique_ptr needs the full type.
RunningSyncTagService::~RunningSyncTagService() = default;

bool RunningSyncTagService::start()
{
    m_service = createSyncTagService(AppConfig::getSyncTagServerName(brand()), new MapStatusProvider(m_statuses),
                                     new SyncNotificationProxy, "/nonexistent-root",
                                     AppConfig::getSyncTagChangesServerName(brand()));
    return m_service->start();
}

void RunningSyncTagService::setStatus(const QString &path, int status)
{
    std::lock_guard<std::mutex> lock(m_statuses->mutex);
    m_statuses->byPath[path] = status;
}

QStringList RunningSyncTagService::askedPaths() const
{
    std::lock_guard<std::mutex> lock(m_statuses->mutex);
    return m_statuses->asked;
}

LoadedModule::LoadedModule(const QString &path) : library(path)
{
    // After a failed load all entry points stay null, so loaded() is false and the library's
    // errorString() tells why.
    if (!library.load())
        return;
    getClassObject = reinterpret_cast<DllGetClassObjectFn>(library.resolve("DllGetClassObject"));
    canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(library.resolve("DllCanUnloadNow"));
    // A symbol that is not exported resolves to null. loaded() does not check this pointer or the
    // two after it, so they can be null in a module that counts as loaded.
    registerServer = reinterpret_cast<DllRegisterServerFn>(library.resolve("DllRegisterServer"));
    unregisterServer = reinterpret_cast<DllUnregisterServerFn>(library.resolve("DllUnregisterServer"));
    install = reinterpret_cast<DllInstallFn>(library.resolve("DllInstall"));
}

// The relay has to be created on the thread whose event loop serves it. A helper object is moved
// to that thread and the work is posted to it; the blocking connection makes the constructor wait,
// so the captured references stay valid and started() is final once the constructor returns.
RelayOnThread::RelayOnThread(const std::string &serviceName, std::unique_ptr<MessageHandler> handler)
{
    m_thread.start();
    QThread *home = QThread::currentThread();
    QObject context;
    context.moveToThread(&m_thread);
    // From here until the lambda wraps it again, nothing owns the handler.
    MessageHandler *raw = handler.release();
    QMetaObject::invokeMethod(
        &context,
        [&] {
            m_relay = ToolsActionListenerFactory::createListener(serviceName, std::unique_ptr<MessageHandler>(raw));
            m_started = m_relay->start();
        },
        Qt::BlockingQueuedConnection);
    // An object can only be pushed away by the thread it lives on, so the helper moves itself back
    // there before it is destroyed on the calling thread.
    QMetaObject::invokeMethod(&context, [&] { context.moveToThread(home); }, Qt::BlockingQueuedConnection);
}

// Destroys the relay on the thread that created it while that thread's loop still runs. Quitting
// first would leave the blocking call below waiting for ever.
RelayOnThread::~RelayOnThread()
{
    QThread *home = QThread::currentThread();
    QObject context;
    context.moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        &context,
        [&] {
            m_relay.reset();
            context.moveToThread(home);
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    // A QThread must not be destroyed while it is still running.
    m_thread.wait();
}

struct RecordingToolsService::State
{
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> frames;
    ToolsOptions options;
};

namespace {

class RecordingHandler : public MessageHandler
{
public:
    explicit RecordingHandler(std::shared_ptr<RecordingToolsService::State> state) : m_state(std::move(state)) {}

    std::string processData(const char *data) override
    {
        // Reads up to the first zero byte, so the data must be zero-terminated.
        const std::string frame(data);
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->frames.push_back(frame);
        // Sent with the lock held, so a waiter goes on only after the reply below has been built.
        m_state->changed.notify_all();
        // The options are serialized under the same lock that setOptions() takes, so a reply never
        // mixes two settings. Other categories get an empty reply.
        if (parseFrame(frame).first == "GET_TOOLS_OPTIONS")
            return SharePermissionsResponse::serialize(m_state->options);
        return {};
    }

private:
    std::shared_ptr<RecordingToolsService::State> m_state;
};

} // namespace

RecordingToolsService::RecordingToolsService() : m_state(std::make_shared<State>())
{
    // The relay is declared after the state, so it is destroyed first and its thread has ended
    // before the service lets go of the state.
    m_relay = std::make_unique<RelayOnThread>(AppConfig::getToolsServiceServerName(brand()),
                                              std::make_unique<RecordingHandler>(m_state));
}

RecordingToolsService::~RecordingToolsService() = default;

bool RecordingToolsService::started() const { return m_relay->started(); }

void RecordingToolsService::setOptions(const ToolsOptions &options)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->options = options;
}

std::vector<std::string> RecordingToolsService::frames() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->frames;
}

// Counts all frames since construction, not new ones: after 3 frames, waiting for one more means
// passing 4. Frames that came before the call count at once; false means 60 seconds went by.
bool RecordingToolsService::waitForFrames(std::size_t n) const
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_state->frames.size() >= n; });
}

std::pair<std::string, QStringList> parseFrame(const std::string &frame)
{
    // Invalid JSON or a missing key gives an empty category and no paths instead of an error.
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(frame)).object();
    QStringList paths;
    for (const QJsonValue &value : object.value(QStringLiteral("x-body")).toObject().value(QStringLiteral("items-path")).toArray())
        paths << value.toString();
    return {object.value(QStringLiteral("x-category")).toString().toStdString(), paths};
}

bool waitFor(const std::function<bool()> &condition, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    // The condition is tested before the deadline, so it runs at least once even with a limit of
    // 0, and once more after the last sleep.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::u16string wide(const QString &text) { return text.toStdU16String(); }

HRESULT FakeDataObject::QueryInterface(REFIID riid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // On refusal the caller's pointer has already been cleared, as COM requires.
    if (riid != IID_IUnknown && riid != IID_IDataObject)
        return E_NOINTERFACE;
    *object = static_cast<IDataObject *>(this);
    AddRef();
    return S_OK;
}

HRESULT FakeDataObject::GetData(FORMATETC *format, STGMEDIUM *medium)
{
    if (!format || !medium)
        return E_INVALIDARG;
    // tymed is a bit mask, so a caller that accepts several media still gets global memory.
    if (!offerDrop || format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL))
        return DV_E_FORMATETC;
    std::vector<std::u16string> paths;
    for (const QString &path : m_paths)
        paths.push_back(path.toStdU16String());
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = ShellAbi::makeDropFiles(paths);
    // With no release object, the receiver frees the memory itself.
    medium->pUnkForRelease = nullptr;
    // GetData still succeeds for unlockable memory, so the failure shows up only when the receiver
    // locks it. With offerDrop off it fails here instead.
    ShellAbi::setGlobalLockRefused(medium->hGlobal, !lockable);
    return S_OK;
}

QString programFiles()
{
    static const QString folder = [] {
        // Static, so the folder stays until the process ends rather than vanishing when the lambda
        // returns.
        static QTemporaryDir dir;
        const QString app = dir.path() + QStringLiteral("/") + brand()->getApplicationName();
        QDir().mkpath(app + QStringLiteral("/i18n"));
        QFile program(app + QStringLiteral("/deskapp"));
        program.open(QIODevice::WriteOnly);
        // $0 is the path the script was run by, so the marker lands beside it under the name
        // startedMarker() builds.
        program.write("#!/bin/sh\ntouch \"$0.started\"\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char *language : {"en", "de", "es", "fr", "it", "pt", "nl", "pl", "sv", "da", "nb", "cs", "tr"}) {
            QFile ini(app + QStringLiteral("/i18n/") + QLatin1String(language) + QStringLiteral(".ini"));
            ini.open(QIODevice::WriteOnly);
            // The text is the same in each file, so expectations hold whichever of these languages
            // is picked.
            ini.write(QString::fromUtf8("[extensions]\nSTART_ACTION=D\u00e9marrer {APPNAME}\n").toUtf8());
        }
        ::setenv("NEMBRIK_PROGRAM_FILES", dir.path().toLocal8Bit().constData(), 1);
        return dir.path();
    }();
    return folder;
}

ConfiguredRootFolder::ConfiguredRootFolder()
{
    root = dirs.path() + QStringLiteral("/Cloud");
    outside = dirs.path() + QStringLiteral("/Elsewhere");
    ok = QDir().mkpath(root + QStringLiteral("/Folder")) && QDir().mkpath(outside);
    for (const QString &file : {root + QStringLiteral("/file.txt"), outside + QStringLiteral("/out.txt")}) {
        QFile f(file);
        ok = ok && f.open(QIODevice::WriteOnly);
    }
    {
        // Stored as the application stores a login, under the brand's own configuration key.
        TestClientConfig stored;
        ClientConfig *config = stored.open(registry.path().toStdString(), AppConfig::getAppContext(brand()),
                                           AppConfig::getAuthType(brand()));
        ok = ok && config;
        if (config) {
            config->setUpUser("u1");
            // Stored with a trailing slash while root has none, so the extension has to match both
            // forms.
            config->setRootFolderPath(root.toStdString() + "/");
            ok = ok && config->save();
        }
    } // closing the configuration lets go of the registry root
    Nembrik::RegistryStore::setRootPath(registry.path().toStdString());
}

ConfiguredRootFolder::~ConfiguredRootFolder()
{
    // Runs before the temporary folders are deleted, as members are destroyed after this body.
    Nembrik::RegistryStore::setRootPath("");
}

QString startedMarker()
{
    return programFiles() + QStringLiteral("/") + brand()->getApplicationName() + QStringLiteral("/deskapp.started");
}

const BrandingInterface *brand()
{
    static const BrandingInterface *const loaded = loadBrandingPlugin(QStringLiteral("brand"));
    return loaded;
}

} // namespace ShellTest
