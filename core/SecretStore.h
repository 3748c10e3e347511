// Secrets kept in settings files (proxy password, ...): sealed with a random
// per-user key in a file only that user can read, so only the same user on the
// same machine can turn them back.
#pragma once

#include <QString>

// Empty in, empty out. Throws std::runtime_error when no key can be made.
QString ProtectSecret(const QString& plain);
// Turns a protected value back; a value from before protection (no prefix) is
// returned as it is, so the caller can rewrite it protected. A value sealed
// under another key gives an empty text.
QString UnprotectSecret(const QString& stored);
bool IsProtectedSecret(const QString& stored);
// $VEMRA_KEY_DIR, else the user's config folder + "/Vemra".
QString SecretKeyPath();
