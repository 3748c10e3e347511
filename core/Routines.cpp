#include "core/Routines.h"

#include "core/Guard.h"
#include "core/Public.h"
#include "platform/FileModes.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

const QString MobilePrefixList = QStringLiteral(
    "-135-136-137-138-158-159-150-151-152-157-188-187-139-147-182-183-134-130-131-132-155-156-185-186-133-153-"
    "189-180-");
const QString AreaCodeList = QStringLiteral(
    "-010-020-021-022-023-024-025-027-028-029-031-033-034-035-037-039-041-042-043-045-046-047-048-051-052-053-"
    "054-055-056-057-058-059-063-066-069-070-071-072-073-074-075-076-077-079-081-082-083-085-087-088-089-090-"
    "091-093-094-095-097-099-");
const QString Zimbrel::MobilePrefixList = QStringLiteral(
    "-135-136-137-138-158-159-150-151-152-157-188-187-139-147-182-134-130-131-132-155-156-185-186-133-153-189-"
    "180-");

namespace {

bool InList(const QString& list, const QString& code)
{
    return list.contains(QLatin1Char('-') + code + QLatin1Char('-'));
}

bool AllDigits(QStringView s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool MobileWithList(const QString& number, const QString& list)
{
    return number.size() == 11 && !number.contains(QLatin1Char(' ')) && InList(list, number.left(3)) &&
           AllDigits(QStringView(number).mid(3));
}

QChar g_dateSep = QLatin1Char('-');

}  // namespace

QString TrimLow(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

bool IsMobilePhone(const QString& number) { return MobileWithList(number, MobilePrefixList); }

bool Zimbrel::IsMobilePhone(const QString& number) { return MobileWithList(number, Zimbrel::MobilePrefixList); }

bool IsPhsPhone(const QString& number)
{
    return (number.size() == 11 || number.size() == 12) && !number.contains(QLatin1Char(' ')) &&
           InList(AreaCodeList, number.left(3)) && AllDigits(QStringView(number).mid(3));
}

QString CheckFilterPhone(const QString& number)
{
    QString result;
    Guarded("pPublic.CheckFilterPhone", [&] {
        QString s = TrimLow(number);
        s.remove(QStringLiteral("\r\n"));
        if (s.isEmpty())
            return;
        const QChar first = s[0];
        if (first == QLatin1Char('1')) {
            const QString second = s.mid(1, 1);
            if (second.isEmpty() || !AllDigits(second))
                throw std::runtime_error(("'" + second + "' is not a valid integer value").toStdString());
            result = second == QLatin1String("0") ? QLatin1Char('0') + s : s;
        } else if (first == QLatin1Char('0')) {
            result = s;
        } else {
            result = QLatin1Char('0') + s;
        }
    });
    return result;
}

QChar SysDateSeparator() { return g_dateSep; }
void SetSysDateSeparator(QChar sep) { g_dateSep = sep; }

QString FormatSysDateSep(const QString& date) { return FormatSysDateSep(date, SysDateSeparator()); }

QString FormatSysDateSep(const QString& date, QChar separator)
{
    QString result;
    Guarded("pPublic.FormatSysDateSep", [&] {
        for (QChar sep : {QLatin1Char('.'), QLatin1Char('/'), QLatin1Char('-')}) {
            if (date.contains(sep)) {
                result = date;
                result.replace(sep, separator);
            }
        }
    });
    return result;
}

// --- Folders and shortcuts --------------------------------------------------

namespace {

QString WithSlash(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// A value of a desktop entry: backslash, line breaks and tabs escaped.
QString DesktopValue(const QString& v)
{
    QString out;
    for (QChar c : v) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default: out += c;
        }
    }
    return out;
}

// One argument of an Exec line, quoted so that no character is taken as a field code or by a shell.
QString ExecArg(const QString& arg)
{
    QString q = QStringLiteral("\"");
    for (QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            q += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            q += QLatin1Char('%');
        q += c;
    }
    q += QLatin1Char('"');
    return q;
}

}  // namespace

QString GetCommonDesktopDir()
{
    QString dir = qEnvironmentVariable("VEMRA_DESKTOP_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return {};
    return WithSlash(dir);
}

QString GetCommonStartupDir()
{
    QString dir = qEnvironmentVariable("VEMRA_AUTOSTART_DIR");
    if (dir.isEmpty()) {
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (config.isEmpty())
            return {};
        dir = config + QStringLiteral("/autostart");
    }
    if (!QDir().mkpath(dir))
        return {};
    return WithSlash(dir);
}

QString LinkFileName(const QString& shortcutFile)
{
    const QFileInfo fi(shortcutFile);
    if (fi.suffix().compare(QLatin1String("lnk"), Qt::CaseInsensitive) != 0)
        return shortcutFile;
    return shortcutFile.left(shortcutFile.size() - 4) + QStringLiteral(".desktop");
}

bool LinkExists(const QString& shortcutFile) { return QFileInfo::exists(LinkFileName(shortcutFile)); }

bool DeleteLink(const QString& shortcutFile)
{
    const QString f = LinkFileName(shortcutFile);
    return !QFileInfo::exists(f) || QFile::remove(f);
}

void CreateLink(const QString& target, const QString& arguments, const QString& shortcutFile,
                const QString& iconFile, const QString& description)
{
    if (QLatin1Char('.') + QFileInfo(shortcutFile).suffix().toUpper() != QLatin1String(".LNK") ||
        !shortcutFile.contains(QLatin1Char('.')))
        throw std::runtime_error(QStringLiteral("快捷方式的扩展名必须是'LNK'!").toStdString());
    QStringList exec{ExecArg(target)};
    for (const QString& a : QProcess::splitCommand(arguments))
        exec << ExecArg(a);
    const QString name = description.isEmpty() ? QFileInfo(target).completeBaseName() : description;
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    text += QStringLiteral("Name=") + DesktopValue(name) + QLatin1Char('\n');
    if (!description.isEmpty())
        text += QStringLiteral("Comment=") + DesktopValue(description) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + DesktopValue(exec.join(QLatin1Char(' '))) + QLatin1Char('\n');
    text += QStringLiteral("Path=") + DesktopValue(QFileInfo(target).absolutePath()) + QLatin1Char('\n');
    if (!iconFile.isEmpty() && QFileInfo::exists(iconFile))
        text += QStringLiteral("Icon=") + DesktopValue(QFileInfo(iconFile).absoluteFilePath()) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");

    const QString file = LinkFileName(shortcutFile);
    QString why;
    if (!WriteFileWhole(file, text.toUtf8(), &why))
        throw std::runtime_error(why.toStdString());
    // Desktops start only launchers that are marked executable.
    QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// --- Busy cursor ------------------------------------------------------------

namespace {
std::function<void(bool)>& BusyHook()
{
    static std::function<void(bool)> hook;
    return hook;
}
}  // namespace

void SetBusyCursorHook(std::function<void(bool busy)> hook) { BusyHook() = std::move(hook); }

TBusyCursor::TBusyCursor()
{
    if (BusyHook())
        BusyHook()(true);
}

TBusyCursor::~TBusyCursor()
{
    if (BusyHook())
        BusyHook()(false);
}

// --- Versions ---------------------------------------------------------------

namespace {

QStringList VersionNumbers(const QString& v)
{
    QStringList parts;
    QString cur;
    for (QChar c : v) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            cur += c;
        } else if (!cur.isEmpty()) {
            parts << cur;
            cur.clear();
        }
    }
    if (!cur.isEmpty())
        parts << cur;
    return parts;
}

// Compares two digit strings as numbers of any length.
int CompareDigits(QString a, QString b)
{
    while (a.size() > 1 && a.startsWith(QLatin1Char('0')))
        a.remove(0, 1);
    while (b.size() > 1 && b.startsWith(QLatin1Char('0')))
        b.remove(0, 1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

bool IsNewVersion(const QString& remoteVersion) { return IsNewVersion(remoteVersion, ProductVersion); }

bool IsNewVersion(const QString& remoteVersion, const QString& localVersion)
{
    QStringList remote = VersionNumbers(remoteVersion);
    QStringList local = VersionNumbers(localVersion);
    if (remote.isEmpty())
        return false;
    // A version written as bare digits has lost its parts: compare all digits as one number.
    if (remote.size() == 1 || local.size() == 1) {
        remote = QStringList{remote.join(QString())};
        local = QStringList{local.isEmpty() ? QStringLiteral("0") : local.join(QString())};
    }
    const qsizetype n = qMax(remote.size(), local.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int c = CompareDigits(i < remote.size() ? remote[i] : QStringLiteral("0"),
                                    i < local.size() ? local[i] : QStringLiteral("0"));
        if (c != 0)
            return c > 0;
    }
    return false;
}

// --- Program replacement ----------------------------------------------------

namespace {

bool FailReplace(const QString& why)
{
    WriteErrorLog(QStringLiteral("pPublic.ReplaceExeByBatch Error ") + why);
    return false;
}

QByteArray Head(const QString& file, int n)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(n);
}

}  // namespace

bool ReplaceExeByBatch(const QString& newFile)
{
    return ReplaceExeByBatch(newFile, QCoreApplication::applicationFilePath());
}

bool ReplaceExeByBatch(const QString& newFile, const QString& programFile, qint64 expectedSize)
{
    const QFileInfo nf(newFile);
    if (!nf.exists() || nf.isSymLink() || !nf.isFile())
        return FailReplace(QStringLiteral("no such file: ") + newFile);
    if (nf.size() <= 0 || (expectedSize >= 0 && nf.size() != expectedSize))
        return FailReplace(QStringLiteral("incomplete file: ") + newFile);
    const QFileInfo pf(programFile);
    QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser |
                                     QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther;
    if (pf.exists()) {
        const QByteArray magic = Head(programFile, 4);
        if (magic.size() == 4 && Head(newFile, 4) != magic)
            return FailReplace(QStringLiteral("not a program file: ") + newFile);
        perms = QFile::permissions(programFile);
    }
    const QString target = pf.absoluteFilePath();
    qDebug().noquote() << "move /y" << nf.absoluteFilePath() << target;

    // Stage the new file beside the program so the last step is one rename on one file system.
    QString staged = nf.absoluteFilePath();
    bool copied = false;
    if (nf.absolutePath() != pf.absolutePath()) {
        staged = target + QStringLiteral(".new");
        QString err;
        if (!CopyFileWhole(newFile, staged, &err)) {
            QFile::remove(staged);
            return FailReplace(QStringLiteral("cannot copy ") + newFile + QStringLiteral(": ") + err);
        }
        copied = true;
    }
    QFile::setPermissions(staged, perms);
    if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData()) != 0) {
        const QString err = QString::fromLocal8Bit(std::strerror(errno));
        if (copied)
            QFile::remove(staged);
        return FailReplace(QStringLiteral("cannot replace ") + target + QStringLiteral(": ") + err);
    }
    if (copied)
        QFile::remove(newFile);
    return true;
}

// --- Proxy ------------------------------------------------------------------

void SetHttpProxy(CURL* curl, const THttpProxy& p)
{
    if (!curl)
        return;
    long type;
    switch (p.LinkType) {
    case 1: type = CURLPROXY_HTTP; break;
    case 2: type = CURLPROXY_SOCKS4; break;
    case 3: type = CURLPROXY_SOCKS4A; break;
    case 4: type = CURLPROXY_SOCKS5_HOSTNAME; break;
    default: return;
    }
    const QByteArray host = p.Host.toUtf8();
    curl_easy_setopt(curl, CURLOPT_PROXY, host.constData());
    curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(p.Port));
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE, type);
    if (!p.UserName.isEmpty()) {
        const QByteArray user = p.UserName.toUtf8();
        const QByteArray pass = p.Password.toUtf8();
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, pass.constData());
        if (p.LinkType == 1)
            curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
}
