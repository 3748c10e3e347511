#include "core/ui/Desktop.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDate>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <gtest/gtest.h>

TEST(Desktop, ChineseButtonsDatesAndDialogsUnderTheCLocale)
{
    QLocale::setDefault(QLocale::c());
    ASSERT_TRUE(UseChineseLanguage());
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);

    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    for (auto b : {QMessageBox::Yes, QMessageBox::No})
        EXPECT_FALSE(box.button(b)->text().contains(QLatin1String("Yes")) ||
                     box.button(b)->text().contains(QLatin1String("No")))
            << box.button(b)->text().toStdString();

    EXPECT_EQ(QLocale().monthName(12), QStringLiteral("十二月"));
    EXPECT_EQ(QLocale().dayName(2), QStringLiteral("星期二"));
    QCalendarWidget cal;
    EXPECT_EQ(cal.locale().language(), QLocale::Chinese);

    QFileDialog dlg;
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_NE(dlg.labelText(QFileDialog::LookIn), QStringLiteral("Look in:"));
    EXPECT_NE(dlg.labelText(QFileDialog::Accept), QStringLiteral("&Open"));
}

// Under LANG=C the file dialog's sizes and dates would be English ("128 bytes"):
// the system locale that Qt reads becomes Chinese; a Chinese one is left alone.
TEST(Desktop, ChineseSystemLocaleUnderLangC)
{
    const QByteArray oldAll = qgetenv("LC_ALL"), oldLang = qgetenv("LANG");
    for (const char* v : {"LC_TIME", "LC_NUMERIC", "LC_MESSAGES"})
        qunsetenv(v);
    struct Case {
        const char* all;
        const char* lang;
        const char* expected;  // LC_ALL afterwards
    };
    for (const Case c : {Case{"", "C", "zh_CN.UTF-8"}, Case{"C", "zh_CN.UTF-8", "zh_CN.UTF-8"},
                         Case{"en_US.UTF-8", "", "zh_CN.UTF-8"}, Case{"", "zh_CN.UTF-8", ""},
                         Case{"zh_TW.UTF-8", "C", "zh_TW.UTF-8"}}) {
        SCOPED_TRACE(std::string(c.all) + "/" + c.lang);
        qputenv("LC_ALL", c.all);
        qputenv("LANG", c.lang);
        UseChineseSystemLocale();
        EXPECT_EQ(qgetenv("LC_ALL"), QByteArray(c.expected));
    }
    const QLocale zh(QStringLiteral("zh_CN"));
    EXPECT_FALSE(zh.formattedDataSize(128).contains(QLatin1String("bytes"))) << zh.formattedDataSize(128).toStdString();
    EXPECT_FALSE(zh.toString(QDate(2026, 12, 16), QLocale::ShortFormat).contains(QLatin1String("Dec")));
    qputenv("LC_ALL", oldAll);
    qputenv("LANG", oldLang);
}

TEST(Desktop, ThemeIconsWithAFallbackTheme)
{
    UseIconTheme();
    for (const char* name : {"mail-send", "x-office-address-book", "appointment-new", "preferences-system",
                             "application-exit", "dialog-warning"})
        EXPECT_FALSE(ThemeIcon(QString::fromLatin1(name)).isNull()) << name;
    const QIcon fallback(QPixmap(8, 8));
    EXPECT_EQ(ThemeIcon(QStringLiteral("no-such-icon-anywhere"), fallback).cacheKey(), fallback.cacheKey());
}
