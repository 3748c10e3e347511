/*
 * Hands the data module two callbacks: one shows the phone download for a given kind, the other
 * starts the update dialog.
 */
#include "core/ui/CoreDialogs.h"

#include "core/DM.h"
#include "core/ui/PhoneDownload.h"
#include "core/ui/UpdateUnit.h"

void InstallCoreDialogs()
{
    SetPhoneDownloader([](int kind) { return ShowPhoneDownload(kind); });
    SetUpdateStarter([] { return ShowUpdate(0); });
}
