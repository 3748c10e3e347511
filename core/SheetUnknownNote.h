// What an import says of cells whose value the file does not give: formulas
// whose writer stored no usable result and that are not worked out here,
// dates the file's date system cannot show, and texts longer than a cell
// holds.
#pragma once

#include <QString>
#include <QStringList>

class TSheetReader;

// The sentences the result and the error log carry.
QString UnknownCellsText(int cells);
// first: the place of the first such cell ("第 2 行第 3 列").
QString LongTextCellsText(int cells, const QString& first);

// Cells of one read that read as empty for want of a value.
struct TSheetCellNotes {
    int unknown = 0;
    QStringList unknownNames;  // "Sheet!B3"
    int longTexts = 0;
    QStringList longTextNames;  // "第 2 行第 3 列"
};
TSheetCellNotes SheetCellNotesOf(const TSheetReader& reader);

// The import's own result text, with a sentence on a line of its own for
// each kind of such cells; the sentences and the cells' names then also go
// to the error log under where and the file, so no such cell is read as
// empty unsaid. An import without a text of its own (done empty) gets the
// sentences alone, and nothing when there were no such cells.
QString WithUnknownCellsNote(const QString& done, const TSheetCellNotes& notes, const QString& where,
                             const QString& path);
// The same for the cells of the reader's last read of its file.
QString WithUnknownCellsNote(const QString& done, const TSheetReader& reader, const QString& where);
