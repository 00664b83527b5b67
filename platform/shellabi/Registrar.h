#pragma once

// Interpreter of the extensions' registry scripts, run against the registry store.
//
// Script form:
//   script  := (root '{' key* '}')*
//   root    := HKCR | HKCU | HKLM (or their HKEY_... spellings)
//   key     := [NoRemove | ForceRemove | Delete] name ['=' 's' text] ['{' (key | value)* '}']
//   value   := 'val' name '=' 's' text
// Names and texts are bare words or quoted with '...' ('' inside stands for one quote);
// "%NAME%" is replaced from the replacement table in both. A key name may hold "\" between its
// steps; one that is empty or has an empty step ('', '\', 'a\', after replacement too) would
// name its parent: such a script does not parse.
//
// HKCR is the hive's "Software\Classes": the machine's, or the current user's when per user.
// Registering creates every key and value (a ForceRemove key is deleted first, a Delete key only
// deleted). Unregistering deletes every key that is not NoRemove with all below it, and walks
// into the NoRemove ones.

#include "platform/shellabi/ShellAbi.h"

#include <map>
#include <string>

namespace ShellAbi {

struct RegistrarOptions
{
    std::map<std::string, std::string> replacements;
    bool perUser = false;
};

/// S_OK, E_INVALIDARG for a script that does not parse (nothing written then), or the failing
/// store operation's errno as an HRESULT.
HRESULT runRegistryScript(const std::string &script, bool doRegister, const RegistrarOptions &options);

} // namespace ShellAbi
