// The PE probe over any file: it reads only inside the file and answers for PE programs alone.

#include "FuzzSupport.h"

#include "platform/outlook/BinaryTypeProbe.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An in-memory file: no disk traffic per input.
    const int fd = ::memfd_create("pe-probe", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, data, size) == static_cast<ssize_t>(size));
    using Type = Nembrik::BinaryTypeProbe::Type;
    Type type = static_cast<Type>(42);
    const bool probed = Nembrik::BinaryTypeProbe::probe("/proc/self/fd/" + std::to_string(fd), type);
    ::close(fd);
    if (!probed) {
        FUZZ_CHECK(type == static_cast<Type>(42));
        return 0;
    }
    FUZZ_CHECK(size >= 64 && data[0] == 'M' && data[1] == 'Z');
    FUZZ_CHECK(type == Type::Bit32 || type == Type::Bit64 || type == Type::Other);
    return 0;
}
