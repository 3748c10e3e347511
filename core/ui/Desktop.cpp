#include "core/ui/Desktop.h"

#include "core/Public.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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

void UseChineseSystemLocale()
{
    auto effective = [](const char* category) {
        for (const char* var : {"LC_ALL", category, "LANG"}) {
            const QByteArray v = qgetenv(var);
            if (!v.isEmpty())
                return v;
        }
        return QByteArray("C");
    };
    for (const char* category : {"LC_TIME", "LC_NUMERIC", "LC_MESSAGES"})
        if (!effective(category).startsWith("zh")) {
            qputenv("LC_ALL", "zh_CN.UTF-8");
            return;
        }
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
