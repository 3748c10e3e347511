#include "core/ui/Desktop.h"

#include "core/Public.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>
#include <langinfo.h>

bool UseChineseLanguage()
{
    const QLocale zh(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    QLocale::setDefault(zh);
    static QTranslator* qt = nullptr;  // lives as long as the program
    if (qt)
        return true;
    auto* t = new QTranslator(QCoreApplication::instance());
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!t->load(zh, QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
        delete t;
        WriteErrorLog(QStringLiteral("UseChineseLanguage Error qtbase_zh_CN.qm not found in ") + dir);
        return false;
    }
    QCoreApplication::installTranslator(t);
    qt = t;
    return true;
}

void UseChineseSystemLocale(const char* chinese)
{
    auto effective = [](const char* category) {
        for (const char* var : {"LC_ALL", category, "LANG"}) {
            const QByteArray v = qgetenv(var);
            if (!v.isEmpty())
                return v;
        }
        return QByteArray("C");
    };
    bool named = true;
    for (const char* category : {"LC_TIME", "LC_NUMERIC", "LC_MESSAGES"})
        named = named && effective(category).startsWith("zh");
    // What the environment names must exist: the C library falls back to ASCII for
    // the whole process otherwise, and every program started from here with it.
    const bool usable = std::setlocale(LC_ALL, "") != nullptr;
    const bool utf8 = usable && QByteArray(nl_langinfo(CODESET)) == "UTF-8";
    if (named && utf8)
        return;
    if (std::setlocale(LC_ALL, chinese)) {
        qputenv("LC_ALL", chinese);
        return;
    }
    // No Chinese locale on this machine: Qt's own locale and translations show the
    // Chinese texts; the C library keeps the user's locale, in UTF-8.
    if (!utf8 && std::setlocale(LC_ALL, "C.UTF-8"))
        qputenv("LC_ALL", "C.UTF-8");
    else if (usable)
        std::setlocale(LC_ALL, "");
}

void UseIconTheme()
{
    // Without a desktop's platform theme (plain X, Xvfb, offscreen) Qt looks only in its resources.
    QStringList paths = QIcon::themeSearchPaths();
    QStringList wanted = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                   QStandardPaths::LocateDirectory);
    wanted.prepend(QDir::homePath() + QStringLiteral("/.icons"));
    for (const QString& p : wanted)
        if (!paths.contains(p))
            paths << p;
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // Without a desktop (plain X, Xvfb) Qt knows no theme: use the installed one.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QIcon ThemeIcon(const QString& name, const QIcon& fallback)
{
    return QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : fallback;
}
