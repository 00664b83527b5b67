#pragma once

#include <string>
#include <vector>

namespace Nembrik {

/// Privacy of log lines: hashed path components and masked secrets.
class LogUtils
{
public:
    /// Switches path obfuscation; returns the previous value. On from program start.
    static bool setObfuscationEnabled(bool enabled);
    static bool isObfuscationEnabled();

    /// With obfuscation on, each "/"-separated component becomes the first 10 lower-case hex
    /// digits of its MD5, the last one keeping its extension; no leading "/". Empty parts are
    /// dropped; a path without parts comes back unchanged. With obfuscation off: unchanged.
    static std::string obfuscatePath(const std::string &path);
    static std::vector<std::string> obfuscatePaths(const std::vector<std::string> &paths);

    /// "X" for every byte of the text, so no character of a secret reaches a log line.
    static std::string maskSecret(const std::string &secret);
};

} // namespace Nembrik
