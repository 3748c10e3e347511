// The recipients of a condition task: the advanced query's rows as the task
// stored them, rebuilt for the reference day of the run.
#pragma once

#include <QDate>
#include <QStringList>
#include <QVariantList>

// " where ..." with its values in placeholder order; rows that add nothing
// give a clause that matches nobody, never every contact.
QString TaskConditionClause(const QStringList& lines, const QDate& referenceDay, QVariantList& values);
