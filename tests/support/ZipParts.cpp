#include "ZipParts.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>
#include <zip.h>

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
            zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 1) != 0) {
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
