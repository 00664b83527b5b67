/*
 * Runs the sync program as a child process inside a private home directory and compares what it
 * leaves on disk with what the service holds. SetUp prepares the environment, the service and the
 * recorder; login then stores the account and the root folder, and passes follow. Local and server
 * content are reduced to the same map from relative path to bytes, so a plain comparison tells
 * whether the sides agree. The recorder is cleared at the start of pass, which ties its message
 * checks to that one run; tests that start the process in other ways clear it themselves where old
 * messages would mislead them.
 */
#pragma once

// Real sync-process runs against the real stand-in service, each test with a home of its own:
// the trees of both sides, the sync log and the messages the pass sent.

#include "client/PlatformAdapter.h"
#include "core/ClientConfig.h"
#include "event/HistoryEvent.h"
#include "event/SyncProcessMessageKeys.h"
#include "external/statusfeed/SyncEvents.h"
#include "platform/registry/RegistryStore.h"

#include "standin/StandinService.h"
#include "syncproc/MessageRecorder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Msg = Nembrik::SyncProcessMessage;
using Tree = std::map<std::string, std::string>; // "a/b.txt" -> bytes, "a/" for a folder

namespace syncproc_fixture {

const char *const kUser = "alice";
const char *const kPassword = "pw-alice";
// The same two names form the folder under .config where syncLog looks for the log.
const char *const kContext = "Acme/Box";

// Makes repeatable filler with a xorshift generator: equal size and seed give equal text, so a
// test can call it again for the expected value. A shorter text is the beginning of a longer one
// with the same seed. The state must not start at zero, as xorshift would stay there and give
// nothing but spaces.
inline std::string bytes(std::size_t size, int seed)
{
    std::string out(size, '\0');
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
    for (char &c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The remainder is 0 to 94, so the characters run from space (32) to '~' (126).
        c = static_cast<char>(' ' + x % 95); // printable: seeded through JSON as well
    }
    return out;
}

// Ids of seeded items: digit texts for files, numbers for folders.
inline std::string idText(const nlohmann::json &id)
{
    // Accepts both forms of id, so a caller need not know whether it holds a file or a folder.
    return id.is_string() ? id.get<std::string>() : std::to_string(id.get<int64_t>());
}
inline int64_t idNumber(const nlohmann::json &id)
{
    // Goes through the text form to take either kind as well; a text that does not begin with a
    // number makes std::stoll throw.
    return std::stoll(idText(id));
}

} // namespace syncproc_fixture
using namespace syncproc_fixture;

// GoogleTest builds a new object of this class for each test, so service, home directory and
// recorder are not shared. Members are destroyed in reverse order of declaration: the recorder
// first, the service last.
class SyncProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        for (const char *sub : {".config", ".cache", ".local/share"})
            QDir().mkpath(m_home.filePath(sub));
        // The child keeps the rest of the system environment. The XDG variables are replaced along
        // with HOME because a value already set on the machine would take precedence over the home
        // directory and lead the run to the real user's files.
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("HOME", m_home.path());
        m_env.insert("XDG_CONFIG_HOME", m_home.filePath(".config"));
        m_env.insert("XDG_CACHE_HOME", m_home.filePath(".cache"));
        m_env.insert("XDG_DATA_HOME", m_home.filePath(".local/share"));
        // This just fixes the path; no folder is made here. The login program receives it as its
        // last argument.
        m_root = m_home.filePath("Root").toStdString();

        // The service must be up before login, which passes on its base address, and the user must
        // exist before the login program signs in.
        ASSERT_TRUE(service.start()) << service.error();
        service.addUser(kUser, kPassword);
        ASSERT_TRUE(m_recorder.start());
    }

    // Needed before a pass can run. The default sync command line carries no address or account,
    // so the process has to find them in what this program leaves in the home directory. A failed
    // assertion ends this method but not the calling test.
    void login()
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(DEMO_LOGIN_PATH, {QString::fromStdString(service.baseUrl()), kUser, kPassword,
                                        QString::fromStdString(m_root)});
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    /// Changes the stored configuration as another program would.
    void editConfig(const std::function<void(ClientConfig &)> &edit)
    {
        // The registry root is process-wide state of the test program. It is pointed at the
        // private home for the edit and set back afterwards, with the platform adapter reset on
        // both sides of the change so that it does not carry over from one root to the other.
        Nembrik::RegistryStore::setRootPath(m_home.filePath(".config/nembrik-registry").toStdString());
        Nembrik::PlatformAdapter::reset();
        std::unique_ptr<ClientConfig> config(ClientConfig::getInstance(kContext, "sapi"));
        ASSERT_TRUE(config);
        edit(*config);
        ASSERT_TRUE(config->save());
        // The configuration object is destroyed while the registry root still points at the home
        // it was loaded from.
        config.reset();
        Nembrik::RegistryStore::setRootPath("");
        Nembrik::PlatformAdapter::reset();
    }

    // Returns as soon as the process has started; the caller owns it and must keep it alive,
    // because the QProcess destructor kills a program that is still running.
    std::unique_ptr<QProcess> startSyncProcess(const QStringList &arguments = {"--refresh"},
                                               const QString &program = SYNCPROC_PATH)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_env);
        process->setStandardOutputFile(QProcess::nullDevice());
        // Append mode keeps the output of several runs, even overlapping ones, until
        // takeStandardError collects it.
        process->setStandardErrorFile(m_home.filePath("syncproc.err"), QIODevice::Append);
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    // Waits for the end of the process and returns its exit code, or -1 if it crashed or was
    // killed by a signal. A normal exit on this platform gives 0 to 255, so -1 cannot be mistaken
    // for one.
    static int exitCode(QProcess &process)
    {
        EXPECT_TRUE(MessageRecorder::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 240000));
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    int runSyncProcess(const QStringList &arguments = {"--refresh"})
    {
        auto process = startSyncProcess(arguments);
        return exitCode(*process);
    }

    /// What the runs so far wrote on standard error; the next call starts empty.
    std::string takeStandardError() const
    {
        // Call this once the runs have ended: a process still writing would go on into the removed
        // file and its text would be lost. A missing file reads as empty text.
        QFile file(m_home.filePath("syncproc.err"));
        const std::string text = file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
        file.remove();
        return text;
    }

    // Gives empty text when there is no log, so a search in the result simply finds nothing.
    std::string syncLog() const
    {
        QFile file(m_home.filePath(".config/Acme/Box/logs/synclog.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    /// One pass that must succeed; every message it sent must read back through the readers.
    void pass()
    {
        m_recorder.clear();
        // The program reports a successful pass with exit code 1, not 0.
        ASSERT_EQ(runSyncProcess(), 1) << syncLog();
        checkMessagesReadBack();
    }

    /// A pass that must move nothing and leave both sides as they are.
    void passFindsNothingToDo()
    {
        // Both trees are taken before the run, since the pass itself could change them. Status
        // messages may still be posted; messages about item changes, transfers and history may
        // not.
        const Tree local = localTree();
        const Tree remote = remoteTree();
        pass();
        EXPECT_TRUE(m_recorder.bodies(Msg::Category::sourceItemModification).empty());
        EXPECT_TRUE(m_recorder.bodies(Msg::Category::transportStatus).empty());
        EXPECT_TRUE(m_recorder.bodies(Msg::Category::history).empty());
        EXPECT_EQ(localTree(), local);
        EXPECT_EQ(remoteTree(), remote);
    }

    // Each side is checked against the expected tree rather than against the other, so a failure
    // names the side that differs, and two sides that agree on a wrong result fail too.
    void expectInSync(const Tree &expected)
    {
        EXPECT_EQ(localTree(), expected);
        EXPECT_EQ(remoteTree(), expected);
    }

    // Feeds each recorded message to the event class that reads its category. The final branch
    // fails on an unknown category, so a new kind of message needs a branch here before any pass
    // can succeed with it.
    void checkMessagesReadBack()
    {
        for (const std::string &message : m_recorder.messages()) {
            const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(message)).object();
            const std::string category = object.value(Msg::categoryKey).toString().toStdString();
            const QJsonObject body = object.value(Msg::bodyKey).toObject();
            // Text that is not a JSON object parses to an empty one and is caught here.
            ASSERT_FALSE(object.isEmpty()) << message;
            if (category == Msg::Category::syncProcessStatus) {
                const int status = SyncStatus(body).getStatus();
                EXPECT_TRUE(status >= 0 && status <= 20) << message;
            } else if (category == Msg::Category::refreshSourceStatus) {
                const SourceStatus status(body);
                EXPECT_TRUE(status.getStatus() >= 0 && status.getStatus() <= 7) << message;
                EXPECT_FALSE(status.getSource().isEmpty()) << message;
            } else if (category == Msg::Category::sourceItemModification) {
                const SourceItemStatus item(body);
                EXPECT_FALSE(item.getItemName().isEmpty()) << message;
                // The reader has no activity of its own for a deletion, so OTHER is accepted for
                // that text alone; for any other text it would mean that the reader did not
                // recognise the activity.
                EXPECT_TRUE(item.getActivityType() != SourceItemStatus::OTHER
                            || body.value(Msg::Key::activityType).toString() == Msg::Activity::deleted)
                    << message;
            } else if (category == Msg::Category::transportStatus) {
                const TransportStatus transport(body);
                EXPECT_NE(transport.getActivityType(), TransportStatus::OTHER) << message;
                EXPECT_GE(transport.getSize(), 0) << message;
                // The size travels as text. Turning the number back into text and comparing finds
                // digits lost in reading: 300000 has to come back as "300000".
                EXPECT_EQ(QString::number(transport.getSize()), body.value(Msg::Key::size).toString()) << message;
            } else if (category == Msg::Category::sourceChanges) {
                EXPECT_TRUE(body.value(Msg::Key::changes).isArray()) << message;
                // The result is dropped; the call just takes the reader through the whole list.
                SourceChangesEvent(body).getChanges();
            } else if (category == Msg::Category::sourceItemExcluded) {
                EXPECT_FALSE(SourceItemExcludedEvent(body).getItemId().isEmpty()) << message;
            } else if (category == Msg::Category::history) {
                // This reader takes the complete message text, not the body alone.
                EXPECT_TRUE(Nembrik::HistoryEvent(message).isValid()) << message;
            } else {
                ADD_FAILURE() << "unknown category: " << message;
            }
        }
    }

    // Keeps the order in which the recorder hands out the messages, which tests rely on when they
    // look at the first and last status.
    std::vector<int> statuses() const
    {
        std::vector<int> out;
        for (const QJsonObject &body : m_recorder.bodies(Msg::Category::syncProcessStatus))
            out.push_back(SyncStatus(body).getStatus());
        return out;
    }

    // Polled by tests that must act in the middle of a transfer. It looks at everything recorded
    // since the last clear, so messages of an earlier transfer satisfy it at once.
    bool sawTransferStart() const
    {
        for (const QJsonObject &body : m_recorder.bodies(Msg::Category::sourceItemModification)) {
            const auto activity = SourceItemStatus(body).getActivityType();
            if (activity == SourceItemStatus::UPLOADING || activity == SourceItemStatus::DOWNLOADING)
                return true;
        }
        return false;
    }

    Tree localTree() const
    {
        Tree tree;
        const QDir root(QString::fromStdString(m_root));
        // Hidden and system entries are listed too, so a leftover temporary file in the root shows
        // up as a difference.
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The sync's own metadata entry has no counterpart on the service and is skipped in
            // every folder.
            if (it.fileName() == QLatin1String(".syncmetadata"))
                continue;
            const std::string relative = root.relativeFilePath(path).toStdString();
            if (it.fileInfo().isDir()) {
                // The trailing slash keeps an empty folder apart from an empty file: "Empty/" and
                // "Empty" are different keys, though both map to empty text.
                tree[relative + "/"] = "";
            } else {
                QFile file(path);
                EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
                tree[relative] = file.readAll().toStdString();
            }
        }
        return tree;
    }

    // Builds the server's tree in the same form as localTree: first a path for each folder that
    // can be reached, then the files inside those folders.
    Tree remoteTree()
    {
        const auto state = service.state();
        const int64_t rootId = service.rootId(kUser);
        // The root has the empty path, so its children get plain names. It is left out of the
        // result below, as localTree does not list its root either.
        std::map<int64_t, std::string> folderPaths{{rootId, ""}};
        // Folders may come in any order: resolve parents until nothing changes.
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto &folder : state["folders"]) {
                const int64_t id = folder["id"];
                if (folder["trashed"].get<int64_t>() != 0 || folderPaths.count(id))
                    continue;
                const auto parent = folderPaths.find(folder["parent"].get<int64_t>());
                // The parent may simply come later in the list. With Sub listed before Docs, the
                // first round adds "Docs/", the second "Docs/Sub/", and the third adds nothing and
                // ends the loop. A folder below a trashed one never gets a path, so it drops out
                // together with its files.
                if (parent == folderPaths.end())
                    continue;
                folderPaths[id] = parent->second + folder["name"].get<std::string>() + "/";
                grew = true;
            }
        }
        Tree tree;
        for (const auto &[id, path] : folderPaths)
            if (id != rootId)
                tree[path] = "";
        for (const auto &file : state["files"]) {
            const auto folder = folderPaths.find(file["folder"].get<int64_t>());
            // An item whose data never arrived has no content (serverFilesNamed counts it).
            if (file["trashed"].get<int64_t>() != 0 || folder == folderPaths.end() || !file["complete"].get<bool>())
                continue;
            // Two server files with the same folder and name leave a single entry, as the second
            // replaces the first.
            tree[folder->second + file["name"].get<std::string>()] = service.content(std::to_string(file["id"].get<int64_t>()));
        }
        return tree;
    }

    /// Server files of this name, trashed and incomplete ones included.
    int serverFilesNamed(const std::string &name)
    {
        int count = 0;
        const nlohmann::json all = service.state();
        for (const auto &file : all["files"])
            count += file["name"].get<std::string>() == name;
        return count;
    }

    // Creates missing parent folders, so "Folder/inner.txt" also makes Folder. Truncation removes
    // the tail of a longer old text, and the file is closed on return, before a pass can read it.
    void writeLocal(const std::string &relative, const std::string &content)
    {
        const QString path = QString::fromStdString(m_root + "/" + relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content.data(), static_cast<qint64>(content.size()));
    }
    std::string local(const std::string &relative) const { return m_root + "/" + relative; }

    standin::StandinService service;
    // Qt replaces the X letters with a unique suffix and removes the directory when the object is
    // destroyed.
    QTemporaryDir m_home{QDir::tempPath() + "/syncproc-e2e-XXXXXX"};
    QProcessEnvironment m_env;
    std::string m_root;
    MessageRecorder m_recorder{"BoxAppSync"};
};
