#pragma once

// A logged-in configuration over a temporary registry, with a real root folder on disk, for tests
// of the client core.

#include "client/PlatformAdapter.h"
#include "core/ClientConfig.h"
#include "platform/registry/RegistryStore.h"
#include "sync/items/SyncConstants.h"
#include "utils/Logging.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

class CoreConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Nembrik::RegistryStore::setRootPath(m_dir.path().toStdString() + "/registry");
        Nembrik::PlatformAdapter::reset();
        m_config = ClientConfig::getInstance("Acme/CoreTest", "sapi");
        ASSERT_NE(m_config, nullptr);
        setLogDebugEnabled(true); // reading the configuration applies its debug switch
        m_root = m_dir.path().toStdString() + "/Root";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_root)));
        m_config->setLoggedIn(true);
        // A user of its own per test: the cache folder lives under the process's XDG cache dir.
        static int users = 0;
        m_config->setUpUser("bob" + std::to_string(++users));
        m_config->setRootFolderPath(m_root + "/");
    }
    void TearDown() override
    {
        delete m_config;
        m_config = nullptr;
        setLogDebugEnabled(true);
        Nembrik::RegistryStore::setRootPath("");
        Nembrik::PlatformAdapter::reset();
    }

    /// The built-in media extension lists, which the sync engine needs.
    void setDefaultExtensions()
    {
        m_config->setPictureExtensions(Nembrik::SyncConstants::getDefaultPictureExtensions());
        m_config->setVideoExtensions(Nembrik::SyncConstants::getDefaultVideoExtensions());
        m_config->setAudioExtensions(Nembrik::SyncConstants::getDefaultAudioExtensions());
    }
    static std::size_t logSize() { return TestEnvironment::readLog().size(); }
    static std::string logSince(std::size_t start) { return TestEnvironment::readLog().substr(start); }

    QTemporaryDir m_dir;
    ClientConfig *m_config = nullptr;
    std::string m_root; // without trailing "/"
};
