// The user's own folders, as the lock and the autostart entry find them.
#pragma once

#include <string>

// $HOME when it is an absolute path, else the password database's entry for
// the effective user; empty when neither gives one.
std::string HomeFolder();

// Every missing folder of an absolute path, made for the user alone. Returns
// 0 or the errno of the first folder that could not be made.
int MakeFolders(const std::string& path);

// Writes text as folder/name through a fresh temporary file in the folder
// (never a predictable name, never through a link), synced and renamed into
// place, so the old file stays until the new one is whole on disk. mode, when
// not negative, is given to the file whatever the umask. Returns 0 or the
// errno of the failure; on failure nothing is left behind.
int ReplaceFileInFolder(const std::string& folder, const std::string& name, const std::string& text, int mode);
