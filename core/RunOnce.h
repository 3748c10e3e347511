// wdRunOnce: one instance per user and program. A lock file in the user's
// runtime folder decides who is first (atomic, so two starts at the same moment
// cannot both win); the first instance listens on a local socket beside it, and a
// later start asks it to come forward, then ends.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

inline const QString VemraMappingName = QStringLiteral("{8EAF9141-5B93-40D6-978F-D41282CB9B2A}");
inline const QString ZimbrelMappingName = QStringLiteral("{49ECF014-EF98-4492-8CFE-AC8F6AF873B0}");

void InitRunOnce(const QString& name);
void DoneRunOnce();
// True when another instance runs (it has been asked to come forward); false
// for the first instance, or when the guard could not be set up.
bool AlreadyRunning();
// What the first instance does when a later start knocks (restore the window,
// bring an open modal dialog forward).
void SetRunOnceActivator(std::function<void()> activate);
// $VEMRA_RUNTIME_DIR, else the user's runtime folder.
QString RunOnceFolder();
// The lock and socket files of both programs' guards.
QStringList RunOnceFiles();
