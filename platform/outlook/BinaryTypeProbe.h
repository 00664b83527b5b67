#pragma once

// Tells a 32-bit Windows program file from a 64-bit one by the machine field of its PE header.

#include <string>

namespace Nembrik {

class BinaryTypeProbe
{
public:
    enum class Type {
        Bit32 = 0, // i386
        Bit64 = 6, // x86-64, ARM64, IA-64
        Other = -1 // a PE file for another machine
    };

    /// False when the file cannot be read or is not a PE program; type is then left as it was.
    static bool probe(const std::string &path, Type &type);
};

} // namespace Nembrik
