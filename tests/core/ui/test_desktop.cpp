#include "core/ui/Desktop.h"

#include <QAbstractButton>
#include <QCalendarWidget>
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

TEST(Desktop, ThemeIconsWithAFallbackTheme)
{
    UseIconTheme();
    for (const char* name : {"mail-send", "x-office-address-book", "appointment-new", "preferences-system",
                             "application-exit", "dialog-warning"})
        EXPECT_FALSE(ThemeIcon(QString::fromLatin1(name)).isNull()) << name;
    const QIcon fallback(QPixmap(8, 8));
    EXPECT_EQ(ThemeIcon(QStringLiteral("no-such-icon-anywhere"), fallback).cacheKey(), fallback.cacheKey());
}
