/*
 * Reads and writes an INI-style settings file kept as raw lines, so comments and layout survive.
 * Every TIniFile call reloads the file under the object's mutex and finds sections and keys by
 * case-insensitive name, with the first match winning. Writes also hold an exclusive flock on a
 * file beside it across load, edit and save. TIniSnapshot loads once and answers later reads from
 * a hash.
 */
#include "core/IniFile.h"
#include "platform/FileModes.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

// Far above any settings file or update list.
constexpr qint64 MaxIniBytes = 16 * 1024 * 1024;

// Two programs write the same settings file: each read-modify-write holds an
// exclusive lock on a file beside it, so neither overwrites the other's key.
class TFileLock {
public:
    // Waits without a bound for the other writer and retries a wait cut short by a signal; the
    // lock lasts until the destructor closes the descriptor.
    explicit TFileLock(const QString& path)
    {
        fd_ = OpenLockFile(LockFileOf(path));
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~TFileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    int fd_ = -1;
};

// The file as lines, kept as written so a person's edits and comments survive a write.
struct Doc {
    std::vector<QString> lines;

    static Doc load(const QString& path)
    {
        Doc d;
        QByteArray data;
        // A missing or unreadable file reads as every default; so does a link at its name,
        // which the next write replaces, and a file past any settings file's size.
        if (ReadOwnFile(path, MaxIniBytes, data) != TOwnRead::Ok || data.size() > MaxIniBytes)
            return d;
        // A leading byte-order mark is dropped so it does not stick to the first section or key
        // name.
        if (data.startsWith("\xEF\xBB\xBF"))
            data.remove(0, 3);
        // Splits on LF and cuts a trailing CR, so CRLF and LF files read alike: "a=1\r\n" gives
        // "a=1" and an empty last line.
        for (const QByteArray& raw : data.split('\n')) {
            QByteArray l = raw;
            if (l.endsWith('\r'))
                l.chop(1);
            d.lines.push_back(QString::fromUtf8(l));
        }
        // Trailing blank lines go; otherwise each load-and-save would add one more blank line at
        // the end.
        while (!d.lines.empty() && d.lines.back().isEmpty())
            d.lines.pop_back();
        return d;
    }

    void save(const QString& path) const
    {
        QByteArray out;
        for (const QString& l : lines)
            out += l.toUtf8() + "\r\n";
        QString why;
        if (!WriteFileWhole(path, out, &why))
            throw std::runtime_error(why.toStdString());
    }

    static bool isSection(const QString& t, QString* name)
    {
        // Needs brackets at both ends of the trimmed line: "[ Main ]" names Main, and "[]" names
        // the empty section.
        if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            *name = t.mid(1, t.size() - 2).trimmed();
            return true;
        }
        return false;
    }

    // Index of the section header, or -1; sectionEnd gets the index past its last line.
    int findSection(const QString& section, int* sectionEnd) const
    {
        int start = -1;
        for (int i = 0; i < int(lines.size()); ++i) {
            QString name;
            if (isSection(lines[i].trimmed(), &name)) {
                // The first header after the match ends the section, so only the first section of
                // a name is seen; a later repeat of it is never searched.
                if (start >= 0) {
                    *sectionEnd = i;
                    return start;
                }
                if (name.compare(section, Qt::CaseInsensitive) == 0)
                    start = i;
            }
        }
        *sectionEnd = int(lines.size());
        return start;
    }

    // A key line's name and value; comments and lines without a name are not keys.
    static bool isKey(const QString& t, QString* name, QString* value)
    {
        if (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
            return false;
        const int eq = t.indexOf(QLatin1Char('='));
        // eq <= 0 rejects lines without '=' and lines starting with '='. The value is everything
        // after the first '=', trimmed, with no quoting.
        if (eq <= 0)
            return false;
        *name = t.left(eq).trimmed();
        if (value)
            *value = t.mid(eq + 1).trimmed();
        return true;
    }

    int findKey(int start, int end, const QString& key, QString* value) const
    {
        // start is the header itself, so the search begins on the line after it; the first key of
        // that name wins.
        for (int i = start + 1; i < end; ++i) {
            QString name;
            if (isKey(lines[i].trimmed(), &name, value) && name.compare(key, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
};

} // namespace

TIniFile::TIniFile(QString path) : path_(std::move(path)) {}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    // Reads take only the in-process mutex, not the file lock, and load the whole file each time.
    std::lock_guard lock(mu_);
    const Doc d = Doc::load(path_);
    int end = 0;
    const int s = d.findSection(section, &end);
    QString v;
    if (s < 0 || d.findKey(s, end, key, &v) < 0)
        return def;
    return v;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    bool ok = false;
    // Anything toInt rejects, such as "12abc" or an empty or missing value, gives def.
    const int v = ReadString(section, key, QString()).toInt(&ok);
    return ok ? v : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    const QString s = ReadString(section, key, QString());
    bool ok = false;
    // A number is true when non-zero ("2" is true). Otherwise only true or false in any case
    // count; "yes" gives def.
    const int v = s.toInt(&ok);
    if (ok)
        return v != 0;
    if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return def;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    std::lock_guard lock(mu_);
    const Doc d = Doc::load(path_);
    int end = 0;
    const int s = d.findSection(section, &end);
    return s >= 0 && d.findKey(s, end, key, nullptr) >= 0;
}

QStringList TIniFile::ReadSection(const QString& section) const
{
    std::lock_guard lock(mu_);
    const Doc d = Doc::load(path_);
    int end = 0;
    const int s = d.findSection(section, &end);
    QStringList out;
    if (s < 0)
        return out;
    for (int i = s + 1; i < end; ++i) {
        QString name;
        if (Doc::isKey(d.lines[i].trimmed(), &name, nullptr))
            out << name;
    }
    return out;
}

QStringList TIniFile::ReadSections() const
{
    std::lock_guard lock(mu_);
    const Doc d = Doc::load(path_);
    QStringList out;
    for (const QString& l : d.lines) {
        QString name;
        if (Doc::isSection(l.trimmed(), &name))
            out << name;
    }
    return out;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    std::lock_guard lock(mu_);
    // The mutex, then the file lock, then a fresh load: the edit is made to what is on disk now,
    // so keys another program wrote since our last read are kept.
    TFileLock fileLock(path_);
    Doc d = Doc::load(path_);
    QString clean = value;
    // Line breaks become spaces so the value stays on its one line.
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString line = key + QLatin1Char('=') + clean;
    int end = 0;
    const int s = d.findSection(section, &end);
    if (s < 0) {
        d.lines.push_back(QLatin1Char('[') + section + QLatin1Char(']'));
        d.lines.push_back(line);
    } else if (const int k = d.findKey(s, end, key, nullptr); k >= 0) {
        d.lines[k] = line;
    } else {
        int at = end;
        // A new key goes before the section's trailing blank lines. For [S], a=1, blank, [T] it
        // lands at the blank's index, keeping the blank as separator.
        while (at > s + 1 && d.lines[at - 1].trimmed().isEmpty())
            --at;
        d.lines.insert(d.lines.begin() + at, line);
    }
    d.save(path_);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::DeleteKey(const QString& section, const QString& key)
{
    std::lock_guard lock(mu_);
    TFileLock fileLock(path_);
    Doc d = Doc::load(path_);
    int end = 0;
    const int s = d.findSection(section, &end);
    if (s < 0)
        return;
    if (const int k = d.findKey(s, end, key, nullptr); k >= 0) {
        d.lines.erase(d.lines.begin() + k);
        d.save(path_);
    }
}

TIniSnapshot::TIniSnapshot(const QString& path)
{
    const Doc d = Doc::load(path);
    QHash<QString, QString>* current = nullptr; // null before the first section and in a repeated one
    for (const QString& l : d.lines) {
        const QString t = l.trimmed();
        QString name;
        QString value;
        if (Doc::isSection(t, &name)) {
            sections_ << name;
            const QString folded = name.toCaseFolded();
            current = values_.contains(folded) ? nullptr : &values_[folded];
        } else if (current && Doc::isKey(t, &name, &value)) {
            // Keys are stored case-folded; within a section the first key of a name wins, as
            // findKey does.
            const QString folded = name.toCaseFolded();
            if (!current->contains(folded))
                current->insert(folded, value);
        }
    }
}

QString TIniSnapshot::ReadString(const QString& section, const QString& key, const QString& def) const
{
    // Section and key are folded as at load, so lookups ignore case; either one missing gives def.
    const auto s = values_.constFind(section.toCaseFolded());
    if (s == values_.cend())
        return def;
    return s->value(key.toCaseFolded(), def);
}
