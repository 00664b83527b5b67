#pragma once
// Moved to the item-store floor; this header stays only while branches that spell the old path
// are merged. Include "dovaris/RootRelativePaths.h".
#include "dovaris/RootRelativePaths.h"
