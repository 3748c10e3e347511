// Hands the data module the dialogs it opens during its start-up.
#pragma once

// The location-file download and the self-update; call before TDM is created.
void InstallCoreDialogs();
