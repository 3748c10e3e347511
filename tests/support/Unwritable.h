// A file that cannot be replaced or removed for a while, as on a full disk or a
// read-only folder: root's immutable flag on the file (root writes through any mode),
// otherwise its folder made read-only. Both are undone when it goes.
#pragma once

#include <QString>

class TUnwritable {
public:
    explicit TUnwritable(const QString& file);
    ~TUnwritable();
    TUnwritable(const TUnwritable&) = delete;
    TUnwritable& operator=(const TUnwritable&) = delete;
    // False when neither way is open on this machine (the test cannot run here).
    bool ok() const { return ok_; }
    void release();

private:
    QString file_, folder_;
    bool ok_ = false;
    bool immutable_ = false;
};
