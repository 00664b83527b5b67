#pragma once

#include "platform/registry/RegistryStore.h"

namespace Nembrik {

/// RegistryStore over one SQLite file per hive. Each call runs one transaction (writers take the
/// write lock up front, waiting up to 10 s for another process); it opens the file and closes it
/// again, or uses the connection an OpenScope of the thread keeps.
/// Case-insensitive names are enforced by the schema, so two processes can never create two
/// spellings of one key or value.
class SqliteRegistryStore : public RegistryStore
{
public:
    /// A hive under RegistryStore::rootPath(), resolved afresh at every call.
    explicit SqliteRegistryStore(RegistryHive hive);
    /// A fixed hive file (tests, tools).
    explicit SqliteRegistryStore(const std::string &filePath);

    std::string filePath() const;

    bool createKey(const std::string &keyPath) override;
    bool keyExists(const std::string &keyPath) const override;
    int subKeyCount(const std::string &keyPath) const override;
    int enumSubKeys(const std::string &keyPath, std::vector<std::string> &names) const override;
    int enumValues(const std::string &keyPath, Values &values) const override;
    bool getValue(const std::string &keyPath, const std::string &name,
                  std::string &data) const override;
    bool setValue(const std::string &keyPath, const std::string &name,
                  const std::string &data) override;
    int deleteValue(const std::string &keyPath, const std::string &name) override;
    int deleteTree(const std::string &keyPath) override;

private:
    bool m_fixed;
    RegistryHive m_hive;
    std::string m_path;
};

} // namespace Nembrik
