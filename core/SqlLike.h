// Patterns of "like" built from what the user typed: "%", "_" and the escape
// character itself stand for themselves. Every such like ends in LikeEscape.
#pragma once

#include <QString>

inline const QString LikeEscape = QStringLiteral(" escape '\\'");

// The text with "\", "%" and "_" escaped for a like that ends in LikeEscape.
QString LikeEscaped(const QString& text);
// "%" + the escaped text + "%": the values that contain the text.
QString LikeContains(const QString& text);
