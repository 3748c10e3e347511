// The next file dialog of the tool chooses this file (through the dialog seam).
#pragma once

#include "core/ui/ShowMsg.h"

#include <QFileDialog>

inline void ChooseInNextFileDialog(const QString& file)
{
    SetDialogHook([file](QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        if (!fd)
            return int(QDialog::Rejected);
        fd->selectFile(file);
        return int(QDialog::Accepted);
    });
}
