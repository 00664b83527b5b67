// Two real client homes on one account of the stand-in service: each device has a home of its
// own (configuration, caches, runtime folder, logs) and a root folder, and every pass is one run
// of the real sync process in that home. Passes "at the same time" are made deterministic with
// the service's holds: one device's pass stands still right after a reply while the other runs.
#pragma once

#include "ScenarioTrees.h"

#include "TestFiles.h"
#include "standin/StandinService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

class Device
{
public:
    static constexpr int kPassSucceeded = 1; // the sync process's exit code for a good pass

    Device(standin::StandinService &service, std::string name) : m_service(service), m_name(std::move(name))
    {
        for (const char *sub : {".config", ".cache", ".local/share", "run"})
            QDir().mkpath(m_home.filePath(sub));
        QFile::setPermissions(m_home.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("HOME", m_home.path());
        m_env.insert("XDG_CONFIG_HOME", m_home.filePath(".config"));
        m_env.insert("XDG_CACHE_HOME", m_home.filePath(".cache"));
        m_env.insert("XDG_DATA_HOME", m_home.filePath(".local/share"));
        m_env.insert("XDG_RUNTIME_DIR", m_home.filePath("run"));
        m_env.remove("NEMBRIK_REGISTRY_ROOT");
        m_root = m_home.filePath("Root").toStdString();
    }
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    const std::string &name() const { return m_name; }
    const std::string &root() const { return m_root; }
    std::string at(const std::string &relative) const { return m_root + "/" + relative; }

    /// Stores the login of user in this home, as the desktop program's login does.
    ::testing::AssertionResult login(const std::string &user, const std::string &password)
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(DEMO_LOGIN_PATH, {QString::fromStdString(m_service.baseUrl()), QString::fromStdString(user),
                                        QString::fromStdString(password), QString::fromStdString(m_root)});
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            return ::testing::AssertionFailure()
                << m_name << ": login failed: " << process.readAllStandardError().toStdString();
        return ::testing::AssertionSuccess();
    }

    /// Starts one pass; finish() waits for it.
    void start()
    {
        QFile::remove(logPath()); // each pass's log stands alone
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(m_env);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(m_home.filePath("syncproc.err"), QIODevice::Append);
        m_process->start(SYNCPROC_PATH, {"--refresh"});
        EXPECT_TRUE(m_process->waitForStarted()) << m_name;
    }
    /// The exit code of the pass started last (-1 when it crashed or did not end in 4 minutes).
    int finish()
    {
        if (!m_process)
            return -1;
        const bool ended = m_process->waitForFinished(240000);
        const int code = ended && m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
        if (!ended)
            m_process->kill();
        m_process.reset();
        m_lastLog = readLog();
        keepLog();
        return code;
    }
    int pass()
    {
        start();
        return finish();
    }
    /// Whether the pass started last is still running.
    bool running() const
    {
        if (!m_process)
            return false;
        m_process->waitForFinished(0); // takes in the end of the process, if it came
        return m_process->state() != QProcess::NotRunning;
    }
    /// Kills the running pass, as a crash or a shutdown would.
    void kill()
    {
        if (m_process) {
            m_process->kill();
            m_process->waitForFinished(60000);
            m_process.reset();
        }
    }

    /// Whether the last pass found nothing to do.
    bool lastPassWasIdle() const { return m_lastLog.find("No items to sync") != std::string::npos; }
    const std::string &lastLog() const { return m_lastLog; }
    /// The "changed items" line of the last pass (or its start), then its error lines.
    std::string lastChanges() const
    {
        const std::size_t at = m_lastLog.find("changed items: ");
        std::string out = at == std::string::npos ? m_lastLog.substr(0, 3000)
                                                  : m_lastLog.substr(at, m_lastLog.find('\n', at) - at);
        std::size_t line = 0;
        for (std::size_t next; (next = m_lastLog.find('\n', line)) != std::string::npos; line = next + 1)
            if (m_lastLog.compare(line, next - line, "[ERROR]") == 0
                || m_lastLog.substr(line, next - line).find("[ERROR]") != std::string::npos)
                out += "\n" + m_lastLog.substr(line, std::min<std::size_t>(next - line, 400));
        return out;
    }

    /// Writes a file with a modification time of its own (writeStamped); returns it.
    int64_t write(const std::string &relative, const std::string &bytes)
    {
        return writeStamped(at(relative), bytes, m_clock);
    }
    bool mkdir(const std::string &relative) { return QDir().mkpath(QString::fromStdString(at(relative))); }
    bool rename(const std::string &from, const std::string &to)
    {
        return QDir().rename(QString::fromStdString(at(from)), QString::fromStdString(at(to)));
    }
    bool remove(const std::string &relative)
    {
        const QString path = QString::fromStdString(at(relative));
        return QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
    }

    Tree tree() const { return readLocalTree(m_root); }

    /// The time the next write starts from: each device's writes get times of their own.
    void setClock(int64_t start) { m_clock = start; }

private:
    QString logPath() const { return m_home.filePath(".config/Acme/Box/logs/synclog.txt"); }
    std::string readLog() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    /// With TWO_DEVICE_LOGS=<folder>, each pass's log is kept there as <number> <device>.log.
    void keepLog() const
    {
        static const char *const folder = std::getenv("TWO_DEVICE_LOGS");
        static int passes = 0;
        if (folder == nullptr)
            return;
        QFile file(QString("%1/%2 %3.log").arg(folder).arg(++passes, 4, 10, QChar('0')).arg(QString::fromStdString(m_name)));
        if (file.open(QIODevice::WriteOnly))
            file.write(m_lastLog.data(), static_cast<qint64>(m_lastLog.size()));
        std::cout << "  log " << file.fileName().toStdString() << std::endl;
    }

    standin::StandinService &m_service;
    std::string m_name;
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    std::string m_root;
    std::unique_ptr<QProcess> m_process;
    std::string m_lastLog;
    int64_t m_clock = 1700000000;
};

class TwoDeviceFixture : public ::testing::Test
{
protected:
    static constexpr const char *kUser = "alice";
    static constexpr const char *kPassword = "pw-alice";

    void SetUp() override
    {
        ASSERT_TRUE(service.start()) << service.error();
        service.addUser(kUser, kPassword);
        a = std::make_unique<Device>(service, "device A");
        b = std::make_unique<Device>(service, "device B");
        a->setClock(1700000000);
        b->setClock(1800000000);
        ASSERT_TRUE(a->login(kUser, kPassword));
        ASSERT_TRUE(b->login(kUser, kPassword));
    }

    /// One pass of device that must succeed.
    static void pass(Device &device, const char *when = "")
    {
        ASSERT_EQ(device.pass(), Device::kPassSucceeded) << device.name() << " " << when << "\n" << device.lastChanges();
    }

    /// Passes in turn until a pass on each device finds nothing to do (at most rounds rounds).
    void settle(const char *when = "", int rounds = 4)
    {
        for (int round = 0; round < rounds; ++round) {
            ASSERT_NO_FATAL_FAILURE(pass(*a, when));
            ASSERT_NO_FATAL_FAILURE(pass(*b, when));
            if (a->lastPassWasIdle() && b->lastPassWasIdle())
                return;
        }
        ADD_FAILURE() << when << ": passes still had work after " << rounds << " rounds:\n"
                      << a->name() << ": " << a->lastChanges() << "\n" << b->name() << ": " << b->lastChanges();
    }

    /// Both passes must now find nothing to do.
    void expectSettled(const char *when = "")
    {
        for (Device *device : {a.get(), b.get()}) {
            ASSERT_NO_FATAL_FAILURE(pass(*device, when));
            EXPECT_TRUE(device->lastPassWasIdle())
                << when << ": the pass of " << device->name() << " still had work:\n" << device->lastChanges();
        }
    }

    /// Both roots and the server hold exactly the same tree, with one item per path; returns it.
    Tree expectAllAgree(const char *when = "")
    {
        const ServerListing server = listServer(service);
        EXPECT_TRUE(server.clashes.empty()) << when << ": two server items at " << server.clashes.front();
        EXPECT_EQ(a->tree(), server.tree) << when << ": " << a->name() << " against the server";
        EXPECT_EQ(b->tree(), server.tree) << when << ": " << b->name() << " against the server";
        return server.tree;
    }

    /// Runs first's pass up to the reply of the first request that matches path and action, runs
    /// second's whole pass meanwhile, then lets first go on. Returns first's exit code.
    int passesAtOnce(Device &first, Device &second, const std::string &path, const std::string &action,
                     const std::string &method = {})
    {
        const int64_t hold = service.holdReply(path, action, method);
        first.start();
        const bool held = reachesHold(first, hold);
        EXPECT_TRUE(held) << first.name() << "'s pass never reached " << path << " " << action;
        if (held)
            second.pass();
        service.releaseHold(hold);
        service.clearFaults();
        return first.finish();
    }

    /// Waits until device's running pass has the held reply (true) or has ended without it.
    bool reachesHold(Device &device, int64_t hold)
    {
        for (;;) {
            if (service.waitHeld(hold, 200))
                return true;
            if (!device.running())
                return service.waitHeld(hold, 0);
        }
    }

    /// Seeds both devices with tree through device a and settles.
    void startSynced(const Tree &tree)
    {
        for (const auto &[relative, bytes] : tree) {
            if (!relative.empty() && relative.back() == '/')
                ASSERT_TRUE(a->mkdir(relative));
            else
                a->write(relative, bytes);
        }
        ASSERT_NO_FATAL_FAILURE(settle("first sync"));
        EXPECT_EQ(expectAllAgree("first sync"), tree);
    }

    standin::StandinService service;
    std::unique_ptr<Device> a;
    std::unique_ptr<Device> b;
};
