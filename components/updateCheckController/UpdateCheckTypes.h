#pragma once

#include <QMetaType>

#include <string>

/// What the server offers: the package URL is portalUrl immediately followed by downloadPath.
struct UpdateCheckReceipt
{
    std::string version;
    std::string activationDate; // not filled by the parser
    std::string portalUrl;
    std::string downloadPath;
    std::string size; // package size in bytes, decimal text
};

struct UpdateCheckStatusInfo
{
    enum Status { Success = 0, ParseError = 2, NetworkErrorA = 3, NetworkErrorB = 4 };
    int status = Success;
    UpdateCheckReceipt receipt;
};

struct UpdatePackageInfo
{
    std::string version;
    std::string path;
    std::string extra; // left empty
};

Q_DECLARE_METATYPE(UpdateCheckStatusInfo)
Q_DECLARE_METATYPE(UpdatePackageInfo)
