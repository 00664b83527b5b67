#pragma once

// Registers the types of the account checks' signals for queued connections, under the names
// the signals spell them with.

#include "dovaris/DVRequestStatus.h"
#include "dovaris/DVUserProfile.h"
#include "sapi/GetFeatureResponse.h"

#include <QMetaType>

#include <vector>

inline void registerAccountCheckTypes()
{
    qRegisterMetaType<Nembrik::DVRequestStatus>("Nembrik::DVRequestStatus");
    qRegisterMetaType<Nembrik::DVUserProfile>("Nembrik::DVUserProfile");
    qRegisterMetaType<std::vector<Sapi::Feature>>("std::vector<Sapi::Feature>");
}
