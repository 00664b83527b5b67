/*
 * Goes from the MZ header to the PE signature it points at, then maps the machine field behind
 * that signature to a type. The type is written only once both signatures have matched.
 */
#include "platform/outlook/BinaryTypeProbe.h"

#include <cstdint>
#include <fstream>

namespace Nembrik {

namespace {

bool readAt(std::ifstream &in, std::streamoff offset, unsigned char *buffer, std::streamsize size)
{
    in.seekg(offset);
    return in.read(reinterpret_cast<char *>(buffer), size) && in.gcount() == size;
}

} // namespace

bool BinaryTypeProbe::probe(const std::string &path, Type &type)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    unsigned char dos[64];
    if (!readAt(in, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return false;
    // e_lfanew: offset of the PE signature, little-endian at 0x3c.
    const uint32_t peOffset = uint32_t(dos[0x3c]) | uint32_t(dos[0x3d]) << 8 | uint32_t(dos[0x3e]) << 16 |
                              uint32_t(dos[0x3f]) << 24;
    unsigned char pe[6];
    // An offset above 1 << 24 (16777216) is turned down before any seek.
    if (peOffset > (1u << 24) || !readAt(in, peOffset, pe, sizeof pe) || pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 ||
        pe[3] != 0)
        return false;
    // Little-endian again: the bytes 0x64 0x86 give 0x64 | 0x86 << 8 = 0x8664, so Bit64.
    const uint16_t machine = uint16_t(pe[4] | pe[5] << 8);
    switch (machine) {
    case 0x014c:
        type = Type::Bit32;
        break;
    case 0x8664:
    case 0xaa64:
    case 0x0200:
        type = Type::Bit64;
        break;
    default:
        type = Type::Other;
    }
    return true;
}

} // namespace Nembrik
