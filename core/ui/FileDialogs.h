// Every open and save dialog of both programs goes through these.
//
// A dialog opens where the user's own files are: the folder its caller names, else
// the folder of the file last chosen in a dialog of this run, else the home folder;
// never the data folder by itself. Whatever folder it shows, it lists the files by
// name alone: no file is opened to tell its icon or type, so the database files the
// programs have open keep SQLite's locks (closing any descriptor of a file drops
// them). A database file in use is refused, never handed to the caller.
#pragma once

#include <QString>

class QWidget;

// Where a dialog opens when its caller names no folder.
QString UserFilesFolder();
// An existing file to read; empty when cancelled or refused. filter as QFileDialog takes it.
QString ChooseOpenFile(QWidget* parent, const QString& caption, const QString& filter,
                       const QString& folder = QString());
// A file to write, name proposed in the box; empty when cancelled or refused.
QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& filter,
                       const QString& folder = QString(), const QString& name = QString());
// An existing folder; empty when cancelled.
QString ChooseFolder(QWidget* parent, const QString& caption, const QString& folder = QString());
