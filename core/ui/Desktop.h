// How both programs look on a Linux desktop: Chinese whatever the desktop's
// language, and icons of the freedesktop icon theme.
#pragma once

#include <QIcon>
#include <QString>

// Default locale zh_CN and Qt's own Chinese texts (message-box buttons, file
// dialog, calendar); called once after the application object exists.
// False (and a log line) when Qt's translation file was not found.
bool UseChineseLanguage();

// Qt formats file sizes and dates in its file dialog by the system locale, which it
// reads from LC_ALL, LC_<category> and LANG: when these name no Chinese locale
// (LANG=C), LC_ALL becomes zh_CN.UTF-8 for this process and the programs it starts.
// Called first in main(), before the application object reads them.
void UseChineseSystemLocale();

// Icons come from the desktop's theme, falling back to Adwaita where the
// desktop's theme has no such icon or there is no desktop theme at all.
void UseIconTheme();

// The theme's icon of that name, or fallback when no installed theme has it.
QIcon ThemeIcon(const QString& name, const QIcon& fallback = QIcon());
