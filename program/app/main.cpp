// The program's entry: GDK must be told to use X11 before the toolkit starts.
#include "app/mapp.h"
#include "platform/session.h"

wxIMPLEMENT_APP_NO_MAIN(Mapp);

int main(int argc, char** argv)
{
    PrepareWindowingSystem();
    return wxEntry(argc, argv);
}
