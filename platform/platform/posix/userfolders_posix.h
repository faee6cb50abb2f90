// The user's own folders, as the lock and the autostart entry find them.
#pragma once

#include <string>

// $HOME when it is an absolute path, else the password database's entry for
// the effective user; empty when neither gives one.
std::string HomeFolder();
