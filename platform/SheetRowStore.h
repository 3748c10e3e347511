// The rows of one read kept aside in a compact form, so an import after a
// preview reads no file again: in memory up to a bound, the rest in a
// temporary file of the reader's own (0600, unnamed where the system allows).
// Rows come in any order and go out in the order of their numbers.
#pragma once

#include "platform/SheetReader.h"

#include <QByteArray>
#include <QHash>
#include <QTemporaryFile>
#include <QVector>
#include <memory>

class TSheetRowStore {
public:
    // Bytes kept in memory before the rest goes to the file.
    static constexpr qint64 kMemoryBytes = 8LL * 1024 * 1024;

    void clear();
    // False when the temporary file cannot take more: the store is then of no use.
    bool add(const TSheetRow& row);
    // Each row to the sink in the order of its number (ascending); false when
    // the file cannot be read back. A sink returning false stops (true).
    bool replay(const TSheetRowSink& sink) const;

private:
    struct TEntry {
        int row = 0;
        qint64 at = 0;  // where the row begins, over the file and then the memory
    };
    bool spill();

    QByteArray mem_;       // the rows after those in the file
    qint64 fileBytes_ = 0;  // bytes of rows in the file
    mutable std::unique_ptr<QTemporaryFile> file_;
    QVector<TEntry> index_;
    bool ordered_ = true;
    // Long texts a reader shares among its cells (a shared string named by
    // many cells) are kept once, by reference, not once a cell.
    QHash<const QChar*, quint32> sharedAt_;
    QVector<QString> shared_;
};
