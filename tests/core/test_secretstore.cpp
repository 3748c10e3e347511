/*
 * Tests the secret store. ProtectSecret seals a string with a key file kept at SecretKeyPath,
 * UnprotectSecret opens it again, and IsProtectedSecret tells sealed values from plain ones. The
 * key file exists after the first ProtectSecret, so removing or overwriting it between calls shows
 * how unsealing fails. The result is an empty string, with one log line when a wrong-sized key is
 * replaced.
 */
#include "TempHome.h"
#include "core/Public.h"
#include "core/SecretStore.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(SecretStore, RoundTripNeverInTheClear)
{
    TempHome home;
    const QString sealed = ProtectSecret("代理密码 p@ss");
    EXPECT_TRUE(IsProtectedSecret(sealed));
    EXPECT_FALSE(sealed.contains("p@ss"));
    EXPECT_NE(sealed, ProtectSecret("代理密码 p@ss")); // fresh nonce each time
    EXPECT_EQ(UnprotectSecret(sealed), "代理密码 p@ss");
    EXPECT_EQ(ProtectSecret(""), "");
    EXPECT_EQ(UnprotectSecret(""), "");
    const QFileInfo key(SecretKeyPath());
    ASSERT_TRUE(key.exists());
    // No group or other read or write bit may be set on the key file.
    EXPECT_EQ(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

TEST(SecretStore, OtherKeyOrDamageGivesEmptyAndOldClearValuePassesThrough)
{
    TempHome home;
    const QString sealed = ProtectSecret("secret");
    QFile::remove(SecretKeyPath());
    EXPECT_EQ(UnprotectSecret(sealed), ""); // another user's key
    EXPECT_EQ(UnprotectSecret("s1:!!!"), "");
    EXPECT_EQ(UnprotectSecret("oldclear"), "oldclear");
    EXPECT_FALSE(IsProtectedSecret("oldclear"));
}

TEST(SecretStore, KeyFileOfTheWrongSizeIsLoggedWhenReplaced)
{
    TempHome home;
    const QString sealed = ProtectSecret("secret");
    {
        QFile f(SecretKeyPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("short");
    }
    const int before = int(ErrorLogLines().size());
    EXPECT_EQ(UnprotectSecret(sealed), "");
    ASSERT_EQ(ErrorLogLines().size(), before + 1);
    EXPECT_TRUE(ErrorLogLines().last().contains("SecretStore Error key file")) << ErrorLogLines().last().toStdString();
    EXPECT_TRUE(ErrorLogLines().last().contains("5 bytes"));
    // The 5-byte key written above (the length of "short") is logged once and replaced by a
    // 32-byte key.
    EXPECT_EQ(QFileInfo(SecretKeyPath()).size(), 32);
    // The new key is good: nothing more is logged.
    EXPECT_EQ(UnprotectSecret(ProtectSecret("again")), "again");
    EXPECT_EQ(ErrorLogLines().size(), before + 1);
}
