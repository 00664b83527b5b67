// ".syncmetadata" contents: what parses is written to a file that reads back to the same entries.

#include "FuzzSupport.h"

#include "platform/filesystem/FileSystemOS.h"

#include <QFile>

#include <cstdlib>
#include <unistd.h>

using Nembrik::FileSystemOS;

namespace {

// Each run parses the input, writes the entries, then reads and parses the file again. Entries are
// compared and not text, so the written form may differ from the input. Initialisation sets the
// path once, and runs reuse it.
std::string g_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietLogging();
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/syncmetadata-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(folder) != nullptr);
    g_path = std::string(folder) + "/.syncmetadata";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Nembrik::FolderMetadata entries = FileSystemOS::parseMetadata(fuzz::text(data, size));
    ::unlink(g_path.c_str());
    FUZZ_CHECK(FileSystemOS::writeMetadataFile(g_path, entries));
    QFile written(QString::fromStdString(g_path));
    FUZZ_CHECK(written.open(QIODevice::ReadOnly));
    const QByteArray content = written.readAll();
    FUZZ_CHECK(FileSystemOS::parseMetadata(content.toStdString()) == entries);
    return 0;
}
