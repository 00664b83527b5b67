// A configuration logged in as "alice" at a running stand-in service, with an empty thumbnail
// folder, for the tray window and its rows.
#pragma once

#include "standin/StandinClientFixture.h"

#include "auth/UserCredentials.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVUserProfile.h"

#include <QDir>
#include <QString>

class LoggedInFixture : public StandinClientFixture
{
protected:
    void SetUp() override
    {
        StandinClientFixture::SetUp();
        if (HasFatalFailure())
            return;
        Nembrik::DVMediaRequestManager manager(*config);
        Nembrik::UserCredentials alice;
        alice.username = "alice";
        alice.password = kPassword;
        ASSERT_EQ(manager.loginWithCredentials(alice), Nembrik::DVRequestStatus::Success);
        Nembrik::DVUserProfile profile;
        ASSERT_EQ(manager.getUserProfile(profile), Nembrik::DVRequestStatus::Success);
        config->setUpUser(profile.userId);
        // The thumbnail folder lies under the shared test home, and the service's ids repeat.
        QDir thumbs(thumbFolder());
        ASSERT_TRUE(thumbs.removeRecursively() && thumbs.mkpath("."));
    }

    QString thumbFolder() { return QString::fromStdString(config->getThumbFolder()); }
};
