// Menu items on Windows: wx MSW adds no stock shortcut to stock ids, but an
// accelerator may still come with the label; drop it.
#include "platform/menuitem.h"

#include <wx/menuitem.h>

void DropMenuItemShortcuts(wxMenuItem& item)
{
    if (item.GetAccel())
        item.SetItemLabel(item.GetItemLabelText());
}
