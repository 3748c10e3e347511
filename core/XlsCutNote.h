// What an .xls export says of cells it cut at the format's limit of characters.
#pragma once

#include <QString>

// The sentence the result and the error log carry.
QString CutCellsText(int cutCells);
// The export's own success text, with that sentence on a line of its own when
// cells were cut; the sentence then also goes to the error log under where and
// the file, so a cut is never silent.
QString WithCutCellsNote(const QString& done, int cutCells, const QString& where, const QString& path);
