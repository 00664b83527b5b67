// The registry-script interpreter and the DROPFILES helpers of the shell ABI.
//
// Input: a script up to the first NUL (registered, then unregistered, per user when the byte after
// the NUL is odd), then the bytes of a DROPFILES block. Keys the script does not name survive
// both runs: a key whose own name is nowhere in the script, and each of whose ancestors the
// script names only as NoRemove (or not at all), is never deleted. The block's names are read
// within the block, and a block made of names reads them back.

#include "FuzzSupport.h"

#include "platform/registry/RegistryStore.h"
#include "platform/shellabi/Registrar.h"
#include "platform/shellabi/ShellHandles.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

using Nembrik::RegistryHive;
using Nembrik::RegistryStore;

namespace {

struct Survivor
{
    RegistryHive hive;
    std::vector<std::string> steps;
};

const Survivor kSurvivors[] = {
    {RegistryHive::LocalMachine, {"Software", "Classes", "KeepAlpha7", "KeepBeta7"}},
    {RegistryHive::LocalMachine, {"Software", "Classes", "CLSID", "{7E1F0000-0000-0000-0000-00000000AAAA}"}},
    {RegistryHive::LocalMachine, {"KeepDelta7"}},
    {RegistryHive::CurrentUser, {"Software", "Classes", "KeepGamma7"}},
    {RegistryHive::CurrentUser, {"Software", "Classes", "CLSID", "{7E1F0000-0000-0000-0000-00000000BBBB}"}},
    {RegistryHive::CurrentUser, {"Software", "KeepEpsilon7"}},
};

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string keyPath(const Survivor &survivor)
{
    std::string path;
    for (const std::string &step : survivor.steps)
        path += (path.empty() ? "" : "\\") + step;
    return path;
}

bool isNameEnd(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) || c == '\'' || c == '{' || c == '}' || c == '=' || c == '\\';
}

/// Every occurrence of step in the (lower-case) script stands as a whole name after "NoRemove".
bool onlyNoRemove(const std::string &script, const std::string &step)
{
    const std::string word = lower(step);
    for (std::size_t at = script.find(word); at != std::string::npos; at = script.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if (end < script.size() && !isNameEnd(script[end]))
            return false;
        std::size_t before = at;
        if (before > 0 && script[before - 1] == '\'')
            --before;
        while (before > 0 && std::isspace(static_cast<unsigned char>(script[before - 1])))
            --before;
        if (before < 8 || script.compare(before - 8, 8, "noremove") != 0)
            return false;
    }
    return true;
}

/// The survivor may not be touched by this script.
bool untouchable(const std::string &script, const Survivor &survivor)
{
    if (script.find(lower(survivor.steps.back())) != std::string::npos)
        return false;
    for (std::size_t i = 0; i + 1 < survivor.steps.size(); ++i)
        if (!onlyNoRemove(script, survivor.steps[i]))
            return false;
    return true;
}

void checkSurvivors(const std::string &script)
{
    for (const Survivor &survivor : kSurvivors)
        if (untouchable(script, survivor))
            FUZZ_CHECK(RegistryStore::forHive(survivor.hive).keyExists(keyPath(survivor)));
}

void queryDropBlock(const uint8_t *data, size_t size)
{
    using namespace ShellAbi;
    HGLOBAL block = GlobalAlloc(size);
    if (size > 0)
        std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
    const UINT count = DragQueryFileW(block, 0xFFFFFFFFu, nullptr, 0);
    FUZZ_CHECK(count <= size / sizeof(WCHAR));
    for (UINT i = 0; i <= count && i < 64; ++i) {
        const UINT length = DragQueryFileW(block, i, nullptr, 0);
        FUZZ_CHECK(i < count || length == 0);
        std::vector<WCHAR> buffer(length + 1, u'x');
        FUZZ_CHECK(DragQueryFileW(block, i, buffer.data(), length + 1) == length);
        FUZZ_CHECK(i == count || buffer[length] == 0); // past the last name nothing is written
        WCHAR small[3] = {u'x', u'x', u'x'};
        FUZZ_CHECK(DragQueryFileW(block, i, small, 3) == std::min<UINT>(length, 2));
    }
    GlobalFree(block);

    // Names cut from the same bytes (NUL-free, non-empty) read back from a block made of them.
    std::vector<std::u16string> names(1);
    for (size_t i = 0; i + 1 < size && names.size() < 32; i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (c == 0)
            names.emplace_back();
        else
            names.back() += c;
    }
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::u16string &n) { return n.empty(); }), names.end());
    HGLOBAL made = makeDropFiles(names);
    FUZZ_CHECK(DragQueryFileW(made, 0xFFFFFFFFu, nullptr, 0) == names.size());
    for (UINT i = 0; i < names.size(); ++i) {
        std::u16string read(names[i].size() + 1, u'\0');
        FUZZ_CHECK(DragQueryFileW(made, i, &read[0], static_cast<UINT>(read.size())) == names[i].size());
        read.resize(names[i].size());
        FUZZ_CHECK(read == names[i]);
    }
    GlobalFree(made);
}

std::string g_root;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietLogging();
    char pattern[] = "/dev/shm/registry-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern) != nullptr);
    g_root = pattern;
    RegistryStore::setRootPath(g_root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(data, 0, size));
    const size_t scriptSize = nul != nullptr ? static_cast<size_t>(nul - data) : size;
    const std::string script(reinterpret_cast<const char *>(data), scriptSize);
    const uint8_t *rest = nul != nullptr ? nul + 1 : data + size;
    const size_t restSize = static_cast<size_t>(data + size - rest);

    for (RegistryHive hive : {RegistryHive::LocalMachine, RegistryHive::CurrentUser})
        ::unlink((g_root + "/" + RegistryStore::hiveName(hive) + ".db").c_str());
    for (const Survivor &survivor : kSurvivors)
        FUZZ_CHECK(RegistryStore::forHive(survivor.hive).createKey(keyPath(survivor)));

    ShellAbi::RegistrarOptions options;
    options.perUser = restSize > 0 && (rest[0] & 1) != 0;
    const std::string folded = lower(script);
    ShellAbi::runRegistryScript(script, true, options);
    checkSurvivors(folded);
    ShellAbi::runRegistryScript(script, false, options);
    checkSurvivors(folded);

    queryDropBlock(rest, restSize);
    return 0;
}
