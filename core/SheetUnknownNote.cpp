#include "core/SheetUnknownNote.h"

#include "core/Public.h"
#include "platform/SheetReader.h"

QString UnknownCellsText(int cells)
{
    return QStringLiteral("有 %1 个单元格的值无法确定（没有保存结果的公式单元格，或超出可显示范围的日期），已按空白导入。").arg(cells);
}

QString LongTextCellsText(int cells, const QString& first)
{
    const QString which = cells > 1 ? first + QStringLiteral("等 %1 个单元格").arg(cells) : first;
    return which + QStringLiteral("的文字超过 32767 个字符（单元格的上限），已按空白导入。");
}

TSheetCellNotes SheetCellNotesOf(const TSheetReader& reader)
{
    return {reader.unknownCells(), reader.unknownCellNames(), reader.longTextCells(), reader.longTextCellNames()};
}

QString WithUnknownCellsNote(const QString& done, const TSheetCellNotes& notes, const QString& where,
                             const QString& path)
{
    QStringList said;
    auto note = [&](int cells, const QStringList& names, const QString& text) {
        if (cells <= 0)
            return;
        QString cellsText = names.join(QStringLiteral("、"));
        if (cells > names.size())
            cellsText += QStringLiteral(" 等");
        WriteErrorLog(where + u' ' + path + QStringLiteral("：") + text + QStringLiteral("单元格：") + cellsText);
        said << text;
    };
    note(notes.unknown, notes.unknownNames, UnknownCellsText(notes.unknown));
    note(notes.longTexts, notes.longTextNames, LongTextCellsText(notes.longTexts, notes.longTextNames.value(0)));
    if (said.isEmpty())
        return done;
    return done.isEmpty() ? said.join(u'\n') : done + u'\n' + said.join(u'\n');
}

QString WithUnknownCellsNote(const QString& done, const TSheetReader& reader, const QString& where)
{
    return WithUnknownCellsNote(done, SheetCellNotesOf(reader), where, reader.fileName());
}
