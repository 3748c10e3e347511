// Browsing a file dialog in a test until it shows a folder in full: its listing has
// arrived, so every file in it has been given its icon and type (what a dialog may
// open a file for).
#pragma once

#include "core/ui/ShowMsg.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTest>

// Browses the dialog to folder (unless it is there already); false when the listing
// never came.
inline bool ListedIn(QFileDialog& d, const QString& folder)
{
    auto* model = d.findChild<QFileSystemModel*>();
    if (!model)
        return false;
    const QString want = QDir::cleanPath(folder);
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    if (QDir::cleanPath(d.directory().absolutePath()) != want)
        d.setDirectory(want);
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant>& args : loaded)
                if (QDir::cleanPath(args.value(0).toString()) == want)
                    return true;
            return false;
        },
        10000);
}

// The next dialog shown is browsed to folder and then cancelled; listed tells
// whether it was a file dialog and showed the folder in full.
inline void ListInNextFileDialog(const QString& folder, bool& listed)
{
    listed = false;
    SetDialogHook([folder, &listed](QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        listed = fd && ListedIn(*fd, folder);
        return int(QDialog::Rejected);
    });
}
