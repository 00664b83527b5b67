#pragma once

// Configuration registry of the Linux build: a tree of keys per hive, each key holding named text
// values, shared by every process of the user (deskapp, syncproc, the shell extensions).
//
// Key paths are registry-style: key names separated by "\" ("Software\Org\App\spds"); empty
// components are ignored, and a key name may hold any other character, "/" included. Key and
// value names are matched ASCII case-insensitively and keep the spelling of their first creation.
// Values are byte strings (UTF-8 text in practice), stored exactly as given.
//
// Every operation runs as one transaction: a write is atomic and durable when it returns true, and
// processes writing at the same time never lose each other's values. Operations that do not create
// never bring a hive file or key into being. An operation opens the hive and closes it again,
// unless an OpenScope lives on the calling thread (below).
//
// Location: <root>/HKEY_CURRENT_USER.db and <root>/HKEY_LOCAL_MACHINE.db, where <root> is, in this
// order, the folder given to setRootPath, $NEMBRIK_REGISTRY_ROOT, or
// $XDG_CONFIG_HOME/nembrik-registry ($HOME/.config when XDG_CONFIG_HOME is unset or relative).
// Folders are created 0700 and hive files 0600. The file format is described in ARCHITECTURE.md.

#include <string>
#include <utility>
#include <vector>

namespace Nembrik {

enum class RegistryHive { CurrentUser, LocalMachine };

class RegistryStore
{
public:
    using Values = std::vector<std::pair<std::string, std::string>>;

    /// While one lives on a thread, that thread's operations keep each hive file they open open
    /// until the outermost scope ends, instead of opening and closing it per operation (opening
    /// reads the schema anew: a configuration read of many values costs a few milliseconds more
    /// per hundred operations). Each operation is still its own transaction, so nothing is locked
    /// between operations and other processes' writes are seen as before. A hive file replaced
    /// or removed while a scope holds it is seen again only after the scope. Scopes nest; a scope
    /// must end on the thread that made it.
    class OpenScope
    {
    public:
        OpenScope();
        ~OpenScope();
        OpenScope(const OpenScope &) = delete;
        OpenScope &operator=(const OpenScope &) = delete;
    };

    virtual ~RegistryStore() = default;

    /// The process-wide store of a hive (thread-safe; it resolves the root at every call).
    static RegistryStore &forHive(RegistryHive hive);

    /// Folder holding the hive files; "" returns to $NEMBRIK_REGISTRY_ROOT or the default.
    static void setRootPath(const std::string &path);
    static std::string rootPath();
    /// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
    static const char *hiveName(RegistryHive hive);

    /// Opens the key, creating it and every missing key above it. False when it cannot.
    virtual bool createKey(const std::string &keyPath) = 0;
    /// True when the key exists; never creates anything. The empty path (the hive) exists once the
    /// hive file does.
    virtual bool keyExists(const std::string &keyPath) const = 0;
    /// Number of direct subkeys; -1 when the key is missing or cannot be read.
    virtual int subKeyCount(const std::string &keyPath) const = 0;
    /// Names of the direct subkeys, sorted ASCII case-insensitively. Returns 0, ENOENT for a
    /// missing key, or another errno value; names stays empty on failure.
    virtual int enumSubKeys(const std::string &keyPath, std::vector<std::string> &names) const = 0;
    /// Every value of the key, sorted by name ASCII case-insensitively. Returns as enumSubKeys.
    virtual int enumValues(const std::string &keyPath, Values &values) const = 0;
    /// False when the key or the value is missing or the hive cannot be read.
    virtual bool getValue(const std::string &keyPath, const std::string &name,
                          std::string &data) const = 0;
    /// Creates the key when needed and writes the value, replacing one whose name matches
    /// regardless of case. True only once the value is stored. Any name is allowed, "" included.
    virtual bool setValue(const std::string &keyPath, const std::string &name,
                          const std::string &data) = 0;
    /// Returns 0, ENOENT when the key or the value is missing, or another errno value.
    virtual int deleteValue(const std::string &keyPath, const std::string &name) = 0;
    /// Deletes the key with every key and value below it, in one step. Returns 0, ENOENT for a
    /// missing key, EINVAL for the hive itself (the empty path), or another errno value.
    virtual int deleteTree(const std::string &keyPath) = 0;
};

} // namespace Nembrik
