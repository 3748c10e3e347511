// pPhoneDownload: a borderless progress window that downloads one support file.
#pragma once

#include "core/ui/Basic.h"

#include <QPointer>

class QLabel;
class QProgressBar;
class QTimer;
#include "core/MultipartDownload.h"

class Tfrm_PhoneDownload : public Tfrm_Basic {
    Q_OBJECT
public:
    // Kind 1: the phone-location database (the only kind this build downloads).
    explicit Tfrm_PhoneDownload(int kind, QWidget* parent = nullptr);
    ~Tfrm_PhoneDownload() override;

    QLabel* lblDisplay = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QTimer* Timer1 = nullptr;
    int Kind() const { return kind_; }
    bool Downloaded() const { return downloaded_; }
    TMultipartDownload* Download() const { return download_.data(); }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Timer1Timer();
    void finished(bool ok);
    int kind_;
    bool downloaded_ = false;
    QString tmp_;
    QPointer<TMultipartDownload> download_;
};

// True when the file of that kind was downloaded, verified and put in place.
bool ShowPhoneDownload(int kind);
