#include "core/SheetUnknownNote.h"

#include "core/Public.h"
#include "platform/SheetReader.h"

QString UnknownCellsText(int cells)
{
    return QStringLiteral("有 %1 个单元格的值无法确定（没有保存结果的公式单元格，或超出可显示范围的日期），已按空白导入。").arg(cells);
}

QString WithUnknownCellsNote(const QString& done, int cells, const QStringList& names, const QString& where,
                             const QString& path)
{
    if (cells <= 0)
        return done;
    QString cellsText = names.join(QStringLiteral("、"));
    if (cells > names.size())
        cellsText += QStringLiteral(" 等");
    WriteErrorLog(where + u' ' + path + QStringLiteral("：") + UnknownCellsText(cells) + QStringLiteral("单元格：") +
                  cellsText);
    return done.isEmpty() ? UnknownCellsText(cells) : done + u'\n' + UnknownCellsText(cells);
}

QString WithUnknownCellsNote(const QString& done, const TSheetReader& reader, const QString& where)
{
    return WithUnknownCellsNote(done, reader.unknownCells(), reader.unknownCellNames(), where, reader.fileName());
}
