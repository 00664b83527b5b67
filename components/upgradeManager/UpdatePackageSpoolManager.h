#pragma once

#include "components/updateCheckController/UpdateCheckTypes.h"

#include <string>

class ClientConfig;

/// Where the package of a receipt lives: <cache>/updates_spool/<version>/<file name>.
///
/// Version and file name come from the server, so a receipt whose version is not a plain dotted
/// number or whose file name is not a plain name (a separator, ".", "..", an unsafe character)
/// gets no package path and no folders: nothing is written or removed outside the spool.
class UpdatePackageSpoolManager
{
public:
    /// Creates the spool root and the version folder (owner-only) for a safe receipt.
    UpdatePackageSpoolManager(ClientConfig &config, const UpdateCheckReceipt &receipt);

    static bool isSafeVersion(const std::string &version);
    static bool isSafeFileName(const std::string &name);
    /// The part of the download path after its last "/" (all of it without one).
    static std::string packageFileName(const std::string &downloadPath);

    /// Both the version and the package file name are safe.
    bool isValid() const { return !m_packagePath.empty(); }
    /// True when the package file exists and its size equals the receipt's size.
    bool isPackageReady() const;
    bool removeSpoolFolder() const;

    const std::string &spoolRoot() const { return m_spoolRoot; }
    const std::string &packagePath() const { return m_packagePath; } // "" for an unsafe receipt
    std::string signaturePath() const { return m_packagePath.empty() ? std::string() : m_packagePath + ".sig"; }
    const UpdateCheckReceipt &receipt() const { return m_receipt; }
    /// The receipt's size read like strtoll with base 0; -1 when it holds no number in range.
    int64_t expectedSize() const;

private:
    UpdateCheckReceipt m_receipt;
    std::string m_spoolRoot;
    std::string m_packagePath;
};
