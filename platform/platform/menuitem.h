// Menu items that read as their label alone.
#pragma once

class wxMenuItem;

// Removes every keyboard shortcut the toolkit attached to an appended item.
// wxGTK gives stock ids their stock shortcut whatever the label says (an item
// with id wxID_EXIT reads "Quit  Ctrl+Q"); afterwards it shows its label only.
void DropMenuItemShortcuts(wxMenuItem& item);
