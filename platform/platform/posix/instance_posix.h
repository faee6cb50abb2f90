// The POSIX side of the instance lock: the display key, the lock file's name
// and the private folders it may live in.
#pragma once

#include <string>

#include <sys/stat.h>

// The display itself, from a DISPLAY value: host and display number, the
// screen number and the spelling of this machine dropped (":0", ":0.0",
// "unix:0", "unix/:0", "localhost:0", "127.0.0.1:0" and "<this host>:0" are all
// ":0"). A value that is no display name comes back as it is.
std::string DisplayKey(const char* display);

// This machine's name as gethostname gives it, in lower case; empty if none.
std::string ThisMachine();

// The lock file's name for `name` on the display key: "<name>-<key>.lock", or
// "<name>-<key>@<machine>.lock" when a machine is given, with every character
// that is not plain in a file name as %XX.
std::string InstanceLockName(const char* name, const std::string& displayKey, const std::string& machine = "");

// The lock file's name for `name` on this session's display, with this
// machine's name in it when the folder may be shared (see OpenInstanceFolder).
std::string InstanceFileName(const char* name, bool mayBeShared);

// Opens `path` as a private folder of the user's: a directory reached without
// following a link in its last component, owned by the user, with no access
// for group or others. Returns the descriptor, or -1.
int OpenPrivateFolder(const std::string& path);

// The folder of the lock, opened: $XDG_RUNTIME_DIR when it passes
// OpenPrivateFolder, else "tarnwick" in the user's cache folder
// ($XDG_CACHE_HOME, default $HOME/.cache; that one must be the user's and
// writable by no one else), created 0700 and then checked the same way.
// Returns -1 when neither will do. mayBeShared tells whether it is the cache
// folder, which a home shared between machines (NFS) shares too.
int OpenInstanceFolder(bool* mayBeShared = nullptr);

// Whether fileName in the open folder is (by device and inode) the file held.
bool SameFileNamed(int folderFd, const std::string& fileName, const struct stat& held);

// Removes fileName from the instance folder (OpenInstanceFolder) when this
// process exits normally, if the name still leads to the file `what`
// describes: the lock and the channel leave nothing behind.
void RemoveAtExit(const std::string& fileName, const struct stat& what);

// Locks (creates if needed) the file `fileName` in the open folder. Returns the
// descriptor that holds the lock, -2 when another open file holds it, -1 when
// it cannot be made (a link or something not a regular file is never used).
int LockFileInFolder(int folderFd, const std::string& fileName);
