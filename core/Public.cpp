#include "core/Public.h"

#include "core/IniFile.h"
#include "core/MakerConfig.h"
#include "platform/FileModes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <sqlite3.h>
#include <stdexcept>
#include <unistd.h>

TSystemSettings SystemSettings;
QStringList GoPhoneList;

namespace {
// Far above the 51 lines the log holds before it rolls over.
constexpr qint64 MaxErrorLogBytes = 8 * 1024 * 1024;

std::unique_ptr<TIniFile> g_ini;
QStringList g_errorLog;
QString g_appPath;
bool g_inLogPump = false;
int g_logWithoutEvents = 0;
std::function<void(const QString&)> g_logSink;

void saveLines(const QString& path, const QStringList& lines)
{
    QByteArray data;
    for (const QString& l : lines)
        data += l.toUtf8() + "\r\n";
    QString why;
    if (!WriteFileWhole(path, data, &why))
        throw std::runtime_error(why.toStdString());
}
} // namespace

QString AppPath()
{
    if (g_appPath.isEmpty()) {
        // Before anything is created in the data folder.
        UsePrivateUmask();
        QString dir = qEnvironmentVariable("VEMRA_HOME");
        if (dir.isEmpty())
            dir = QDir::homePath() + QStringLiteral("/.local/share/Vemra");
        if (!QFileInfo(dir).isDir() && QDir().mkpath(dir))
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        g_appPath = QDir(dir).absolutePath();
        if (!g_appPath.endsWith(QLatin1Char('/')))
            g_appPath += QLatin1Char('/');
        SetPrivateRoot(g_appPath);
    }
    return g_appPath;
}

void SecureDataFolder()
{
    // The database carries no password: only its owner may read the folder and its files.
    const QString dir = AppPath();
    MakePrivateFiles(dir);
    // Only the folders the programs make: the data folder may be one the user chose.
    for (const char* sub : {"DataBak", "ErrorLog", "Phone", "File", "MmsDepot", "Temp", "SendLog", "TmsTemp"})
        MakePrivateTree(dir + QLatin1String(sub));
}

QString ExePath()
{
    QString p = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

TIniFile& IniFile()
{
    if (!g_ini)
        g_ini = std::make_unique<TIniFile>(AppPath() + IniFileName);
    return *g_ini;
}

void SystemInit()
{
    try {
        TIniFile& ini = IniFile();
        const QString s = QStringLiteral("SysSet");
        SystemSettings.MinTrayIcon = ini.ReadBool(s, QStringLiteral("MinTrayIcon"), false);
        SystemSettings.RevSmsHint = ini.ReadBool(s, QStringLiteral("RevSmsHint"), false);
        SystemSettings.BirthdayHint = ini.ReadBool(s, QStringLiteral("BirthdayHint"), false);
        SystemSettings.ChkBalance = ini.ReadBool(s, QStringLiteral("ChkBalance"), true);
        SystemSettings.RecSms = ini.ReadBool(s, QStringLiteral("RecSms"), false);
        int rec = ini.ReadInteger(s, QStringLiteral("RecSmsTime"), 3);
        if (rec < 3) {
            ini.WriteInteger(s, QStringLiteral("RecSmsTime"), 3);
            rec = 3;
        }
        SystemSettings.RecSmsTime = rec;
        SystemSettings.SendSms = ini.ReadBool(s, QStringLiteral("SendSms"), false);
        int snd = ini.ReadInteger(s, QStringLiteral("SendSmsTime"), 3);
        if (snd < 3) {
            ini.WriteInteger(s, QStringLiteral("SendSmsTime"), 3);
            snd = 3;
        }
        SystemSettings.SendSmsTime = snd;
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("pPublic.SystemInit Error ") + QString::fromUtf8(e.what()));
    } catch (...) {
        WriteErrorLog(QStringLiteral("pPublic.SystemInit Error "));
    }
}

void SetErrorLogSink(std::function<void(const QString&)> sink) { g_logSink = std::move(sink); }

TLogWithoutEvents::TLogWithoutEvents()
{
    ++g_logWithoutEvents;
}

TLogWithoutEvents::~TLogWithoutEvents()
{
    --g_logWithoutEvents;
}

void WriteErrorLog(const QString& msg)
{
    if (g_logSink) {
        try {
            g_logSink(msg);
        } catch (...) {
        }
        return;
    }
    try {
        // Keeps the window alive when a long job logs; not re-entered from its own pump.
        if (!g_inLogPump && g_logWithoutEvents == 0 && QCoreApplication::instance()
            && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            g_inLogPump = true;
            QCoreApplication::processEvents();
            g_inLogPump = false;
        }
        const QString home = AppPath();
        if (g_errorLog.size() > 50) {
            const QString dir = home + QStringLiteral("ErrorLog");
            if (!MakeFolders(dir))
                throw std::runtime_error("cannot create ErrorLog folder");
            const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
            // Two roll-overs in one second must not overwrite each other.
            QString name = dir + QLatin1Char('/') + stamp + QStringLiteral(".txt");
            for (int n = 1; QFile::exists(name); ++n)
                name = dir + QLatin1Char('/') + stamp + QLatin1Char('_') + QString::number(n) + QStringLiteral(".txt");
            saveLines(name, g_errorLog);
            g_errorLog.clear();
        }
        // One entry, one line: a message's own line breaks are written as \n and \r.
        QString line = msg;
        line.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
        line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        line.replace(QLatin1Char('\r'), QLatin1String("\\r"));
        g_errorLog << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          + QLatin1Char(' ') + line;
        saveLines(home + ErrorLogFileName, g_errorLog);
    } catch (...) {
        g_inLogPump = false;
        // The log is the last resort; a failure here must not reach the caller's handler.
    }
}

int SqliteResultCode(const QSqlError& e)
{
    // The extended codes keep the primary one in the low byte.
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok) & 0xff;
    if (ok)
        return code;
    // A failed commit or rollback comes without its code, only with SQLite's words.
    const QString text = e.databaseText();
    if (text.isEmpty())
        return -1;
    for (int c : {SQLITE_BUSY, SQLITE_LOCKED, SQLITE_READONLY, SQLITE_IOERR, SQLITE_CORRUPT, SQLITE_FULL,
                  SQLITE_CANTOPEN, SQLITE_CONSTRAINT, SQLITE_NOTADB})
        if (text.contains(QString::fromUtf8(sqlite3_errstr(c)), Qt::CaseInsensitive))
            return c;
    return -1;
}

QString DbErrorText(const QSqlError& e)
{
    const QString own = (e.databaseText() + QLatin1Char(' ') + e.driverText()).trimmed();
    if (!own.isEmpty())
        WriteErrorLog(QStringLiteral("SQLite Error ") + own);
    switch (SqliteResultCode(e)) {
    case SQLITE_BUSY: case SQLITE_LOCKED: return QStringLiteral("数据库正忙，请稍后再试。");
    case SQLITE_READONLY: return QStringLiteral("数据库文件只读，无法保存。");
    case SQLITE_IOERR: return QStringLiteral("读写数据库文件出错。");
    case SQLITE_CORRUPT: return QStringLiteral("数据库文件已损坏。");
    case SQLITE_FULL: return QStringLiteral("磁盘已满，无法保存。");
    case SQLITE_CANTOPEN: return QStringLiteral("无法打开数据库文件。");
    case SQLITE_CONSTRAINT: return QStringLiteral("数据与已有记录冲突，无法保存。");
    case SQLITE_NOTADB: return QStringLiteral("数据库文件无效（不是本系统的数据库文件）。");
    default: break;
    }
    switch (e.type()) {
    case QSqlError::ConnectionError: return QStringLiteral("无法打开数据库。");
    case QSqlError::TransactionError: return QStringLiteral("数据库事务失败，数据未保存。");
    default: return QStringLiteral("数据库操作失败。");
    }
}

QStringList ErrorLogLines()
{
    return g_errorLog;
}

void PublicInit()
{
    g_appPath.clear();
    g_ini.reset();
    g_errorLog.clear();
    GoPhoneList.clear();
    SystemSettings = TSystemSettings{};
    try {
        AppPath();
        IniFile();
        SystemInit();
        SecureDataFolder();
        // Read as every file the programs keep here: a link at its name is none of ours.
        QByteArray log;
        // Bounded: a file grown past any log of ours keeps only its head.
        if (ReadOwnFile(AppPath() + ErrorLogFileName, MaxErrorLogBytes, log) == TOwnRead::Ok) {
            QTextStream in(log);
            while (!in.atEnd()) {
                const QString line = in.readLine();
                if (!line.isEmpty())
                    g_errorLog << line;
            }
        }
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("pPublic.initialization Error ") + QString::fromUtf8(e.what()));
    } catch (...) {
        WriteErrorLog(QStringLiteral("pPublic.initialization Error "));
    }
}

void PublicDone()
{
    g_ini.reset();
    g_errorLog.clear();
    GoPhoneList.clear();
}

QString CompanyName() { return QStringLiteral(VEMRA_COMPANY_NAME); }
QString CompanyPhone() { return QStringLiteral(VEMRA_COMPANY_PHONE); }
QString CompanyFax() { return QStringLiteral(VEMRA_COMPANY_FAX); }
QString MakerWebHost() { return QStringLiteral(VEMRA_MAKER_HOST); }
QString CompanyUrl() { return QStringLiteral("http://") + MakerWebHost(); }
QString WebHost()
{
    const QString env = qEnvironmentVariable("VEMRA_WEB_HOST").trimmed();
    if (!env.isEmpty())
        return env;
    const QString set = IniFile().ReadString(QStringLiteral("SysOption"), QStringLiteral("WebHost"), QString()).trimmed();
    return set.isEmpty() ? MakerWebHost() : set;
}
QString PhoneDbUrl() { return QStringLiteral("http://") + WebHost() + QStringLiteral("/Vemra/Vemramaddr.x"); }
QString WebPageUrl(const QString& address)
{
    return address.startsWith(QLatin1Char('/')) ? QStringLiteral("http://") + WebHost() + address : address;
}
QString InfoPageUrl() { return WebPageUrl(InfoPagePath); }
QString NoticePageUrl() { return WebPageUrl(NoticePagePath); }
QString BannerPageUrl() { return WebPageUrl(BannerPagePath); }

QString FillSlots(const QString& format, const QStringList& values)
{
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size() && format[i + 1] == QLatin1Char('s')) {
            if (next < values.size())
                out += values[next];
            ++next;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}
