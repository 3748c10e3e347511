// pOutInfo logic: every contact to an .xls workbook or a CSV file.
#pragma once

#include "contacts/GridViews.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

enum class TExportType { Xls, Csv };

// The exported columns: the built-in fields (type 6) by key, then the user
// fields in use; only real contact columns, captions trimmed.
QList<TViewField> ExportColumns(QSqlDatabase db);

// The file an export writes. An empty box means the data folder's "File"
// with a time-named file; a typed path gets the extension when it lacks it.
QString ExportTargetPath(const QString& typed, TExportType type, const QDateTime& now, const QString& appPath);

// Writes the export; an existing file is replaced only by a complete new one.
// False with the reason when the file cannot be written. *cutCells gets the
// number of .xls cells cut at the format's limit of characters.
bool ExportContacts(QSqlDatabase db, const QString& path, TExportType type, QString* error, int* cutCells = nullptr);
