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
// (LANG=C), LC_ALL becomes the Chinese one for this process and the programs it
// starts, but only when the machine has it. Otherwise the user's locale stays, made
// UTF-8 (C.UTF-8) when it was not or does not exist, so no child inherits a missing
// one. Called first in main(), before the application object reads them.
void UseChineseSystemLocale(const char* chinese = "zh_CN.UTF-8");

// Icons come from the desktop's theme, falling back to Adwaita where the
// desktop's theme has no such icon or there is no desktop theme at all.
void UseIconTheme();

// The theme's icon of that name, or fallback when no installed theme has it.
QIcon ThemeIcon(const QString& name, const QIcon& fallback = QIcon());
