/*
 * Tests desktop language setup. UseChineseLanguage must give Chinese button texts, month and day
 * names, calendar and file dialog labels even from the C locale. UseChineseSystemLocale must set
 * LC_ALL only to a locale the machine really has, leaving every child process a UTF-8 environment.
 * UseIconTheme must resolve theme icons and return the given fallback for unknown names.
 */
#include "core/ui/Desktop.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDate>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <clocale>
#include <gtest/gtest.h>
#include <langinfo.h>
#include <string>

TEST(Desktop, ChineseButtonsDatesAndDialogsUnderTheCLocale)
{
    // Starting from the C locale means any Chinese result comes from UseChineseLanguage and not
    // from the machine's settings.
    QLocale::setDefault(QLocale::c());
    ASSERT_TRUE(UseChineseLanguage());
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);

    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    // For Yes and No only the absence of the English words is checked, not an exact text.
    for (auto b : {QMessageBox::Yes, QMessageBox::No})
        EXPECT_FALSE(box.button(b)->text().contains(QLatin1String("Yes")) ||
                     box.button(b)->text().contains(QLatin1String("No")))
            << box.button(b)->text().toStdString();

    EXPECT_EQ(QLocale().monthName(12), QStringLiteral("十二月"));
    // In Qt, day 2 is Tuesday.
    EXPECT_EQ(QLocale().dayName(2), QStringLiteral("星期二"));
    QCalendarWidget cal;
    EXPECT_EQ(cal.locale().language(), QLocale::Chinese);

    QFileDialog dlg;
    // Qt's own dialog is used so that its translated labels can be read.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_NE(dlg.labelText(QFileDialog::LookIn), QStringLiteral("Look in:"));
    EXPECT_NE(dlg.labelText(QFileDialog::Accept), QStringLiteral("&Open"));
}

// Under LANG=C the file dialog's sizes and dates would be English ("128 bytes"):
// the system locale that Qt reads becomes Chinese when the machine has it. A locale
// the machine lacks is never set (the C library would fall back to ASCII, and every
// child would inherit it): the user's stays, in UTF-8.
TEST(Desktop, ChineseSystemLocaleOnlyWhenItExists)
{
    // The environment and the C locale are saved here and restored at the end, because every later
    // test in the process inherits them.
    const QByteArray oldAll = qgetenv("LC_ALL"), oldLang = qgetenv("LANG");
    const std::string oldC = std::setlocale(LC_ALL, nullptr);
    // With the per-category variables unset, only LC_ALL and LANG decide the locale.
    for (const char* v : {"LC_TIME", "LC_NUMERIC", "LC_MESSAGES", "LC_CTYPE"})
        qunsetenv(v);
    // Probes which locales the machine has, because the expected values depend on them. For
    // example, LANG=C with a real Chinese locale ends with zh_CN.UTF-8 if it exists and C.UTF-8 if
    // not.
    const bool zh = std::setlocale(LC_ALL, "zh_CN.UTF-8") != nullptr;
    const bool en = std::setlocale(LC_ALL, "en_US.UTF-8") != nullptr;
    const char* real = "zh_CN.UTF-8";
    const char* missing = "zh_QQ.UTF-8";
    struct Case {
        const char* all;
        const char* lang;
        const char* chinese;
        QByteArray expected;  // LC_ALL afterwards
    };
    const Case cases[] = {
        {"", "C", real, zh ? "zh_CN.UTF-8" : "C.UTF-8"},
        {"C", "zh_CN.UTF-8", real, zh ? "zh_CN.UTF-8" : "C.UTF-8"},
        {"en_US.UTF-8", "", real, zh ? "zh_CN.UTF-8" : en ? "en_US.UTF-8" : "C.UTF-8"},
        {"", "zh_CN.UTF-8", real, zh ? "" : "C.UTF-8"},
        {"", "C.UTF-8", real, zh ? "zh_CN.UTF-8" : ""},
        // A fresh machine: no Chinese locale at all.
        {"", "C.UTF-8", missing, ""},
        {"", "C", missing, "C.UTF-8"},
        {"", "POSIX", missing, "C.UTF-8"},
        {"zh_QQ.UTF-8", "C", missing, "C.UTF-8"},
        {"", "zh_QQ.UTF-8", missing, "C.UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.all) + "/" + c.lang + "/" + c.chinese);
        qputenv("LC_ALL", c.all);
        qputenv("LANG", c.lang);
        UseChineseSystemLocale(c.chinese);
        EXPECT_EQ(qgetenv("LC_ALL"), c.expected);
        // What this process and its children read from the environment exists, in UTF-8.
        ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
        EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
        QProcess child;
        child.start(QStringLiteral("locale"), {});
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_FALSE(child.readAllStandardError().contains("Cannot set"));
    }
    // Qt's own zh_CN formatting must give no English unit or month name.
    const QLocale zhQt(QStringLiteral("zh_CN"));
    EXPECT_FALSE(zhQt.formattedDataSize(128).contains(QLatin1String("bytes"))) << zhQt.formattedDataSize(128).toStdString();
    EXPECT_FALSE(zhQt.toString(QDate(2026, 12, 16), QLocale::ShortFormat).contains(QLatin1String("Dec")));
    qputenv("LC_ALL", oldAll);
    qputenv("LANG", oldLang);
    std::setlocale(LC_ALL, oldC.c_str());
}

TEST(Desktop, ThemeIconsWithAFallbackTheme)
{
    UseIconTheme();
    for (const char* name : {"mail-send", "x-office-address-book", "appointment-new", "preferences-system",
                             "application-exit", "dialog-warning"})
        EXPECT_FALSE(ThemeIcon(QString::fromLatin1(name)).isNull()) << name;
    const QIcon fallback(QPixmap(8, 8));
    // An unknown name returns the very fallback icon passed in, shown by its cache key.
    EXPECT_EQ(ThemeIcon(QStringLiteral("no-such-icon-anywhere"), fallback).cacheKey(), fallback.cacheKey());
}
