// What an import says of cells whose value the file does not give: formulas
// whose writer stored no usable result and that are not worked out here, and
// dates the file's date system cannot show.
#pragma once

#include <QString>
#include <QStringList>

class TSheetReader;

// The sentence the result and the error log carry.
QString UnknownCellsText(int cells);
// The import's own result text, with that sentence on a line of its own when
// there were such cells; the sentence and the cells' names then also go to
// the error log under where and the file, so no such cell is read as empty
// unsaid. An import without a text of its own (done empty) gets the sentence
// alone, and nothing when there were no such cells.
QString WithUnknownCellsNote(const QString& done, int cells, const QStringList& names, const QString& where,
                             const QString& path);
// The same for the cells of the reader's last read of its file.
QString WithUnknownCellsNote(const QString& done, const TSheetReader& reader, const QString& where);
