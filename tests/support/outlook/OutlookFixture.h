// Outlook for tests: the registry entries that make it installed, configured and 32- or 64-bit
// (with a tiny program file of that machine type), and the in-memory object model installed as
// the process's backend.
#pragma once

#include "platform/outlook/InMemoryOutlook.h"
#include "platform/registry/RegistryStore.h"

#include <QTemporaryDir>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace OutlookTest {

/// A minimal PE file: DOS header with e_lfanew 0x40, then "PE\0\0" and the machine field.
inline void writePeFile(const std::string &path, uint16_t machine)
{
    std::string bytes(0x40 + 24, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3c] = 0x40;
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
    bytes[0x44] = char(machine & 0xff);
    bytes[0x45] = char(machine >> 8);
    std::ofstream(path, std::ios::binary) << bytes;
}

constexpr uint16_t kI386 = 0x014c;
constexpr uint16_t kAmd64 = 0x8664;

class OutlookRegistry
{
public:
    enum Install { None, InstalledOnly, Configured, ConfiguredNoProgram, Configured64, Configured32 };

    /// Fills the registry as install says; with ownRoot in a folder of its own for the object's
    /// life, else in the store the test already uses (a configuration's).
    explicit OutlookRegistry(Install install = None, bool ownRoot = true)
        : m_ownRoot(ownRoot), m_previousRoot(Nembrik::RegistryStore::rootPath())
    {
        if (m_ownRoot)
            Nembrik::RegistryStore::setRootPath(m_dir.path().toStdString() + "/registry");
        set(install);
    }
    ~OutlookRegistry()
    {
        if (m_ownRoot)
            Nembrik::RegistryStore::setRootPath(m_previousRoot);
    }

    void set(Install install)
    {
        auto &machine = Nembrik::RegistryStore::forHive(Nembrik::RegistryHive::LocalMachine);
        auto &user = Nembrik::RegistryStore::forHive(Nembrik::RegistryHive::CurrentUser);
        machine.deleteTree("SOFTWARE\\Classes\\Outlook.Application");
        machine.deleteTree(kAppPathKey);
        user.deleteTree("Software\\Microsoft\\Office\\8.0\\Outlook");
        if (install == None)
            return;
        machine.setValue("SOFTWARE\\Classes\\Outlook.Application\\CurVer", "", "Outlook.Application.16");
        if (install == InstalledOnly)
            return;
        user.setValue("Software\\Microsoft\\Office\\8.0\\Outlook", "First-Run", "1");
        if (install == Configured || install == ConfiguredNoProgram)
            return;
        const std::string program = m_dir.path().toStdString() + "/OUTLOOK.EXE";
        writePeFile(program, install == Configured32 ? kI386 : kAmd64);
        setProgramPath(program);
    }

    void setProgramPath(const std::string &path)
    {
        Nembrik::RegistryStore::forHive(Nembrik::RegistryHive::LocalMachine).setValue(kAppPathKey, "", path);
    }

    std::string dir() const { return m_dir.path().toStdString(); }

private:
    static constexpr const char *kAppPathKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\OUTLOOK.EXE";
    bool m_ownRoot;
    std::string m_previousRoot;
    QTemporaryDir m_dir;
};

/// Installs an in-memory Outlook for the scope's life.
class ScopedOutlook
{
public:
    using Folder = Nembrik::Outlook::InMemoryOutlook::Folder;

    ScopedOutlook(std::vector<Folder> stores, std::string defaultContactsPath)
        : outlook(std::make_shared<Nembrik::Outlook::InMemoryOutlook>(std::move(stores), std::move(defaultContactsPath)))
    {
        Nembrik::Outlook::OutlookAutomation::install(outlook);
    }
    ~ScopedOutlook() { Nembrik::Outlook::OutlookAutomation::install(nullptr); }

    Nembrik::Outlook::InMemoryOutlook *operator->() const { return outlook.get(); }

    std::shared_ptr<Nembrik::Outlook::InMemoryOutlook> outlook;
};

constexpr int kMail = Nembrik::Outlook::InMemoryOutlook::kMailItems;
constexpr int kContacts = Nembrik::Outlook::InMemoryOutlook::kContactItems;

/// Two stores: "Personal" with contacts (one nested under a mail folder, which is not offered)
/// and "Archive" with no contacts at all.
inline std::vector<ScopedOutlook::Folder> sampleStores()
{
    return {
        {"Personal", kMail,
         {{"Inbox", kMail, {{"Hidden contacts", kContacts, {}}}},
          {"Contacts", kContacts, {{"Family", kContacts, {}}, {"Notes", kMail, {}}}}}},
        {"Archive", kMail, {{"Old mail", kMail, {}}}},
    };
}

} // namespace OutlookTest
