// How both programs look on a Linux desktop: Chinese whatever the desktop's
// language, and icons of the freedesktop icon theme.
#pragma once

#include <QIcon>
#include <QString>

// Default locale zh_CN and Qt's own Chinese texts (message-box buttons, file
// dialog, calendar); called once after the application object exists.
// False (and a log line) when Qt's translation file was not found.
bool UseChineseLanguage();

// Icons come from the desktop's theme, falling back to Adwaita where the
// desktop's theme has no such icon or there is no desktop theme at all.
void UseIconTheme();

// The theme's icon of that name, or fallback when no installed theme has it.
QIcon ThemeIcon(const QString& name, const QIcon& fallback = QIcon());
