// A configuration logged in as "alice" at a running stand-in service, with an empty thumbnail
// folder, for the tray window and its rows.
#pragma once

#include "standin/StandinClientFixture.h"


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
        ASSERT_NO_FATAL_FAILURE(logInAlice(nullptr, true));
        // The thumbnail folder lies under the shared test home, and the service's ids repeat.
        QDir thumbs(thumbFolder());
        ASSERT_TRUE(thumbs.removeRecursively() && thumbs.mkpath("."));
    }

    QString thumbFolder() { return QString::fromStdString(config->getThumbFolder()); }
};
