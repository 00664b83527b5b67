// Two-pass scenarios where another device writes to the server while this one changes or keeps
// its own copy: nothing that device made may be deleted or undone by this one.

#include "ScenarioFixture.h"

#include <QFile>

#include <string>

using OtherDeviceScenarioTest = ScenarioFixture;

TEST_F(OtherDeviceScenarioTest, WhatTheLocalFiltersExcludeStaysOnTheServer)
{
    startSynced({{"keep.txt", "k"}});
    const Tree filtered{{".profile", "profile"},
                        {"empty.txt", ""},
                        {"notes.tmp", "scratch"},
                        {".config/", ""},
                        {".config/app.ini", "ini"},
                        {"Dir/", ""},
                        {"Dir/.hidden", "h"}};
    seed(filtered);

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);
    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);
    expectSettled();

    Tree server = filtered;
    server.insert({"keep.txt", "k"});
    EXPECT_EQ(serverTree(), server);
    EXPECT_EQ(localTree(), (Tree{{"keep.txt", "k"}, {"Dir/", ""}}));
}

TEST_F(OtherDeviceScenarioTest, NamesWithWindowsReservedCharactersSyncBothWays)
{
    startSynced({{"plain.txt", "p"}});
    write("a:b.txt", "colon v1");
    write("q?*.txt", "query v1");
    write("Pipe|Dir/in <x>.txt", "inside v1");
    syncAndSettle("upload");
    service.changeFile(serverId("a:b.txt"), "colon edited there");
    service.changeFile(serverId("Pipe|Dir/in <x>.txt"), "inside edited there");
    service.addFile("back\\slash \"q\".txt", "from the other device");

    syncAndSettle("remote edits");

    expectBothSides({{"plain.txt", "p"},
                     {"a:b.txt", "colon edited there"},
                     {"q?*.txt", "query v1"},
                     {"Pipe|Dir/", ""},
                     {"Pipe|Dir/in <x>.txt", "inside edited there"},
                     {"back\\slash \"q\".txt", "from the other device"}});
}

TEST_F(OtherDeviceScenarioTest, ServerEditInsideAFolderRenamedOrMovedLocallyArrivesInOnePass)
{
    startSynced({{"A/", ""}, {"A/x.txt", "x v1"}, {"C/", ""}, {"C/y.txt", "y v1"}, {"M/", ""}});
    ASSERT_TRUE(rename("A", "B"));
    ASSERT_TRUE(rename("C", "M/C"));
    const std::string x = serverId("A/x.txt");
    service.changeFile(x, "x edited there");
    service.changeFile(serverId("C/y.txt"), "y edited there");

    syncAndSettle();

    expectBothSides({{"B/", ""},
                     {"B/x.txt", "x edited there"},
                     {"M/", ""},
                     {"M/C/", ""},
                     {"M/C/y.txt", "y edited there"}});
    EXPECT_EQ(serverId("B/x.txt"), x);
}
