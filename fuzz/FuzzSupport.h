#pragma once

// Shared by the libFuzzer targets: quiet logging and a check that aborts, so that libFuzzer
// records the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

/// The LLVMFuzzerInitialize of a target that needs nothing but quiet logging.
#define FUZZ_QUIET_INITIALIZE()                                                                   \
    extern "C" int LLVMFuzzerInitialize(int *, char ***)                                        \
    {                                                                                          \
        fuzz::quietLogging();                                                                  \
        return 0;                                                                              \
    }

namespace fuzz {

/// Turns every logger off: log lines would cost most of each run.
void quietLogging();

inline std::string text(const uint8_t *data, size_t size)
{
    return std::string(reinterpret_cast<const char *>(data), size);
}

} // namespace fuzz
