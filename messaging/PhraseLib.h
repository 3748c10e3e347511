// The phrase library: categories (TLibSmsType) and phrases (TLibSms), their
// export to a spreadsheet and their import from a column of one.
#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

class TSheetReader;

inline const QString PhraseRootCaption = QStringLiteral("所有短语");
inline const QString NewCategoryName = QStringLiteral("新建类别");
inline const QString PhraseCategorySql = QStringLiteral("select * from TLibSmsType order by FLSTID");

struct TPhrase {
    qint64 Id = 0;        // row id (FLSID)
    QString Content;      // the phrase text (FLibContent)
};

// Every statement throws EDbError with the reason in the user's words; the writes wait for a busy
// database as every user write does (core/UserWrite.h).
// The new category's id, as the insert gave it.
qint64 AddPhraseCategory(const QSqlDatabase& db, const QString& name, qint64 parentId);
void RenamePhraseCategory(const QSqlDatabase& db, qint64 id, const QString& name);
// Only that row: its sub-categories and phrases stay.
void DeletePhraseCategory(const QSqlDatabase& db, qint64 id);

// The category's own phrases; every phrase for the root (0).
QList<TPhrase> LoadPhrases(const QSqlDatabase& db, qint64 categoryId);
qint64 AddPhrase(const QSqlDatabase& db, const QString& content, qint64 categoryId);
void UpdatePhrase(const QSqlDatabase& db, qint64 id, const QString& content);
// All of them in one write, or none.
void DeletePhrases(const QSqlDatabase& db, const QList<qint64>& ids);
inline void DeletePhrase(const QSqlDatabase& db, qint64 id) { DeletePhrases(db, {id}); }

// folder + "/" + "yyyyMMddHHmmss" + ".xls".
QString PhraseExportPath(const QString& folder, const QDateTime& now = QDateTime::currentDateTime());
// The phrases under the caption "短语内容"; false with the reason.
bool ExportPhrases(const QString& path, const QList<TPhrase>& phrases, QString* error, int* cutCells = nullptr);

// One column of the shown sheet in the import preview: "F" + its real
// position from column A, and the values of the range's first two rows.
struct TPhraseColumn {
    QString Caption;
    QString FirstRow, SecondRow;
    int Column = 0;
};
QList<TPhraseColumn> PhraseColumns(const TSheetReader& reader);

// Imports the non-blank cells of one column of the active sheet (the range's
// first row left out when it holds titles) into a category, all in one
// transaction: a failure leaves none of them. progress(done, total) follows every
// record, blank ones included. Returns the number of records read, or -1 with error.
int ImportPhrases(const QSqlDatabase& db, const TSheetReader& reader, int column, bool titleRow, qint64 categoryId,
                  const std::function<void(int done, int total)>& progress, QString* error);
