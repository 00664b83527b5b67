#pragma once

#include "sync/reconcile/ReconcileChanges.h"

#include <string>

namespace Sync {

class MediaRequestManagerFactory;

/*
 * The checksum provider of twin detection after the first sync: downloads the server copy of a
 * file record into the spool folder (a manager for the record's media source from the factory),
 * returns the MD5 of what arrived and removes the spool file again. "" when the download fails,
 * so the pair is then treated as a conflict. The factory is borrowed and must outlive the
 * provider.
 */
ReconcileChanges::RemoteChecksumProvider
makeSpoolChecksumProvider(const MediaRequestManagerFactory &factory, std::string spoolFolder);

} // namespace Sync
