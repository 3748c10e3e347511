#include "core/SecretStore.h"

#include "core/Public.h"
#include "platform/FileModes.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <sodium.h>
#include <stdexcept>
#include <fcntl.h>
#include <QFileInfo>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kPrefix = QStringLiteral("s1:");

QByteArray loadOrCreateKey()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium init failed");
    const QString path = SecretKeyPath();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray key = f.readAll();
        if (key.size() == crypto_secretbox_KEYBYTES)
            return key;
        f.close();
        // Whatever was sealed with the old key cannot be read any more: say so where it can be found.
        WriteErrorLog(QStringLiteral("SecretStore Error key file %1 has %2 bytes instead of %3; replaced by a new "
                                     "key, values protected with the old one (proxy password) must be entered again")
                          .arg(QDir::toNativeSeparators(path))
                          .arg(key.size())
                          .arg(int(crypto_secretbox_KEYBYTES)));
    } else if (f.exists()) {
        WriteErrorLog(QStringLiteral("SecretStore Error key file %1 cannot be read (%2); replaced by a new key")
                          .arg(QDir::toNativeSeparators(path), f.errorString()));
    }
    const QString dir = QFileInfo(path).absolutePath();
    if (!MakeFolders(dir))
        throw std::runtime_error("cannot create key folder");
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), size_t(key.size()));
    // Created 0600 from the start: the key is never readable by others, not even briefly.
    TFileWriter out(path);
    if (!out.Open() || ::fchmod(out.File().handle(), 0600) != 0 || !out.Write(key) || !out.Commit())
        throw std::runtime_error(("cannot write key file: " + out.ErrorString()).toStdString());
    return key;
}
} // namespace

QString SecretKeyPath()
{
    QString dir = qEnvironmentVariable("VEMRA_KEY_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Vemra");
    return dir + QStringLiteral("/secret.key");
}

bool IsProtectedSecret(const QString& stored)
{
    return stored.startsWith(kPrefix);
}

QString ProtectSecret(const QString& plain)
{
    if (plain.isEmpty())
        return QString();
    const QByteArray key = loadOrCreateKey();
    const QByteArray msg = plain.toUtf8();
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + msg.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(msg.constData()), size_t(msg.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key.constData()));
    return kPrefix + QString::fromLatin1(out.toBase64());
}

QString UnprotectSecret(const QString& stored)
{
    if (stored.isEmpty())
        return QString();
    if (!IsProtectedSecret(stored))
        return stored;
    QByteArray key;
    try {
        key = loadOrCreateKey();
    } catch (...) {
        return QString();
    }
    const QByteArray box = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    if (box.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return QString();
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    QByteArray msg(box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(msg.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   size_t(box.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char*>(key.constData()))
        != 0)
        return QString();
    return QString::fromUtf8(msg);
}
