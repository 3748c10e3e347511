/*
 * Builds the note for cells cut at the xls text limit, logging it and appending it to the export's
 * success text.
 */
#include "core/XlsCutNote.h"

#include "core/Public.h"
#include "platform/XlsWriter.h"

QString CutCellsText(int cutCells)
{
    return QStringLiteral("有 %1 个单元格超过 %2 个字符（Excel文件的上限），导出时已截断。")
        .arg(cutCells)
        .arg(TXlsWriter::MaxText);
}

QString WithCutCellsNote(const QString& done, int cutCells, const QString& where, const QString& path)
{
    // With no cut cells the text stays exactly as given and nothing is logged.
    if (cutCells <= 0)
        return done;
    WriteErrorLog(where + u' ' + path + QStringLiteral("：") + CutCellsText(cutCells));
    return done + u'\n' + CutCellsText(cutCells);
}
