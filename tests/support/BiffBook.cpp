// glib first: its headers use the word Qt defines as a macro.
#include <gsf/gsf.h>

#include "BiffBook.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

QByteArray U16(quint16 v) { return QByteArray(1, char(v & 0xFF)) + char(v >> 8); }
QByteArray U32(quint32 v) { return U16(quint16(v)) + U16(quint16(v >> 16)); }
QByteArray F64(double v)
{
    quint64 bits;
    memcpy(&bits, &v, sizeof v);
    return U32(quint32(bits)) + U32(quint32(bits >> 32));
}
QByteArray Utf16(const QString& s)
{
    QByteArray b;
    for (QChar c : s)
        b += U16(c.unicode());
    return b;
}
QByteArray Wide(const QString& s) { return U16(quint16(s.size())) + '\1' + Utf16(s); }
QByteArray Narrow(const QByteArray& s) { return U16(quint16(s.size())) + '\0' + s; }
QByteArray SheetName8(const QString& s) { return QByteArray(1, char(s.size())) + '\1' + Utf16(s); }

QByteArray Rec(quint16 type, const QByteArray& payload)
{
    QByteArray b;
    b.append(char(type & 0xFF)).append(char(type >> 8));
    b.append(char(payload.size() & 0xFF)).append(char(payload.size() >> 8));
    return b + payload;
}
QByteArray CutRecords(quint16 type, const QByteArray& data, const QList<int>& sizes)
{
    QByteArray out;
    qsizetype at = 0;
    for (int i = 0; at < data.size(); ++i) {
        const int n = sizes[std::min<int>(i, int(sizes.size()) - 1)];
        out += Rec(i == 0 ? type : 0x003C, data.mid(at, n));
        at += n;
    }
    return out;
}

QString MixedMemo(int length)
{
    static const QString pieces[] = {QStringLiteral("第%1次回访：客户ABC-"), QStringLiteral("Visit %1 ok; "),
                                     QStringLiteral("备注")};
    QString out;
    for (int i = 0; out.size() < length; ++i)
        out += pieces[i % 3].contains(u'%') ? pieces[i % 3].arg(i) : pieces[i % 3];
    return out.left(length);
}

QByteArray Cell(int row, int col, int xf) { return U16(quint16(row)) + U16(quint16(col)) + U16(quint16(xf)); }
QByteArray Bof(quint16 version, quint16 kind)
{
    return U16(version) + U16(kind) + U16(0x0DBB) + U16(0x07CC) + U32(0) + U32(6);
}
quint32 RkInt(qint32 v) { return (quint32(v) << 2) | 0x02; }
quint32 RkFloat(double v)
{
    quint64 bits;
    memcpy(&bits, &v, sizeof v);
    return quint32(bits >> 32);
}

QByteArray Formula(int row, int col, int xf, const QByteArray& result, const QByteArray& tokens)
{
    return Rec(0x0006, Cell(row, col, xf) + result + U16(0) + U32(0) + U16(quint16(tokens.size())) + tokens);
}
QByteArray FormulaSpecial(quint8 type, quint8 value)
{
    return QByteArray(1, char(type)) + '\0' + char(value) + QByteArray(3, '\0') + U16(0xFFFF);
}

QByteArray TStr(const QString& s) { return QByteArray("\x17", 1) + char(s.size()) + '\1' + Utf16(s); }
QByteArray TInt(quint16 v) { return QByteArray("\x1E", 1) + U16(v); }
QByteArray TNum(double v) { return QByteArray("\x1F", 1) + F64(v); }
QByteArray TRef(int row, int col) { return QByteArray("\x44", 1) + U16(quint16(row)) + U16(quint16(col | 0xC000)); }
QByteArray TFuncVar(int args, quint16 id) { return QByteArray("\x42", 1) + char(args) + U16(id); }
QByteArray TFunc(quint16 id) { return QByteArray("\x41", 1) + U16(id); }
QByteArray TOp(quint8 op) { return QByteArray(1, char(op)); }
QByteArray TExp(int row, int col) { return QByteArray("\x01", 1) + U16(quint16(row)) + U16(quint16(col)); }
QByteArray TRefN(int rows, int cols)
{
    return QByteArray("\x4C", 1) + U16(quint16(qint16(rows))) + U16(quint16(0xC000 | quint8(qint8(cols))));
}
QByteArray SharedFormula(int firstRow, int lastRow, int firstCol, int lastCol, const QByteArray& tokens)
{
    return Rec(0x04BC, U16(quint16(firstRow)) + U16(quint16(lastRow)) + char(firstCol) + char(lastCol) + char(0) +
                           char(lastRow - firstRow + 1) + U16(quint16(tokens.size())) + tokens);
}
QByteArray TIf(const QByteArray& condition, const QByteArray& yes, const QByteArray& no)
{
    return condition + QByteArray("\x19\x02", 2) + U16(quint16(yes.size() + 4)) + yes + QByteArray("\x19\x08", 2) +
           U16(quint16(no.size() + 3)) + no + QByteArray("\x19\x08", 2) + U16(3) + TFuncVar(3, 1);
}

QByteArray Stream(quint16 version, const QByteArray& globals, const QList<TBookSheet>& sheets,
                  const QByteArray& afterList)
{
    QByteArray head = Rec(0x0809, Bof(version, 0x0005)) + globals;
    QList<int> offsetAt;
    for (const auto& s : sheets) {
        offsetAt << int(head.size()) + 4;
        head += Rec(0x0085, U32(0) + char(0) + char(s.type) + s.name);
    }
    head += afterList + Rec(0x000A, {});
    QByteArray out = head;
    for (int i = 0; i < sheets.size(); ++i) {
        const QByteArray off = U32(quint32(out.size()));
        out.replace(offsetAt[i], 4, off);
        out += Rec(0x0809, Bof(version, sheets[i].bofKind)) + sheets[i].records + Rec(0x000A, {});
    }
    return out;
}

void WriteOle(const QString& path, const QList<QPair<QByteArray, QByteArray>>& streams)
{
    gsf_init();
    GsfOutput* sink = gsf_output_stdio_new(QFile::encodeName(path).constData(), nullptr);
    ASSERT_NE(sink, nullptr);
    GsfOutfile* ole = gsf_outfile_msole_new(sink);
    g_object_unref(sink);
    for (const auto& [name, data] : streams) {
        GsfOutput* child = gsf_outfile_new_child(ole, name.constData(), FALSE);
        gsf_output_write(child, size_t(data.size()), reinterpret_cast<const guint8*>(data.constData()));
        gsf_output_close(child);
        g_object_unref(child);
    }
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
}

QString WriteBook(TempHome& home, const char* file, quint16 version, const QByteArray& cells,
                  const QByteArray& strings, const QString& sheet, const QByteArray& globals)
{
    const QString path = home.file(file);
    QFile::remove(path);
    const QByteArray name = version == 0x0600 ? SheetName8(sheet) : QByteArray(1, char(sheet.size())) + sheet.toLatin1();
    WriteOle(path, {{version == 0x0600 ? "Workbook" : "Book", Stream(version, globals, {{name, 0, 0x0010, cells}}, strings)}});
    return path;
}
