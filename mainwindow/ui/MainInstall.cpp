/*
 * Plugs five installers into a new main window, in this order: address book, SMS folders, core
 * commands, task commands, then the MMS start.
 */
#include "mainwindow/ui/MainInstall.h"

#include "mainwindow/ui/AddressPane.h"
#include "mainwindow/ui/CoreCommands.h"
#include "mainwindow/ui/MmsStart.h"
#include "mainwindow/ui/SmsFolderTree.h"
#include "mainwindow/ui/TaskCommands.h"

void InstallMainWindowParts(Tfrm_Main* main)
{
    InstallAddressBook(main);
    InstallSmsFolders(main);
    InstallCoreCommands(main);
    InstallTaskCommands(main);
    InstallMmsStart(main);
}
