#include "PhraseSeed.h"

#include "messaging/PhraseLib.h"

qint64 SeedPhraseCategory(const QSqlDatabase& db, const QString& name, qint64 parentId)
{
    return AddPhraseCategory(db, name, parentId);
}

qint64 SeedPhrase(const QSqlDatabase& db, const QString& content, qint64 categoryId)
{
    return AddPhrase(db, content, categoryId);
}
