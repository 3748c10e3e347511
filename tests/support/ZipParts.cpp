#include "ZipParts.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>
#include <zip.h>
#include <zlib.h>

qint64 TPart::read(qint64 pos, char* out, qint64 max) const
{
    qint64 n = 0;
    while (n < max && pos < size()) {
        qint64 take;
        if (pos < head.size()) {
            take = std::min(max - n, head.size() - pos);
            memcpy(out + n, head.constData() + pos, size_t(take));
        } else if (pos < head.size() + repeatBytes) {
            const qint64 at = (pos - head.size()) % body.size();
            take = std::min({max - n, qint64(body.size()) - at, head.size() + repeatBytes - pos});
            memcpy(out + n, body.constData() + at, size_t(take));
        } else {
            const qint64 at = pos - head.size() - repeatBytes;
            take = std::min(max - n, tail.size() - at);
            memcpy(out + n, tail.constData() + at, size_t(take));
        }
        n += take;
        pos += take;
    }
    return n;
}

namespace {

struct TReading {
    const TPart* part;
    qint64 pos = 0;
};

zip_int64_t PartSource(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* r = static_cast<TReading*>(user);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        r->pos = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const qint64 n = r->part->read(r->pos, static_cast<char*>(data), qint64(len));
        r->pos += n;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = zip_uint64_t(r->part->size());
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        memset(data, 0, 2 * sizeof(int));
        return 2 * sizeof(int);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        return -1;
    }
}

} // namespace

bool WriteZipParts(const QString& path, const QList<TPart>& parts)
{
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr) << path.toStdString();
    if (!z)
        return false;
    std::vector<TReading> readings;
    readings.reserve(size_t(parts.size()));
    for (const TPart& part : parts) {
        readings.push_back({&part});
        zip_source_t* src = zip_source_function(z, PartSource, &readings.back());
        zip_int64_t index = -1;
        if (!src || (index = zip_file_add(z, part.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8)) < 0 ||
            zip_set_file_compression(z, zip_uint64_t(index), part.method, 1) != 0) {
            ADD_FAILURE() << "cannot add " << part.name.toStdString();
            if (index < 0)
                zip_source_free(src);  // else the archive owns it
            zip_discard(z);
            return false;
        }
    }
    const bool closed = zip_close(z) == 0;
    EXPECT_TRUE(closed) << path.toStdString();
    if (!closed)
        zip_discard(z);
    return closed;
}

namespace {

// Raw deflate of bytes from a fresh stream: with Z_FULL_FLUSH it ends on a
// byte and reads nothing before itself, so it may follow any other such run.
QByteArray RawDeflate(const QByteArray& in, int flush)
{
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    int rc;
    do {
        char buf[65536];
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = deflate(&z, flush);
        out.append(buf, qsizetype(sizeof buf - z.avail_out));
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    deflateEnd(&z);
    return out;
}

void Le(QByteArray& b, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b += char((v >> (8 * i)) & 0xFF);
}

} // namespace

bool WriteZipPartsDeflated(const QString& path, const QList<TPart>& parts)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return false;
    }
    QByteArray central;
    for (const TPart& part : parts) {
        const qsizetype bodies = part.body.isEmpty() ? 0 : qsizetype(part.repeatBytes / part.body.size());
        if (part.size() >= 0xFFFFFFFFLL || qint64(bodies) * part.body.size() != part.repeatBytes) {
            ADD_FAILURE() << part.name.toStdString() << ": not whole bodies, or too big";
            return false;
        }
        // Runs of about a mebibyte; what is left of the bodies as one more run.
        const qsizetype perRun = std::max<qsizetype>(1, qsizetype(1 << 20) / std::max<qsizetype>(1, part.body.size()));
        const qsizetype per = std::min(perRun, bodies);
        const QByteArray run = part.body.repeated(per);
        const qint64 runs = per ? qint64(bodies / per) : 0;
        const QByteArray rest = part.body.repeated(bodies - qsizetype(runs) * per);
        const QByteArray headZ = RawDeflate(part.head, Z_FULL_FLUSH), runZ = RawDeflate(run, Z_FULL_FLUSH),
                         restZ = RawDeflate(rest, Z_FULL_FLUSH), tailZ = RawDeflate(part.tail, Z_FINISH);
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(part.head.constData()), uInt(part.head.size()));
        const uLong runCrc = crc32(0, reinterpret_cast<const Bytef*>(run.constData()), uInt(run.size()));
        for (qint64 i = 0; i < runs; ++i)
            crc = crc32_combine(crc, runCrc, z_off_t(run.size()));
        crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(rest.constData()), uInt(rest.size())),
                            z_off_t(rest.size()));
        crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(part.tail.constData()), uInt(part.tail.size())),
                            z_off_t(part.tail.size()));
        const quint64 packed = quint64(headZ.size() + runs * runZ.size() + restZ.size() + tailZ.size());
        const QByteArray name = part.name.toUtf8();
        // What the local and the central header share: version, UTF-8 names, deflate, no time, sizes.
        QByteArray common;
        Le(common, 20, 2), Le(common, 0x0800, 2), Le(common, 8, 2), Le(common, 0, 4), Le(common, crc, 4);
        Le(common, packed, 4), Le(common, quint64(part.size()), 4), Le(common, quint64(name.size()), 2), Le(common, 0, 2);
        const qint64 at = f.pos();
        QByteArray local;
        Le(local, 0x04034b50, 4);
        f.write(local + common + name);
        f.write(headZ);
        for (qint64 i = 0; i < runs; ++i)
            f.write(runZ);
        f.write(restZ);
        f.write(tailZ);
        Le(central, 0x02014b50, 4), Le(central, 20, 2);
        central += common;
        Le(central, 0, 2), Le(central, 0, 2), Le(central, 0, 2), Le(central, 0, 4), Le(central, quint64(at), 4);
        central += name;
    }
    const qint64 centralAt = f.pos();
    QByteArray end;
    Le(end, 0x06054b50, 4), Le(end, 0, 2), Le(end, 0, 2), Le(end, quint64(parts.size()), 2), Le(end, quint64(parts.size()), 2);
    Le(end, quint64(central.size()), 4), Le(end, quint64(centralAt), 4), Le(end, 0, 2);
    const bool ok = f.write(central) == central.size() && f.write(end) == end.size() && f.flush();
    EXPECT_TRUE(ok) << path.toStdString();
    return ok;
}

namespace {

QList<TPart> XlsxParts(TPart sheet, TPart strings, const QByteArray& sheetName)
{
    const QByteArray workbook =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"" + sheetName + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    static const QByteArray rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
        "Target=\"sharedStrings.xml\"/></Relationships>";
    sheet.name = QStringLiteral("xl/worksheets/sheet1.xml");
    if (strings.size() == 0)
        strings.head = kXlsxSstHead + "</sst>";
    strings.name = QStringLiteral("xl/sharedStrings.xml");
    return {{QStringLiteral("xl/workbook.xml"), workbook}, {QStringLiteral("xl/_rels/workbook.xml.rels"), rels}, sheet,
            strings};
}

} // namespace

bool WriteXlsx(const QString& path, TPart sheet, TPart strings, bool bomb, const QByteArray& sheetName)
{
    const QList<TPart> parts = XlsxParts(std::move(sheet), std::move(strings), sheetName);
    return bomb ? WriteZipPartsDeflated(path, parts) : WriteZipParts(path, parts);
}

bool WriteXlsxPackage(const QString& path, TPart sheet, TPart strings)
{
    static const QByteArray types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>";
    static const QByteArray root =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    QList<TPart> parts{{QStringLiteral("[Content_Types].xml"), types}, {QStringLiteral("_rels/.rels"), root}};
    parts += XlsxParts(std::move(sheet), std::move(strings), "S");
    return WriteZipParts(path, parts);
}

QByteArray XlsxRows(const QList<QList<QPair<QByteArray, QByteArray>>>& rows)
{
    auto escaped = [](QByteArray t) { return t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;"); };
    QByteArray out;
    for (int r = 0; r < rows.size(); ++r) {
        out += "<row r=\"" + QByteArray::number(r + 1) + "\">";
        for (const auto& [col, value] : rows[r]) {
            const QByteArray ref = col + QByteArray::number(r + 1);
            bool number = false;
            value.toDouble(&number);
            if (value.startsWith('='))
                out += "<c r=\"" + ref + "\"><f>" + escaped(value.mid(1)) + "</f><v/></c>";
            else if (number)
                out += "<c r=\"" + ref + "\" t=\"n\"><v>" + value + "</v></c>";
            else
                out += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + escaped(value) + "</t></is></c>";
        }
        out += "</row>";
    }
    return out;
}
