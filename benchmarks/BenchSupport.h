// Helpers shared by the transfer benchmarks.
#pragma once

#include "http/HttpConnectionConfig.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <string>

namespace bench {

class BenchConfig : public Nembrik::HttpConnectionConfig
{
public:
    std::string getUserAgent() const override { return "BoxApp-bench/1.0"; }
    std::string getDeviceId() const override { return "bench-device"; }
    std::string getProxyUsername() const override { return ""; }
    std::string getProxyPassword() const override { return ""; }
    bool getStateFlag() const override { return false; }
};

/// Writes size bytes (a multiple of 1 MiB) of a fixed pattern; false when the file cannot be written.
inline bool writePatternFile(const std::string &path, int64_t size)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 31) % 253);
    for (int64_t written = 0; written < size; written += block.size())
        if (file.write(block) != block.size())
            return false;
    return true;
}

} // namespace bench
