// Files of the user's outside the data folder, and links to them planted where
// the programs write: after a write, what the links point at must be as it was.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class LinkTrap {
public:
    LinkTrap();
    // A link at path to a file of the user's; missing folders on the way are made.
    void FileLinkAt(const QString& path);
    // A link at path to a folder of the user's (holding a file of its own).
    void FolderLinkAt(const QString& path);
    // A link at path to a name outside that does not exist yet.
    void DanglingLinkAt(const QString& path);
    // Empty when everything outside is as it was; else what changed.
    QString Changes() const;
    QString Outside() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QStringList before_;
    QStringList snapshot() const;
};
