#include "Fifo.h"

#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TFifo::TFifo(const QString& path, int releaseMs) : path_(path)
{
    const QByteArray name = QFile::encodeName(path);
    made_ = ::mkfifo(name.constData(), 0600) == 0;
    if (!made_)
        return;
    release_ = std::thread([this, name, releaseMs] {
        const auto start = std::chrono::steady_clock::now();
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(releaseMs))
                continue;
            // Succeeds only while a reader has the pipe open; closing ends its read.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    });
}

TFifo::~TFifo()
{
    stop_ = true;
    if (release_.joinable())
        release_.join();
    if (made_)
        ::unlink(QFile::encodeName(path_).constData());
}

qint64 TimedMs(const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    work();
    return t.elapsed();
}
