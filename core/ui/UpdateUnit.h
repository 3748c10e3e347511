// UpdateUnit: the self-update window: checks the update list, downloads what is newer.
#pragma once

#include "core/SelfUpdate.h"
#include "core/ui/Basic.h"

#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;

class TfrmUpdateUnit : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit TfrmUpdateUnit(QWidget* parent = nullptr);
    ~TfrmUpdateUnit() override;

    // Where the program file lives (tests point it at a copy).
    static QString ProgramFile;

    QTreeWidget* lvDownFileLst = nullptr;
    QLabel* pnlDisplay = nullptr;
    QLabel* lblFileDisplay = nullptr;
    QProgressBar* GaugeDownFile = nullptr;
    QProgressBar* GaugeDownAll = nullptr;
    QPushButton* btnCheck = nullptr;
    QPushButton* btnDown = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer* Timer1 = nullptr;

    void btnCheckClick();
    void btnDownClick();
    void btnCancelClick();
    // One GET of url into target (folders made); a failure is shown.
    bool DownloadFile(const QString& url, const QString& target);
    TUpdateDownloader* Downloader() const { return downloader_.data(); }
    bool Downloading() const { return downloader_ && downloader_->Running(); }

signals:
    void CheckDone();
    void DownloadDone();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void addRow(const TUpdateEntry& e);
    void downloadFinished();
    void place();
    QList<TUpdateEntry> entries_;
    QPointer<TUpdateDownloader> downloader_;
    bool timerRan_ = false;
};

// Mode 0: checks UpdateUrl and downloads what is newer; true after a download run.
bool ShowUpdate(int mode = 0);
