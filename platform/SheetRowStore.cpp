#include "platform/SheetRowStore.h"

#include <QDir>
#include <QVarLengthArray>
#include <algorithm>
#include <cstring>

namespace {

// A row: its number, its share of the read, the bytes of its cells, how many
// cells; each cell: column, kind, number, characters of its text, the text.
struct TRowHead {
    qint32 row;
    float share;
    quint32 bytes;
    quint32 cells;
};
struct TCellHead {
    quint16 col;
    quint8 kind;
    quint8 shared;  // chars is then the index of a text kept once
    quint32 chars;
    double number;
};
// Texts from this long on are looked for among those kept once.
constexpr qsizetype kSharedFrom = 256;

} // namespace

void TSheetRowStore::clear()
{
    mem_.clear();
    fileBytes_ = 0;
    file_.reset();
    index_.clear();
    ordered_ = true;
    sharedAt_.clear();
    shared_.clear();
}

bool TSheetRowStore::add(const TSheetRow& row)
{
    const QVector<int>& cols = row.columns();
    // A long text whose characters the reader shares with other cells.
    auto sharedIndex = [&](const QString& t) -> qint64 {
        if (t.size() < kSharedFrom || t.isDetached())
            return -1;
        const auto it = sharedAt_.constFind(t.constData());
        if (it != sharedAt_.constEnd())
            return *it;
        sharedAt_.insert(t.constData(), quint32(shared_.size()));
        shared_ << t;
        return shared_.size() - 1;
    };
    QVarLengthArray<qint64, 32> sharedOf;
    qint64 bytes = 0;
    for (int c : cols) {
        const QString& t = row.cell(c).text;
        sharedOf.append(sharedIndex(t));
        bytes += qint64(sizeof(TCellHead)) + (sharedOf.last() >= 0 ? 0 : 2 * t.size());
    }
    if (!index_.isEmpty() && row.row() <= index_.last().row)
        ordered_ = false;
    index_.push_back({row.row(), fileBytes_ + mem_.size()});
    const TRowHead head{row.row(), float(row.readShare()), quint32(bytes), quint32(cols.size())};
    const qsizetype at = mem_.size();
    mem_.resize(at + qsizetype(sizeof head) + bytes);
    char* p = mem_.data() + at;
    std::memcpy(p, &head, sizeof head);
    p += sizeof head;
    for (qsizetype i = 0; i < cols.size(); ++i) {
        const TSheetCell& cell = row.cell(cols[i]);
        const bool shared = sharedOf[i] >= 0;
        const TCellHead h{quint16(cols[i]), quint8(cell.kind), quint8(shared),
                          quint32(shared ? sharedOf[i] : cell.text.size()), cell.number};
        std::memcpy(p, &h, sizeof h);
        p += sizeof h;
        if (shared)
            continue;
        std::memcpy(p, cell.text.constData(), size_t(2 * cell.text.size()));
        p += 2 * cell.text.size();
    }
    return mem_.size() < kMemoryBytes || spill();
}

bool TSheetRowStore::spill()
{
    if (!file_) {
        file_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/vemra-rows-XXXXXX"));
        if (!file_->open())
            return false;
    }
    if (file_->write(mem_) != mem_.size())
        return false;
    fileBytes_ += mem_.size();
    mem_.clear();
    return true;
}

bool TSheetRowStore::replay(const TSheetRowSink& sink) const
{
    QVector<TEntry> order = index_;
    if (!ordered_)
        std::stable_sort(order.begin(), order.end(), [](const TEntry& a, const TEntry& b) { return a.row < b.row; });
    // Read in pieces from the file while rows come in their stored order.
    QByteArray piece;
    qint64 pieceAt = 0;
    // A row lies in the file or in memory whole: memory takes whole rows only.
    auto bytesAt = [&](qint64 at, qint64 n) -> const char* {
        if (at >= fileBytes_)
            return mem_.constData() + (at - fileBytes_);
        if (at < pieceAt || at + n > pieceAt + piece.size()) {
            const qint64 want = std::min<qint64>(std::max<qint64>(n, kMemoryBytes), fileBytes_ - at);
            piece.resize(want);
            if (!file_ || !file_->seek(at) || file_->read(piece.data(), want) != want)
                return nullptr;
            pieceAt = at;
        }
        return piece.constData() + (at - pieceAt);
    };
    TSheetRow row;
    for (const TEntry& e : order) {
        const char* h = bytesAt(e.at, sizeof(TRowHead));
        if (!h)
            return false;
        TRowHead head;
        std::memcpy(&head, h, sizeof head);
        const char* p = bytesAt(e.at, qint64(sizeof head) + head.bytes);
        if (!p)
            return false;
        p += sizeof head;
        row.reset(head.row, head.share);
        for (quint32 i = 0; i < head.cells; ++i) {
            TCellHead c;
            std::memcpy(&c, p, sizeof c);
            p += sizeof c;
            TSheetCell cell;
            cell.kind = TCellKind(c.kind);
            cell.number = c.number;
            if (c.shared) {
                cell.text = shared_.value(c.chars);
            } else {
                cell.text = QString(reinterpret_cast<const QChar*>(p), qsizetype(c.chars));
                p += 2 * qsizetype(c.chars);
            }
            row.set(c.col, std::move(cell));
        }
        if (!sink(row))
            break;
    }
    return true;
}
