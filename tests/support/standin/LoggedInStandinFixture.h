// The stand-in fixture with "alice" logged in and a real root folder set, for client-core tests.
#pragma once

#include "sync/items/SyncConstants.h"

#include "standin/StandinClientFixture.h"

#include <QDir>
#include <QTemporaryDir>

#include <string>

class LoggedInStandinFixture : public StandinClientFixture
{
protected:
    void SetUp() override
    {
        StandinClientFixture::SetUp();
        if (HasFatalFailure())
            return;
        config->setLoggedIn(true);
        ASSERT_NO_FATAL_FAILURE(logInAlice(nullptr, true));
        // The cache folder lives under the process's XDG cache dir: start every test without caches.
        QDir(QString::fromStdString(config->getCacheFolder())).removeRecursively();
        ASSERT_TRUE(m_rootDir.isValid());
        root = m_rootDir.path().toStdString() + "/Root";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root)));
        config->setRootFolderPath(root + "/");
        config->setPictureExtensions(Nembrik::SyncConstants::getDefaultPictureExtensions());
        config->setVideoExtensions(Nembrik::SyncConstants::getDefaultVideoExtensions());
        config->setAudioExtensions(Nembrik::SyncConstants::getDefaultAudioExtensions());
        setLogDebugEnabled(true);
    }

    std::string root; // without trailing "/"

private:
    QTemporaryDir m_rootDir;
};
