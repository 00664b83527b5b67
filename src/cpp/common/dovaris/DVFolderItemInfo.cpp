#include "dovaris/DVFolderItemInfo.h"

namespace Nembrik {

DVFolderItemInfo::DVFolderItemInfo()
{
    setType(0);
    setAccess(1);
    setShareAllowed(true);
    setLinkAllowed(true);
    setShareType(0);
    setLinkId(-1);
}

DVFolderItemInfo *DVFolderItemInfo::clone() const
{
    auto *copy = new DVFolderItemInfo(*this);
    copy->setAccess(getAccess());
    copy->setShareType(getShareType());
    copy->setShareAllowed(isShareAllowed());
    copy->setLinkAllowed(isLinkAllowed());
    copy->setLinkId(getLinkId());
    return copy;
}

} // namespace Nembrik
