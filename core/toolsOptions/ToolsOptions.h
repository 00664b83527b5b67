#pragma once

/// The sharing actions the user interface may offer for one path.
struct ToolsOptions
{
    bool shareAllowed = false; // the folder may be shared
    bool linkAllowed = false;  // a link to the item may be made ("Get link")
    bool shared = false;       // the folder is a shared folder
    bool hasLink = false;      // the folder has a shared link ("Make it private")
};
