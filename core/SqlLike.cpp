/*
 * Prefixes each backslash, percent and underscore with a backslash; LikeContains wraps that in
 * percents.
 */
#include "core/SqlLike.h"

QString LikeEscaped(const QString& text)
{
    QString t;
    t.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            t += u'\\';
        t += c;
    }
    return t;
}

QString LikeContains(const QString& text)
{
    return u'%' + LikeEscaped(text) + u'%';
}
