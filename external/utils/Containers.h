#pragma once

// Stand-in for the utils library's container helpers.

#include <QStringList>

namespace Containers {

/// Same entries in the same order (order- and repetition-sensitive).
inline bool equal(const QStringList &a, const QStringList &b) { return a == b; }

} // namespace Containers
