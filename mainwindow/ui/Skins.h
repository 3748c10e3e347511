// The eight skins as application palettes and a small style sheet.
#pragma once

#include <QString>

// Applies the named skin to the whole application; false (and nothing
// changed) for a name that is none of the eight.
bool ApplySkin(const QString& name);
// Name of the skin applied last (empty before the first).
QString AppliedSkin();
