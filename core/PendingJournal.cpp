#include "core/PendingJournal.h"

#include "core/Public.h"
#include "platform/FileModes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <vector>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

QString JournalRecordText(const QString& kind, const QVariantMap& fields)
{
    return kind + QLatin1Char(' ')
           + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(fields)).toJson(QJsonDocument::Compact));
}

QByteArray JsonStringText(const QString& s)
{
    const bool plain = std::all_of(s.begin(), s.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7f && c != QLatin1Char('"') && c != QLatin1Char('\\');
    });
    if (plain)
        return '"' + s.toLatin1() + '"';
    const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

namespace {
constexpr qint64 MaxSeq = std::numeric_limits<qint64>::max();
// The first line of a journal in line form; a file of the older form begins with "{".
const QByteArray Magic = QByteArrayLiteral("VEMRA-JOURNAL 2\n");

// What a file is at its name, to tell whether what was read of it still holds.
struct TFileId {
    bool Exists = false;
    dev_t Dev = 0;
    ino_t Ino = 0;
    qint64 Size = 0;
    qint64 MtimeNs = 0, CtimeNs = 0;
    bool operator==(const TFileId&) const = default;
};

TFileId idOf(const struct stat& st)
{
    TFileId id;
    id.Exists = true;
    id.Dev = st.st_dev;
    id.Ino = st.st_ino;
    id.Size = st.st_size;
    id.MtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.CtimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

TFileId idAt(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return TFileId{};
    return idOf(st);
}

// Records of an older build carry no key: one derived from what they hold is the same at every read.
QString derivedKey(const QString& name, qint64 seq, const QString& kind, const QVariantMap& fields)
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(
        (name + QLatin1Char('|') + QString::number(seq) + QLatin1Char('|') + JournalRecordText(kind, fields)).toUtf8());
    return QStringLiteral("r-") + QString::fromLatin1(h.result().toHex());
}

// Keeps a copy of a damaged file beside it for a person to read; false when none could be made.
bool keepAside(const QString& path, QString& aside)
{
    const QString base =
        path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    for (int i = 0; i < 100; ++i) {
        aside = i == 0 ? base : base + QLatin1Char('-') + QString::number(i);
        if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink())
            continue;
        return CopyFileWhole(path, aside);
    }
    return false;
}

quint32 crcOf(const char* data, qsizetype n)
{
    return quint32(::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data), uInt(n)));
}

// One line: the checksum of the JSON object (8 hex digits), a blank, the object, a line break.
QByteArray line(const QJsonObject& o)
{
    const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return QByteArray::number(crcOf(json.constData(), json.size()), 16).rightJustified(8, '0') + ' ' + json + '\n';
}


// Reads the JSON this journal writes (compact, integers, strings, booleans, lists and
// objects of them) straight into variants, as QJsonDocument::fromJson and toVariantMap
// would make them, at a fraction of their cost: a start-up replay reads tens of thousands
// of lines. A record's fields are only checked when the file is read, and made into
// variants when the record is handed over. Anything else (a fraction, an exponent, null,
// a blank between tokens, text that is no UTF-8) makes it give up, and the line is read
// the long way.
struct TLine {
    int Members = 0;
    bool HasDone = false, HasNext = false, HasFields = false;
    QVariant Done, Next, Seq, Key, Kind, Fields;  // Fields: read the long way only
    qsizetype FieldsAt = -1, FieldsLen = 0;       // where a checked object of fields lies
    void set(QStringView name, QVariant&& v)
    {
        ++Members;
        if (name == u"seq")
            Seq = std::move(v);
        else if (name == u"key")
            Key = std::move(v);
        else if (name == u"kind")
            Kind = std::move(v);
        else if (name == u"fields")
            HasFields = true, Fields = std::move(v), FieldsAt = -1;
        else if (name == u"done")
            HasDone = true, Done = std::move(v);
        else if (name == u"next")
            HasNext = true, Next = std::move(v);
    }
};

class TLineReader {
public:
    TLineReader(const char* at, qsizetype n) : begin_(at), p_(at), end_(at + n) {}
    // The line's object, its members sorted into their places; fields only checked.
    bool Line(TLine& out)
    {
        if (!take('{'))
            return false;
        if (!take('}')) {
            do {
                QString name;
                if (!string(&name, true) || !take(':'))
                    return false;
                QVariant v;
                if (name == u"fields" && p_ < end_ && *p_ == '{') {
                    const char* at = p_;
                    if (!object(nullptr, 1))
                        return false;
                    out.set(name, QVariant());
                    out.FieldsAt = at - begin_;
                    out.FieldsLen = p_ - at;
                    continue;
                }
                if (name == u"kind" && p_ < end_ && *p_ == '"') {
                    // One of a few words: one string for each.
                    QString kind;
                    if (!string(&kind, true))
                        return false;
                    v = std::move(kind);
                } else if (!value(&v, 1)) {
                    return false;
                }
                out.set(name, std::move(v));
            } while (take(','));
            if (!take('}'))
                return false;
        }
        return p_ == end_;
    }
    // An object of fields Line checked.
    bool Fields(QVariantMap& out) { return object(&out, 1) && p_ == end_; }

private:
    static constexpr int MaxDepth = 32;
    // out null: checked only.
    bool object(QVariantMap* out, int depth)
    {
        if (depth > MaxDepth || !take('{'))
            return false;
        if (take('}'))
            return true;
        do {
            QString name;
            if (!string(out ? &name : nullptr, true) || !take(':'))
                return false;
            QVariant v;
            if (!value(out ? &v : nullptr, depth + 1))
                return false;
            // Written sorted: each goes in at the end.
            if (out)
                out->insert(out->cend(), name, std::move(v));
        } while (take(','));
        return take('}');
    }
    bool array(QVariantList* out, int depth)
    {
        if (depth > MaxDepth || !take('['))
            return false;
        if (take(']'))
            return true;
        do {
            QVariant v;
            if (!value(out ? &v : nullptr, depth + 1))
                return false;
            if (out)
                out->append(std::move(v));
        } while (take(','));
        return take(']');
    }
    bool value(QVariant* v, int depth)
    {
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '"':
            return into<QString>(v, [this](QString* s) { return string(s, false); });
        case '{':
            return into<QVariantMap>(v, [this, depth](QVariantMap* m) { return object(m, depth); });
        case '[':
            return into<QVariantList>(v, [this, depth](QVariantList* l) { return array(l, depth); });
        case 't':
            if (!word("true"))
                return false;
            if (v)
                *v = true;
            return true;
        case 'f':
            if (!word("false"))
                return false;
            if (v)
                *v = false;
            return true;
        default:
            return integer(v);
        }
    }
    // Reads a T with read (given null when v is: checked only) into v.
    template <class T, class Read>
    static bool into(QVariant* v, Read read)
    {
        T t;
        if (!read(v ? &t : nullptr))
            return false;
        if (v)
            *v = std::move(t);
        return true;
    }
    bool integer(QVariant* v)
    {
        bool negative = false;
        if (p_ < end_ && *p_ == '-') {
            negative = true;
            ++p_;
        }
        const char* digits = p_;
        quint64 n = 0;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
            if (n > (std::numeric_limits<quint64>::max() - 9) / 10)
                return false;
            n = n * 10 + quint64(*p_ - '0');
            ++p_;
        }
        const qsizetype count = p_ - digits;
        // A fraction or an exponent, a leading zero, or more than an integer holds: the long way.
        if (count == 0 || (count > 1 && *digits == '0') || (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')))
            return false;
        const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
        // "-0" too: a double there.
        if (n > limit || (negative && n == 0))
            return false;
        if (v)
            *v = negative ? qlonglong(0 - n) : qlonglong(n);
        return true;
    }
    bool word(const char* w)
    {
        const qsizetype n = qsizetype(std::strlen(w));
        if (end_ - p_ < n || std::memcmp(p_, w, size_t(n)) != 0)
            return false;
        p_ += n;
        return true;
    }
    // name: one of the few words that repeat on every line (a field's name, a kind).
    bool string(QString* out, bool name)
    {
        if (!take('"'))
            return false;
        const char* b = p_;
        bool plain = true;  // no escape, all ASCII
        bool escaped = false;
        while (p_ < end_ && *p_ != '"') {
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c < 0x20)
                return false;
            if (c == '\\') {
                plain = false;
                escaped = true;
                if (++p_ == end_)
                    return false;
            } else if (c >= 0x80) {
                plain = false;
            }
            ++p_;
        }
        if (p_ == end_)
            return false;
        const QByteArrayView raw(b, p_ - b);
        ++p_;
        if (plain) {
            if (out)
                *out = name ? intern(raw) : QString::fromLatin1(raw);
            return true;
        }
        if (!escaped) {
            if (!QUtf8StringView(raw).isValidUtf8())
                return false;
            if (out)
                *out = QString::fromUtf8(raw);
            return true;
        }
        QString s;
        if (!unescape(raw, s))
            return false;
        if (out)
            *out = std::move(s);
        return true;
    }
    static bool unescape(QByteArrayView raw, QString& out)
    {
        QByteArray bytes;
        bytes.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c != '\\') {
                bytes += c;
                continue;
            }
            const char e = raw[++i];
            switch (e) {
            case '"': case '\\': case '/': bytes += e; break;
            case 'b': bytes += '\b'; break;
            case 'f': bytes += '\f'; break;
            case 'n': bytes += '\n'; break;
            case 'r': bytes += '\r'; break;
            case 't': bytes += '\t'; break;
            case 'u': {
                char32_t u = 0;
                if (!hex4(raw, i + 1, u))
                    return false;
                i += 4;
                if (u >= 0xD800 && u <= 0xDBFF) {
                    char32_t low = 0;
                    if (i + 6 >= raw.size() || raw[i + 1] != '\\' || raw[i + 2] != 'u' || !hex4(raw, i + 3, low)
                        || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    i += 6;
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                } else if ((u >= 0xDC00 && u <= 0xDFFF) || u == 0) {
                    return false;
                }
                bytes += QString::fromUcs4(&u, 1).toUtf8();
                break;
            }
            default:
                return false;
            }
        }
        if (!QUtf8StringView(bytes).isValidUtf8())
            return false;
        out = QString::fromUtf8(bytes);
        return true;
    }
    static bool hex4(QByteArrayView raw, qsizetype at, char32_t& u)
    {
        if (at + 4 > raw.size())
            return false;
        u = 0;
        for (qsizetype k = at; k < at + 4; ++k) {
            const char c = raw[k];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0)
                return false;
            u = u * 16 + char32_t(d);
        }
        return true;
    }
    // The names of fields repeat on every line: one string for each.
    static QString intern(QByteArrayView raw)
    {
        static thread_local QList<std::pair<QByteArray, QString>> names;
        for (const auto& [b, s] : std::as_const(names))
            if (b == raw)
                return s;
        QString s = QString::fromLatin1(raw);
        if (names.size() < 64)
            names.append({raw.toByteArray(), s});
        return s;
    }
    bool take(char c)
    {
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    const char* begin_;
    const char* p_;
    const char* end_;
};

// The object of one line when its checksum holds; FieldsAt counts from at.
bool readLine(const char* at, qsizetype n, TLine& o)
{
    if (n < 10 || at[8] != ' ')
        return false;
    bool ok = false;
    const quint32 crc = QByteArray::fromRawData(at, 8).toUInt(&ok, 16);
    if (!ok || crc != crcOf(at + 9, n - 9))
        return false;
    if (TLineReader(at + 9, n - 9).Line(o)) {
        if (o.FieldsAt >= 0)
            o.FieldsAt += 9;
        return true;
    }
    o = TLine{};
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(at + 9, n - 9), &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        o.set(it.key(), it.value().toVariant());
    return true;
}

// A record as this process keeps it: the fields of one read from the file stay text,
// sharing the bytes read, until the record is handed over.
struct TStored {
    TJournalRecord R;      // its Fields empty while Raw
    QByteArray Source;     // the file's bytes, shared
    qsizetype Off = 0, Len = 0;
    bool Raw = false;
    bool Gone = false;     // removed, not yet dropped from its list

    TJournalRecord full() const
    {
        if (!Raw)
            return R;
        TJournalRecord r = R;
        // Checked when the file was read: it reads.
        TLineReader(Source.constData() + Off, Len).Fields(r.Fields);
        return r;
    }
    // One line of the file: {"fields":…,"key":…,"kind":…,"seq":…}, as QJsonDocument writes it.
    QByteArray line() const
    {
        const QByteArray fields = Raw ? Source.mid(Off, Len)
                                      : QJsonDocument(QJsonObject::fromVariantMap(R.Fields)).toJson(QJsonDocument::Compact);
        const QByteArray json = "{\"fields\":" + fields + ",\"key\":" + JsonStringText(R.Key) + ",\"kind\":"
                                + JsonStringText(R.Kind) + ",\"seq\":" + QByteArray::number(R.Seq) + '}';
        return QByteArray::number(crcOf(json.constData(), json.size()), 16).rightJustified(8, '0') + ' ' + json + '\n';
    }
};

// The file's records by Seq: appended in order, a removal marks its record gone and the
// list drops the gone ones once they are half of it. Kept in blocks, so that one more never
// moves all the others.
class TRecordList {
public:
    void clear()
    {
        blocks_.clear();
        used_ = live_ = 0;
    }
    size_t size() const { return live_; }
    size_t count(qint64 seq) const { return find(seq) ? 1 : 0; }
    void emplace(qint64 seq, TStored r)
    {
        if (find(seq))
            return;
        r.Gone = false;
        const size_t i = lowerBound(seq);
        if (i < used_ && at(i).R.Seq == seq) {
            at(i) = std::move(r);  // a gone one of the same Seq
        } else {
            grow();
            // Out of order (another program's records read in between): the later ones move up.
            for (size_t k = used_; k > i; --k)
                at(k) = std::move(at(k - 1));
            at(i) = std::move(r);
            ++used_;
        }
        ++live_;
    }
    void erase(qint64 seq)
    {
        TStored* r = find(seq);
        if (!r)
            return;
        r->Gone = true;
        r->Source = QByteArray();
        r->R = TJournalRecord{seq, {}, {}, {}};
        --live_;
        if (used_ > 64 && live_ * 2 < used_)
            compact();
    }
    template <class F>
    void forEach(F f) const
    {
        for (size_t i = 0; i < used_; ++i)
            if (!at(i).Gone)
                f(at(i));
    }

private:
    static constexpr size_t Block = 1024;
    TStored& at(size_t i) { return blocks_[i / Block][i % Block]; }
    const TStored& at(size_t i) const { return blocks_[i / Block][i % Block]; }
    void grow()
    {
        if (used_ == blocks_.size() * Block)
            blocks_.push_back(std::make_unique<TStored[]>(Block));
    }
    size_t lowerBound(qint64 seq) const
    {
        size_t lo = 0, hi = used_;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (at(mid).R.Seq < seq)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    const TStored* find(qint64 seq) const
    {
        const size_t i = lowerBound(seq);
        return i < used_ && at(i).R.Seq == seq && !at(i).Gone ? &at(i) : nullptr;
    }
    TStored* find(qint64 seq) { return const_cast<TStored*>(std::as_const(*this).find(seq)); }
    void compact()
    {
        size_t kept = 0;
        for (size_t i = 0; i < used_; ++i)
            if (!at(i).Gone) {
                if (kept != i)
                    at(kept) = std::move(at(i));
                ++kept;
            }
        for (size_t i = kept; i < used_; ++i)
            at(i) = TStored{};
        used_ = kept;
        blocks_.resize((used_ + Block - 1) / Block);
    }
    std::vector<std::unique_ptr<TStored[]>> blocks_;
    size_t used_ = 0;
    size_t live_ = 0;
};

// A whole number as QJsonValue::toInteger takes it, else 0.
qint64 integerOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    if (v.typeId() == QMetaType::Double) {
        const QJsonValue j(v.toDouble());
        return j.toInteger(0);
    }
    return 0;
}

QString stringOf(const QVariant& v)
{
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QString journalError(const QString& path)
{
    return QStringLiteral("TPendingJournal Error ") + QDir::toNativeSeparators(path) + QLatin1Char(' ');
}
} // namespace

// What this process knows of one journal file, shared by every TPendingJournal on it: read
// once, then kept in step with what this process writes, and read again whenever the file
// at the name is no longer the one last seen.
struct TPendingJournal::TShared {
    QString Name, Path;
    bool Seen = false;    // what follows reflects the file of Id
    TFileId Id;
    bool Readable = true; // false: the file is there but cannot be read now
    bool Legacy = false;  // the older form: rewritten whole at its next change
    qint64 Next = 1;
    qint64 HighWater = 0; // the highest Seq handed out in this process: never again, file or not
    TRecordList Records;  // in the file
    QList<TStored> Held;                // not in the file
    qint64 SoundEnd = 0;  // where the last whole line ends; a torn tail lies beyond
    qint64 Lines = 0;     // lines in the file: a file of mostly removals is rewritten
    std::function<void()> Watcher;

    void sync();
    void load();
    void parseLines(const QByteArray& data, QStringList& bad);
    bool parseLegacy(const QByteArray& data, QStringList& bad, QString& damage);
    bool saveWhole(const QList<TStored>& all);
    bool append(const QByteArray& bytes);
    bool write(const QList<TStored>& more);
    void raise(qint64 seq) { HighWater = std::max(HighWater, seq); }
    void added()
    {
        if (Watcher)
            Watcher();
    }
    QList<TStored> all() const
    {
        QList<TStored> out;
        out.reserve(qsizetype(Records.size()) + Held.size());
        Records.forEach([&out](const TStored& r) { out << r; });
        out << Held;
        return out;
    }
};

namespace {
TPendingJournal::TShared* sharedFor(const QString& name, const QString& path)
{
    static QHash<QString, std::shared_ptr<TPendingJournal::TShared>> files;
    auto& s = files[path];
    if (!s) {
        s = std::make_shared<TPendingJournal::TShared>();
        s->Name = name;
        s->Path = path;
    }
    return s.get();
}
} // namespace

void TPendingJournal::TShared::sync()
{
    // What was read holds while the same file stands at the name and can still be opened.
    const int fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    TFileId now;
    bool known = fd >= 0 || errno == ENOENT;
    if (fd >= 0) {
        struct stat st {};
        known = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (known)
            now = idOf(st);
        ::close(fd);
    }
    if (Seen && known && now == Id)
        return;
    load();
}

void TPendingJournal::TShared::load()
{
    Seen = false;
    Readable = true;
    Legacy = false;
    Records.clear();
    SoundEnd = 0;
    Lines = 0;
    Next = HighWater + 1;
    QByteArray data;
    QString why;
    struct stat st {};
    // Read as every file the programs keep in the data folder is: a link at the name is no
    // journal of ours (the next write replaces it).
    switch (ReadOwnFile(Path, MaxFileBytes, data, &why, &st)) {
    case TOwnRead::Missing:
        Id = TFileId{};
        Seen = true;
        return;
    case TOwnRead::Unreadable:
        // Not damage (EACCES, EMFILE, EIO): the file stays as it is and is read again at the next occasion.
        WriteErrorLog(journalError(Path) + QStringLiteral("cannot be read now: ") + why);
        Readable = false;
        return;
    case TOwnRead::Ok:
        break;
    }
    Id = idOf(st);
    QString damage;  // the file as a whole
    QStringList bad; // single records
    if (data.size() > MaxFileBytes)
        damage = QStringLiteral("larger than ") + QString::number(MaxFileBytes) + QStringLiteral(" bytes");
    else if (data.startsWith(Magic))
        parseLines(data, bad);
    else
        Legacy = parseLegacy(data, bad, damage);
    if (damage.isEmpty() && bad.isEmpty()) {
        Seen = true;
        return;
    }
    const QString what = journalError(Path)
                         + (damage.isEmpty() ? QStringLiteral("damaged records dropped: ") + bad.join(QStringLiteral("; "))
                                             : damage);
    // Kept aside, not deleted: a person can still read what it held. The sound records go
    // on in the journal; should it not take them, everything stays as it was for later.
    if (!damage.isEmpty())
        Records.clear();
    QString aside;
    const bool keptAside = keepAside(Path, aside);
    if (!keptAside || !saveWhole(all())) {
        if (keptAside)
            QFile::remove(aside);
        WriteErrorLog(what + QStringLiteral(", cannot be set aside now: left as it is"));
        Records.clear();
        Readable = false;
        Seen = false;
        return;
    }
    WriteErrorLog(what + QStringLiteral(", a copy kept as ") + QDir::toNativeSeparators(aside));
}

void TPendingJournal::TShared::parseLines(const QByteArray& data, QStringList& bad)
{
    qint64 last = 0;
    qint64 next = 0;
    const qsizetype lines = data.count('\n');
    QSet<QString> keys;
    keys.reserve(lines);
    qsizetype at = Magic.size();
    Lines = 1;
    while (at < data.size()) {
        const qsizetype nl = data.indexOf('\n', at);
        if (nl < 0) {
            // Cut off while it was written: never acknowledged, so nobody counts on it.
            WriteErrorLog(journalError(Path) + QStringLiteral("an unfinished last line of ")
                          + QString::number(data.size() - at) + QStringLiteral(" bytes is left out"));
            break;
        }
        const char* p = data.constData() + at;
        const qsizetype n = nl - at;
        at = nl + 1;
        ++Lines;
        TLine o;
        if (!readLine(p, n, o)) {
            bad << QString::fromUtf8(p, std::min<qsizetype>(n, 500));
            continue;
        }
        if (o.HasDone) {
            Records.erase(integerOf(o.Done));
            continue;
        }
        if (o.HasNext && o.Members == 1) {
            const qint64 v = integerOf(o.Next);
            if (v > 0 && v < MaxSeq)
                next = std::max(next, v);
            else
                bad << QStringLiteral("next ") + o.Next.toString();
            continue;
        }
        TStored st;
        TJournalRecord& r = st.R;
        r.Seq = integerOf(o.Seq);
        r.Kind = stringOf(o.Kind);
        r.Key = stringOf(o.Key);
        // Sequences only grow and leave room for a next; no two records share a key.
        const bool shaped = r.Seq > last && r.Seq < MaxSeq && !r.Kind.isEmpty() && !r.Key.isEmpty()
                            && (!o.HasFields || o.FieldsAt >= 0 || o.Fields.typeId() == QMetaType::QVariantMap) && !keys.contains(r.Key);
        if (!shaped) {
            bad << QString::fromUtf8(p, std::min<qsizetype>(n, 500));
            continue;
        }
        keys.insert(r.Key);
        if (o.HasFields && o.FieldsAt >= 0) {
            st.Raw = true;
            st.Source = data;
            st.Off = (p - data.constData()) + o.FieldsAt;
            st.Len = o.FieldsLen;
        } else if (o.HasFields) {
            r.Fields = o.Fields.toMap();
        }
        last = r.Seq;
        Records.emplace(r.Seq, std::move(st));
    }
    // A torn tail lies past the last line break; the next write cuts it off.
    SoundEnd = data.lastIndexOf('\n') + 1;
    Next = std::max({next, last + 1, HighWater + 1});
    raise(Next - 1);
}

bool TPendingJournal::TShared::parseLegacy(const QByteArray& data, QStringList& bad, QString& damage)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &pe);
    if (pe.error != QJsonParseError::NoError) {
        damage = QStringLiteral("not a journal: ") + pe.errorString();
        return false;
    }
    if (!doc.isObject() || !doc.object().value(QStringLiteral("records")).isArray()) {
        damage = QStringLiteral("not a journal");
        return false;
    }
    const QJsonObject root = doc.object();
    qint64 last = 0;
    QSet<QString> keys;
    for (const QJsonValue& v : root.value(QStringLiteral("records")).toArray()) {
        const QJsonObject o = v.toObject();
        TStored st;
        TJournalRecord& r = st.R;
        // toInteger refuses what is no exact integer (2^63 read back as a double included).
        r.Seq = o.value(QStringLiteral("seq")).toInteger(0);
        r.Kind = o.value(QStringLiteral("kind")).toString();
        const QJsonValue fields = o.value(QStringLiteral("fields"));
        const QJsonValue key = o.value(QStringLiteral("key"));
        // Sequences only grow, and the last one must leave room for a next.
        const bool shaped = v.isObject() && r.Seq > last && r.Seq < MaxSeq && !r.Kind.isEmpty()
                            && (fields.isObject() || fields.isUndefined()) && (key.isString() || key.isUndefined());
        if (shaped) {
            r.Fields = fields.toObject().toVariantMap();
            r.Key = key.isString() ? key.toString() : derivedKey(Name, r.Seq, r.Kind, r.Fields);
        }
        if (!shaped || r.Key.isEmpty() || keys.contains(r.Key)) {
            bad << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)).left(500);
            continue;
        }
        keys.insert(r.Key);
        last = r.Seq;
        Records.emplace(r.Seq, std::move(st));
    }
    // The next Seq must lie above every record and leave room for one more.
    const qint64 next = root.value(QStringLiteral("next")).toInteger(0);
    const bool nextSound = next > last && next < MaxSeq;
    if (!nextSound)
        bad << QStringLiteral("next ") + root.value(QStringLiteral("next")).toVariant().toString();
    Next = std::max(nextSound ? next : last + 1, HighWater + 1);
    raise(Next - 1);
    SoundEnd = data.size();
    return true;
}

bool TPendingJournal::TShared::saveWhole(const QList<TStored>& records)
{
    if (records.isEmpty()) {
        // Nothing pending: no file, so a glance at the folder tells. The mark stays.
        if ((QFileInfo::exists(Path) || QFileInfo(Path).isSymLink()) && !QFile::remove(Path)) {
            WriteErrorLog(QStringLiteral("TPendingJournal Error cannot remove ") + QDir::toNativeSeparators(Path));
            Seen = false;
            return false;
        }
        Records.clear();
        Held.clear();
        Legacy = false;
        SoundEnd = Lines = 0;
        Id = TFileId{};
        Seen = true;
        return true;
    }
    QByteArray data = Magic + line(QJsonObject{{QStringLiteral("next"), Next}});
    for (const TStored& r : records)
        data += r.line();
    if (data.size() > MaxFileBytes) {
        WriteErrorLog(QStringLiteral("TPendingJournal Error journal full: ") + QDir::toNativeSeparators(Path));
        return false;
    }
    QString why;
    if (!MakeFolders(QFileInfo(Path).absolutePath()) || !WriteFileWhole(Path, data, &why)) {
        WriteErrorLog(QStringLiteral("TPendingJournal Error cannot write ") + QDir::toNativeSeparators(Path)
                      + QStringLiteral(": ") + why);
        // What stands there now is read again before the next change.
        Seen = false;
        return false;
    }
    Records.clear();
    for (const TStored& r : records)
        Records.emplace(r.R.Seq, r);
    Held.clear();
    Legacy = false;
    SoundEnd = data.size();
    Lines = records.size() + 2;
    Id = idAt(Path);
    Seen = Id.Exists && Id.Size == SoundEnd;
    return true;
}

bool TPendingJournal::TShared::append(const QByteArray& bytes)
{
    if (Id.Size + bytes.size() > MaxFileBytes) {
        WriteErrorLog(QStringLiteral("TPendingJournal Error journal full: ") + QDir::toNativeSeparators(Path));
        return false;
    }
    QFile f;
    if (!OpenFileToWrite(f, Path, QIODevice::ReadWrite)) {
        WriteErrorLog(QStringLiteral("TPendingJournal Error cannot write ") + QDir::toNativeSeparators(Path) + QStringLiteral(": ")
                      + QString::fromLocal8Bit(std::strerror(errno)));
        Seen = false;
        return false;
    }
    struct stat st {};
    // Only the file read last is written on: another one is read first.
    if (::fstat(f.handle(), &st) != 0 || !(idOf(st) == Id)) {
        Seen = false;
        return false;
    }
    const int fd = f.handle();
    auto fail = [&](const char* what) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        // Nothing half-written stays behind the last whole line.
        if (::ftruncate(fd, SoundEnd) != 0)
            Seen = false;
        WriteErrorLog(QStringLiteral("TPendingJournal Error ") + QLatin1String(what) + QLatin1Char(' ')
                      + QDir::toNativeSeparators(Path) + QStringLiteral(": ") + why);
        Id = TFileId{};
        Seen = false;
        return false;
    };
    // A torn tail left by a kill is cut off first: the new line must start a line.
    if (Id.Size != SoundEnd && ::ftruncate(fd, SoundEnd) != 0)
        return fail("cannot cut a torn tail of");
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(SoundEnd + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return fail("cannot write");
        }
        done += n;
    }
    // On the disk before the caller counts on it.
    if (::fdatasync(fd) != 0)
        return fail("cannot write");
    if (::fstat(fd, &st) != 0)
        return fail("cannot read back");
    SoundEnd += bytes.size();
    Id = idOf(st);
    Seen = Id.Size == SoundEnd;
    return true;
}

bool TPendingJournal::TShared::write(const QList<TStored>& more)
{
    // A missing file, or one of the older form, is written whole; otherwise the lines are appended.
    if (!Id.Exists || Legacy) {
        QList<TStored> records = all();
        records << more;
        return saveWhole(records);
    }
    // What this process held goes in first: the order stays the order of adding.
    const QList<TStored> records = Held + more;
    QByteArray bytes;
    for (const TStored& r : records)
        bytes += r.line();
    if (!append(bytes))
        return false;
    for (const TStored& r : records)
        Records.emplace(r.R.Seq, r);
    Held.clear();
    Lines += records.size();
    return true;
}

TPendingJournal::TPendingJournal(const QString& name, const QString& folder) : name_(name)
{
    QString dir = folder.isEmpty() ? AppPath() : folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    path_ = dir + name;
    s_ = sharedFor(name_, path_);
}

qint64 TPendingJournal::Add(const QString& kind, const QVariantMap& fields, QString* key)
{
    const TLogWithoutEvents quiet;
    s_->sync();
    TStored st;
    st.R = TJournalRecord{s_->Next, QUuid::createUuid().toString(QUuid::WithoutBraces), kind, fields};
    const TJournalRecord& r = st.R;
    // A file that cannot be read now would lose its records if written over.
    if (!s_->Readable || r.Seq >= MaxSeq || !s_->write({st})) {
        WriteErrorLog(journalError(path_) + QStringLiteral("could not keep ") + JournalRecordText(kind, fields));
        return 0;
    }
    s_->Next = r.Seq + 1;
    s_->raise(r.Seq);
    if (key)
        *key = r.Key;
    s_->added();
    return r.Seq;
}

qint64 TPendingJournal::Hold(const QString& kind, const QVariantMap& fields, QString* key)
{
    const TLogWithoutEvents quiet;
    s_->sync();
    TStored st;
    st.R = TJournalRecord{std::max(s_->Next, s_->HighWater + 1), QUuid::createUuid().toString(QUuid::WithoutBraces),
                          kind, fields};
    const TJournalRecord& r = st.R;
    s_->Held << st;
    s_->Next = r.Seq + 1;
    s_->raise(r.Seq);
    if (key)
        *key = r.Key;
    s_->added();
    return r.Seq;
}

bool TPendingJournal::Flush()
{
    const TLogWithoutEvents quiet;
    s_->sync();
    if (s_->Held.isEmpty())
        return true;
    return s_->Readable && s_->write({});
}

bool TPendingJournal::Remove(qint64 seq)
{
    const TLogWithoutEvents quiet;
    s_->sync();
    for (qsizetype i = 0; i < s_->Held.size(); ++i)
        if (s_->Held.at(i).R.Seq == seq) {
            s_->Held.removeAt(i);
            return true;
        }
    if (!s_->Readable || s_->Records.count(seq) == 0)
        return false;
    if (s_->Records.size() == 1 && s_->Held.isEmpty())
        return s_->saveWhole({});
    if (s_->Legacy) {
        QList<TStored> rest = s_->all();
        rest.removeIf([seq](const TStored& r) { return r.R.Seq == seq; });
        return s_->saveWhole(rest);
    }
    if (!s_->append(line(QJsonObject{{QStringLiteral("done"), seq}})))
        return false;
    s_->Records.erase(seq);
    ++s_->Lines;
    // A file of mostly removals is written anew; it still reads the same should that fail.
    if (s_->Lines > 2 * qint64(s_->Records.size()) + 256)
        s_->saveWhole(s_->all());
    return true;
}

QList<TJournalRecord> TPendingJournal::Records(const QString& kind) const
{
    const TLogWithoutEvents quiet;
    s_->sync();
    QList<TJournalRecord> out;
    for (const TStored& r : s_->Readable ? s_->all() : s_->Held)
        if (kind.isNull() || r.R.Kind == kind)
            out << r.full();
    return out;
}

QStringList TPendingJournal::Keys() const
{
    const TLogWithoutEvents quiet;
    s_->sync();
    QStringList out;
    for (const TStored& r : s_->Readable ? s_->all() : s_->Held)
        out << r.R.Key;
    return out;
}

bool TPendingJournal::Contains(qint64 seq) const
{
    const TLogWithoutEvents quiet;
    s_->sync();
    if (std::any_of(s_->Held.begin(), s_->Held.end(), [seq](const TStored& r) { return r.R.Seq == seq; }))
        return true;
    return s_->Readable && s_->Records.count(seq) > 0;
}

int TPendingJournal::Count() const
{
    const TLogWithoutEvents quiet;
    s_->sync();
    return int(s_->Held.size()) + (s_->Readable ? int(s_->Records.size()) : 0);
}

int TPendingJournal::HeldCount() const
{
    return int(s_->Held.size());
}

qint64 TPendingJournal::FileBytes() const
{
    const TFileId id = idAt(path_);
    return id.Exists ? id.Size : 0;
}

void TPendingJournal::Watch(std::function<void()> onAdded)
{
    s_->Watcher = std::move(onAdded);
}

int TPendingJournal::Replay(const std::function<TStep(const TJournalRecord&)>& apply,
                            const std::function<bool()>& commit, int* left)
{
    // Nothing may touch the file between its read and its rewrite.
    const TLogWithoutEvents quiet;
    s_->sync();
    const QList<TStored> records = s_->Readable ? s_->all() : s_->Held;
    if (left)
        *left = int(records.size());
    if (records.isEmpty())
        return 0;
    // The file's records come first, the held ones after them.
    const qsizetype inFile = s_->Readable ? qsizetype(s_->Records.size()) : 0;
    QList<TStored> kept;
    std::vector<char> done(size_t(records.size()), 0);
    qsizetype doneCount = 0;
    bool stopped = false;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const TStep step = stopped ? TStep::Stop : apply(records.at(i).full());
        if (step == TStep::Stop)
            stopped = true;
        if (step == TStep::Done) {
            done[size_t(i)] = 1;
            ++doneCount;
        } else {
            kept << records.at(i);
        }
    }
    // The caller's writes hold before the file forgets them.
    if ((commit && !commit()) || doneCount == 0)
        return 0;
    QSet<qint64> heldDone;
    for (qsizetype i = inFile; i < records.size(); ++i)
        if (done[size_t(i)])
            heldDone.insert(records.at(i).R.Seq);
    // Written now: a held record needs no file to stay known (its key is in the database).
    s_->Held.removeIf([&heldDone](const TStored& r) { return heldDone.contains(r.R.Seq); });
    const bool fileDone = std::any_of(done.begin(), done.begin() + inFile, [](char d) { return d != 0; });
    if (fileDone && !s_->saveWhole(kept))
        return 0;
    if (left)
        *left = int(kept.size());
    return int(doneCount);
}
