// A named pipe standing where a test expects a file. A reader that opens it as a
// file waits for a writer; after releaseMs the pipe is opened for writing and
// closed again, over and over, so such a reader gets an empty file and the test
// fails on its time bound instead of hanging.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <thread>

class TFifo {
public:
    explicit TFifo(const QString& path, int releaseMs = 5000);
    ~TFifo();
    TFifo(const TFifo&) = delete;
    TFifo& operator=(const TFifo&) = delete;
    const QString& path() const { return path_; }
    bool made() const { return made_; }

private:
    QString path_;
    bool made_ = false;
    std::atomic<bool> stop_{false};
    std::thread release_;
};

// How long the work took, in milliseconds: one that waited on a pipe takes at
// least the pipe's release time.
qint64 TimedMs(const std::function<void()>& work);
