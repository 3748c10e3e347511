// Plain UTF-8 INI file; every write reaches the disk at once and every read
// sees what another process wrote.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <mutex>

class TIniFile {
public:
    explicit TIniFile(QString path);
    const QString& FileName() const { return path_; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSection(const QString& section) const;
    // Section names in file order.
    QStringList ReadSections() const;

    // Throw std::runtime_error when the file cannot be written.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void DeleteKey(const QString& section, const QString& key);

private:
    QString path_;
    mutable std::mutex mu_;
};

// The file parsed once, for a caller that only reads it (a downloaded list):
// each look-up costs no re-read. Reads as TIniFile does: names match without
// regard to case, and of a repeated section or key the first one counts.
class TIniSnapshot {
public:
    explicit TIniSnapshot(const QString& path);
    QStringList ReadSections() const { return sections_; }
    QString ReadString(const QString& section, const QString& key, const QString& def) const;

private:
    QStringList sections_;
    QHash<QString, QHash<QString, QString>> values_; // by case-folded section, then key
};
