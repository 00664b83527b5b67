#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Nembrik {

/*
 * Folders that the items of a pass lie below by the hundred thousand (the sync root): an item
 * below one keeps the rest of its path and the root's number, and the root is kept once, for the
 * process's lifetime. Up to 255 roots are kept; paths below further ones stay whole. Safe from
 * any thread: roots are only ever added.
 */
namespace SharedRoots {

/// Keeps root, a path whose trailing "/" are dropped; "" and "/" are no roots. False when root
/// is none or all roots are taken.
bool share(const std::string &root);
/// The number (1 to 255) of the first kept root that path lies strictly below: it begins with
/// "<root>/" and goes on after it. 0 for none.
uint8_t below(std::string_view path);
/// The root with a number that below() gave.
const std::string &root(uint8_t number);
/// The same root followed by "/".
std::string_view head(uint8_t number);

} // namespace SharedRoots

} // namespace Nembrik
