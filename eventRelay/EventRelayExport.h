#pragma once

#include <QtGlobal>

// The classes of the shared library eventRelay that the programs link against; everything
// else stays hidden.
#if defined(EVENTRELAY_LIBRARY)
#define EVENTRELAY_EXPORT Q_DECL_EXPORT
#else
#define EVENTRELAY_EXPORT Q_DECL_IMPORT
#endif
