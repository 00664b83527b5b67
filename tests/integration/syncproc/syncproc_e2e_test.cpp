// Real sync-process runs against the real stand-in service, each test with a home of its own:
// both sides are compared after every pass, and a further pass must find nothing to do.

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

namespace {

const char *const kUser = "alice";
const char *const kPassword = "pw-alice";
const char *const kContext = "Acme/Box";

std::string bytes(std::size_t size, int seed)
{
    std::string out(size, '\0');
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
    for (char &c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(' ' + x % 95); // printable: seeded through JSON as well
    }
    return out;
}

// Ids of seeded items: digit texts for files, numbers for folders.
std::string idText(const nlohmann::json &id)
{
    return id.is_string() ? id.get<std::string>() : std::to_string(id.get<int64_t>());
}
int64_t idNumber(const nlohmann::json &id)
{
    return std::stoll(idText(id));
}

} // namespace

class SyncProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        for (const char *sub : {".config", ".cache", ".local/share"})
            QDir().mkpath(m_home.filePath(sub));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("HOME", m_home.path());
        m_env.insert("XDG_CONFIG_HOME", m_home.filePath(".config"));
        m_env.insert("XDG_CACHE_HOME", m_home.filePath(".cache"));
        m_env.insert("XDG_DATA_HOME", m_home.filePath(".local/share"));
        m_root = m_home.filePath("Root").toStdString();

        ASSERT_TRUE(service.start()) << service.error();
        service.addUser(kUser, kPassword);
        ASSERT_TRUE(m_recorder.start());
    }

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
        Nembrik::RegistryStore::setRootPath(m_home.filePath(".config/nembrik-registry").toStdString());
        Nembrik::PlatformAdapter::reset();
        std::unique_ptr<ClientConfig> config(ClientConfig::getInstance(kContext, "sapi"));
        ASSERT_TRUE(config);
        edit(*config);
        ASSERT_TRUE(config->save());
        config.reset();
        Nembrik::RegistryStore::setRootPath("");
        Nembrik::PlatformAdapter::reset();
    }

    std::unique_ptr<QProcess> startSyncProcess(const QStringList &arguments = {"--refresh"},
                                               const QString &program = SYNCPROC_PATH)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_env);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(m_home.filePath("syncproc.err"), QIODevice::Append);
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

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
        QFile file(m_home.filePath("syncproc.err"));
        const std::string text = file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
        file.remove();
        return text;
    }

    std::string syncLog() const
    {
        QFile file(m_home.filePath(".config/Acme/Box/logs/synclog.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    /// One pass that must succeed; every message it sent must read back through the readers.
    void pass()
    {
        m_recorder.clear();
        ASSERT_EQ(runSyncProcess(), 1) << syncLog();
        checkMessagesReadBack();
    }

    /// A pass that must move nothing and leave both sides as they are.
    void passFindsNothingToDo()
    {
        const Tree local = localTree();
        const Tree remote = remoteTree();
        pass();
        EXPECT_TRUE(m_recorder.bodies(Msg::Category::sourceItemModification).empty());
        EXPECT_TRUE(m_recorder.bodies(Msg::Category::transportStatus).empty());
        EXPECT_TRUE(m_recorder.bodies(Msg::Category::history).empty());
        EXPECT_EQ(localTree(), local);
        EXPECT_EQ(remoteTree(), remote);
    }

    void expectInSync(const Tree &expected)
    {
        EXPECT_EQ(localTree(), expected);
        EXPECT_EQ(remoteTree(), expected);
    }

    void checkMessagesReadBack()
    {
        for (const std::string &message : m_recorder.messages()) {
            const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(message)).object();
            const std::string category = object.value(Msg::categoryKey).toString().toStdString();
            const QJsonObject body = object.value(Msg::bodyKey).toObject();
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
                EXPECT_TRUE(item.getActivityType() != SourceItemStatus::OTHER
                            || body.value(Msg::Key::activityType).toString() == Msg::Activity::deleted)
                    << message;
            } else if (category == Msg::Category::transportStatus) {
                const TransportStatus transport(body);
                EXPECT_NE(transport.getActivityType(), TransportStatus::OTHER) << message;
                EXPECT_GE(transport.getSize(), 0) << message;
                EXPECT_EQ(QString::number(transport.getSize()), body.value(Msg::Key::size).toString()) << message;
            } else if (category == Msg::Category::sourceChanges) {
                EXPECT_TRUE(body.value(Msg::Key::changes).isArray()) << message;
                SourceChangesEvent(body).getChanges();
            } else if (category == Msg::Category::sourceItemExcluded) {
                EXPECT_FALSE(SourceItemExcludedEvent(body).getItemId().isEmpty()) << message;
            } else if (category == Msg::Category::history) {
                EXPECT_TRUE(Nembrik::HistoryEvent(message).isValid()) << message;
            } else {
                ADD_FAILURE() << "unknown category: " << message;
            }
        }
    }

    std::vector<int> statuses() const
    {
        std::vector<int> out;
        for (const QJsonObject &body : m_recorder.bodies(Msg::Category::syncProcessStatus))
            out.push_back(SyncStatus(body).getStatus());
        return out;
    }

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
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName() == QLatin1String(".syncmetadata"))
                continue;
            const std::string relative = root.relativeFilePath(path).toStdString();
            if (it.fileInfo().isDir()) {
                tree[relative + "/"] = "";
            } else {
                QFile file(path);
                EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
                tree[relative] = file.readAll().toStdString();
            }
        }
        return tree;
    }

    Tree remoteTree()
    {
        const auto state = service.state();
        const int64_t rootId = service.rootId(kUser);
        std::map<int64_t, std::string> folderPaths{{rootId, ""}};
        // Folders may come in any order: resolve parents until nothing changes.
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto &folder : state["folders"]) {
                const int64_t id = folder["id"];
                if (folder["trashed"].get<int64_t>() != 0 || folderPaths.count(id))
                    continue;
                const auto parent = folderPaths.find(folder["parent"].get<int64_t>());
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
            if (file["trashed"].get<int64_t>() != 0 || folder == folderPaths.end())
                continue;
            tree[folder->second + file["name"].get<std::string>()] = service.content(std::to_string(file["id"].get<int64_t>()));
        }
        return tree;
    }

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
    QTemporaryDir m_home{QDir::tempPath() + "/syncproc-e2e-XXXXXX"};
    QProcessEnvironment m_env;
    std::string m_root;
    MessageRecorder m_recorder{"BoxAppSync"};
};

TEST_F(SyncProcessTest, FirstSyncOfASeededAccountFillsAnEmptyRoot)
{
    service.seedTree({{{"folder", "Docs"},
                       {"children",
                        {{{"file", "a.txt"}, {"content", "alpha\n"}},
                         {{"folder", "Sub"}, {"children", {{{"file", "b.bin"}, {"content", bytes(300000, 1)}}}}}}}},
                      {{"file", "top.txt"}, {"content", "top\n"}},
                      {{"folder", "Empty"}, {"children", nlohmann::json::array()}}},
                     0, kUser);
    login();
    pass();
    const std::vector<int> posted = statuses();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.front(), 15);
    EXPECT_EQ(posted.back(), 16);
    expectInSync({{"Docs/", ""},
                  {"Docs/a.txt", "alpha\n"},
                  {"Docs/Sub/", ""},
                  {"Docs/Sub/b.bin", bytes(300000, 1)},
                  {"Empty/", ""},
                  {"top.txt", "top\n"}});
    EXPECT_NE(syncLog().find("Refresh ended with status Success"), std::string::npos);
    passFindsNothingToDo();
}

TEST_F(SyncProcessTest, LocalChangesReachTheService)
{
    login();
    pass();
    writeLocal("keep.txt", "keep\n");
    writeLocal("edit.txt", "first\n");
    writeLocal("rename.txt", "rename me\n");
    writeLocal("move.bin", bytes(70000, 2));
    writeLocal("gone.txt", "gone\n");
    writeLocal("Folder/inner.txt", "inner\n");
    writeLocal("OldName/x.txt", "x\n");
    writeLocal("Trash/y.txt", "y\n");
    pass();
    expectInSync({{"keep.txt", "keep\n"},
                  {"edit.txt", "first\n"},
                  {"rename.txt", "rename me\n"},
                  {"move.bin", bytes(70000, 2)},
                  {"gone.txt", "gone\n"},
                  {"Folder/", ""},
                  {"Folder/inner.txt", "inner\n"},
                  {"OldName/", ""},
                  {"OldName/x.txt", "x\n"},
                  {"Trash/", ""},
                  {"Trash/y.txt", "y\n"}});

    writeLocal("edit.txt", "second, longer\n");
    ASSERT_TRUE(QFile::rename(QString::fromStdString(local("rename.txt")), QString::fromStdString(local("renamed.txt"))));
    ASSERT_TRUE(QFile::rename(QString::fromStdString(local("move.bin")), QString::fromStdString(local("Folder/move.bin"))));
    ASSERT_TRUE(QFile::remove(QString::fromStdString(local("gone.txt"))));
    ASSERT_TRUE(QDir().rename(QString::fromStdString(local("OldName")), QString::fromStdString(local("NewName"))));
    ASSERT_TRUE(QDir(QString::fromStdString(local("Trash"))).removeRecursively());
    pass();
    expectInSync({{"keep.txt", "keep\n"},
                  {"edit.txt", "second, longer\n"},
                  {"renamed.txt", "rename me\n"},
                  {"Folder/", ""},
                  {"Folder/inner.txt", "inner\n"},
                  {"Folder/move.bin", bytes(70000, 2)},
                  {"NewName/", ""},
                  {"NewName/x.txt", "x\n"}});
    passFindsNothingToDo();
}

TEST_F(SyncProcessTest, ChangesOfAnotherDeviceReachTheRoot)
{
    const auto ids = service.seedTree({{{"file", "edit.txt"}, {"content", "one\n"}},
                                       {{"file", "rename.txt"}, {"content", "r\n"}},
                                       {{"file", "move.txt"}, {"content", "m\n"}},
                                       {{"file", "gone.txt"}, {"content", "g\n"}},
                                       {{"folder", "Dir"}, {"children", {{{"file", "in.txt"}, {"content", "in\n"}}}}},
                                       {{"folder", "Old"}, {"children", nlohmann::json::array()}}},
                                      0, kUser);
    login();
    pass();
    service.changeFile(idText(ids["edit.txt"]), "two, longer\n");
    service.rename(idText(ids["rename.txt"]), "renamed.txt");
    service.move(idText(ids["move.txt"]), idNumber(ids["Dir"]));
    service.trash(idText(ids["gone.txt"]));
    service.rename(idText(ids["Old"]), "New");
    service.addFile("new.bin", bytes(50000, 3), idNumber(ids["Dir"]), kUser);
    service.addFolder("Fresh", 0, kUser);
    pass();
    expectInSync({{"edit.txt", "two, longer\n"},
                  {"renamed.txt", "r\n"},
                  {"Dir/", ""},
                  {"Dir/in.txt", "in\n"},
                  {"Dir/move.txt", "m\n"},
                  {"Dir/new.bin", bytes(50000, 3)},
                  {"New/", ""},
                  {"Fresh/", ""}});

    service.trash(idText(ids["Dir"]));
    pass();
    expectInSync({{"edit.txt", "two, longer\n"}, {"renamed.txt", "r\n"}, {"New/", ""}, {"Fresh/", ""}});
    passFindsNothingToDo();
}

TEST_F(SyncProcessTest, BothSidesEditingOneFileKeepBothVersions)
{
    const auto ids = service.seedTree({{{"file", "shared.txt"}, {"content", "base\n"}}}, 0, kUser);
    login();
    pass();
    writeLocal("shared.txt", "edited here, locally\n");
    service.changeFile(idText(ids["shared.txt"]), "edited on the other device\n");
    pass();
    const Tree tree = localTree();
    EXPECT_EQ(remoteTree(), tree);
    std::vector<std::string> contents;
    for (const auto &[path, content] : tree)
        contents.push_back(content);
    EXPECT_NE(std::find(contents.begin(), contents.end(), "edited here, locally\n"), contents.end());
    EXPECT_NE(std::find(contents.begin(), contents.end(), "edited on the other device\n"), contents.end());
    passFindsNothingToDo();
}

TEST_F(SyncProcessTest, CancelledPassEndsWithItsStatusAndTheNextPassCompletes)
{
    service.seedTree({{{"file", "slow.bin"}, {"content", bytes(200000, 4)}}}, 0, kUser);
    login();
    service.injectDelay("/sapi/download/file", "", 300000);
    auto running = startSyncProcess();
    ASSERT_TRUE(MessageRecorder::waitUntil([&] { return sawTransferStart(); })) << syncLog();
    // A second pass beside the running one would work on the same stores: it leaves.
    EXPECT_EQ(runSyncProcess({"--refresh"}), 2);
    EXPECT_NE(syncLog().find("main: another sync process is running: exiting..."), std::string::npos);
    EXPECT_EQ(runSyncProcess({"--cancel"}), 1);
    EXPECT_EQ(exitCode(*running), 11) << syncLog();
    const std::string log = syncLog();
    const auto cancelLine = log.find("Cancel request received: setting sync process abort flag");
    EXPECT_NE(cancelLine, std::string::npos);
    EXPECT_LT(cancelLine, log.find("Refresh cancelled by user"));
    EXPECT_NE(log.find("Refresh ended with status Cancelled"), std::string::npos);
    EXPECT_EQ(statuses().back(), 11);

    service.clearFaults();
    pass();
    expectInSync({{"slow.bin", bytes(200000, 4)}});
    passFindsNothingToDo();
}

TEST_F(SyncProcessTest, PassKilledMidTransferIsCompletedByTheNextPass)
{
    const std::string down = bytes(3 * 1024 * 1024 + 17, 5);
    const std::string up = bytes(2 * 1024 * 1024 + 5, 6);
    service.seedTree({{{"file", "down.bin"}, {"content", down}}}, 0, kUser);
    login();

    service.injectDelay("/sapi/download/file", "", 300000);
    auto killed = startSyncProcess();
    ASSERT_TRUE(MessageRecorder::waitUntil([&] { return sawTransferStart(); })) << syncLog();
    ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
    EXPECT_EQ(exitCode(*killed), -1);
    service.clearFaults();
    pass();
    expectInSync({{"down.bin", down}});

    writeLocal("up.bin", up);
    m_recorder.clear();
    // The upload itself, not the offset query before it.
    service.control("fault", {{"kind", "delay"}, {"path", "/sapi/upload/*"}, {"action", "save"}, {"delay_ms", 300000}});
    killed = startSyncProcess();
    ASSERT_TRUE(MessageRecorder::waitUntil([&] { return sawTransferStart(); })) << syncLog();
    ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
    EXPECT_EQ(exitCode(*killed), -1);
    service.clearFaults();
    pass();
    expectInSync({{"down.bin", down}, {"up.bin", up}});
    passFindsNothingToDo();
}

TEST_F(SyncProcessTest, StartUpChecksEndWithTheirExitCodes)
{
    const std::string logNote = " (log: " + m_home.filePath(".config/Acme/Box/logs/synclog.txt").toStdString() + ")\n";
    const std::string usage = "usage: deskapp-sync --refresh | --cancel\n";

    // An option error shows the options and the exit codes before anything is created.
    EXPECT_EQ(runSyncProcess({"--help"}), 2);
    std::string err = takeStandardError();
    EXPECT_EQ(err.rfind(usage, 0), 0u) << err;
    EXPECT_NE(err.find("  -u, --username VALUE\n"), std::string::npos) << err;
    EXPECT_NE(err.find("   7  Invalid credential (also: the user is logged out)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("deskapp-sync: error in the options: unrecognized option \"--help\"" + logNote), std::string::npos) << err;

    // Before any login: the option checks come first, then the login check.
    EXPECT_EQ(runSyncProcess({}), 2);
    EXPECT_NE(syncLog().find("No arguments specified for refresh: exiting..."), std::string::npos);
    EXPECT_EQ(takeStandardError(), "deskapp-sync: no arguments: --refresh runs a sync pass, --help lists the options" + logNote);
    EXPECT_EQ(runSyncProcess({"--cancel"}), 2);
    EXPECT_NE(syncLog().find("Error parsing options: unrecognized option \"--cancel\""), std::string::npos);
    err = takeStandardError();
    EXPECT_EQ(err.rfind(usage, 0), 0u) << err;
    EXPECT_NE(err.find("deskapp-sync: error in the options: unrecognized option \"--cancel\"" + logNote), std::string::npos) << err;
    EXPECT_EQ(runSyncProcess({"--refresh"}), 7);
    EXPECT_NE(syncLog().find("user is currently set as logged out: interrupting sync"), std::string::npos);
    EXPECT_EQ(takeStandardError(), "deskapp-sync: the user is logged out: no pass" + logNote);

    login();
    EXPECT_EQ(runSyncProcess({"--verbose", "-u", "-r"}), 1); // "-r" is the user name here
    EXPECT_EQ(takeStandardError(), "");
    editConfig([](ClientConfig &config) { config.setRootFolderPath(""); });
    EXPECT_EQ(runSyncProcess(), 2);
    EXPECT_NE(syncLog().find("main: Root folder path in unset: cannot start refresh"), std::string::npos);
    EXPECT_EQ(takeStandardError(), "deskapp-sync: no root folder is set: no pass" + logNote);
    editConfig([this](ClientConfig &config) { config.setRootFolderPath(m_root + "-deleted/"); });
    m_recorder.clear();
    EXPECT_EQ(runSyncProcess(), 12);
    EXPECT_EQ(statuses(), (std::vector<int>{15, 12}));
    EXPECT_EQ(takeStandardError(), "deskapp-sync: the sync pass ended with status 12 (Root folder unavailable)" + logNote);

    // A program folder whose "brand" holds no plug-in: exit 2 before anything is logged.
    QTemporaryDir programDir;
    ASSERT_TRUE(QDir().mkpath(programDir.filePath("brand")));
    QFile junk(programDir.filePath("brand/libjunk.so"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.close();
    ASSERT_TRUE(QFile::copy(SYNCPROC_PATH, programDir.filePath("deskapp-sync")));
    QFile::remove(m_home.filePath(".config/Acme/Box/logs/synclog.txt"));
    auto unbranded = startSyncProcess({"--refresh"}, programDir.filePath("deskapp-sync"));
    EXPECT_EQ(exitCode(*unbranded), 2);
    EXPECT_FALSE(QFile::exists(m_home.filePath(".config/Acme/Box/logs/synclog.txt")));
    EXPECT_EQ(takeStandardError(), "deskapp-sync: no branding plug-in in " + programDir.filePath("brand").toStdString() + "\n");
}
