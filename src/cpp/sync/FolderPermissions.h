#pragma once
// Moved to the item-store floor; this header stays only while branches that spell the old path
// are merged. Include "dovaris/FolderPermissions.h".
#include "dovaris/FolderPermissions.h"
