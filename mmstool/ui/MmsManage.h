// MmsManage: the tool's main window: the send page, the send records and the
// template depot, reached from the buttons on the left.
#pragma once

#include "mmstool/MmsPackage.h"

#include <QStringList>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMovie;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QStringListModel;
class QTimer;
class QToolButton;
class QTreeWidget;
class QAction;

namespace Zimbrel {

// Dialogs of the MMS editor, the recorder and the depot that the window opens
// once they are part of the program; a command stays disabled while its
// launcher is empty.
struct TMmsManageLaunchers {
    // The editor with a package path (empty for a new MMS); the saved package on OK.
    std::function<bool(const QString& path, QString* package)> ShowMmsEdit;
    // The depot's package choice of type 0.
    std::function<bool(QString* package)> ShowSelectMmsRes;
    // A new depot group; true when one was made.
    std::function<bool()> ShowMmsGroup;
    // The preview of a manifest text over the media of a folder (the working
    // folder, or a scratch folder that leaves the send page's package alone).
    std::function<bool(const QString& manifest, const QString& folder)> ShowMmsPreview;
    // The voice recorder.
    std::function<bool()> ShowEditRadio;
    // The send-records page.
    std::function<QWidget*(QWidget* parent)> RecordsPage;
};
TMmsManageLaunchers& MmsManageLaunchers();
// Plays a package through ShowMmsPreview from a scratch folder of its own, so
// the send page's package stays in Temp; false when there is nothing to play.
bool PreviewPackageApart(const QString& package);

class TfrmMmsManage : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMmsManage(QWidget* parent = nullptr);
    ~TfrmMmsManage() override;

    // Left buttons and pages.
    QPushButton* btnMmsSend = nullptr;    // "彩信发送"
    QPushButton* btnSendRecord = nullptr; // "发送记录"
    QPushButton* btnMmsDepot = nullptr;   // "彩信仓库"
    QPushButton* btnClose = nullptr;      // "关闭"
    QStackedWidget* pages = nullptr;
    QWidget* tsSend = nullptr;
    QWidget* tsRecord = nullptr;
    QWidget* tsDepot = nullptr;
    QLabel* lblInfoDisplay = nullptr;

    // Send page.
    QLineEdit* edtMmsName = nullptr;
    QButtonGroup* RgMmsType = nullptr;
    QLineEdit* edtSelectRes = nullptr;
    QPushButton* btnSelectRes = nullptr;
    QPushButton* btnEditMms = nullptr;
    QPushButton* btnEditRadio = nullptr;
    QLabel* imgDisplay = nullptr;
    QLabel* imgDisplay1 = nullptr;
    QPlainTextEdit* mmoDisplay = nullptr;
    QLabel* lblMmsInfoDisplay = nullptr;
    QLabel* bsSkinStdLabel4 = nullptr;
    QListView* lstTelLst = nullptr;
    QToolButton* btnAddTel = nullptr;
    QAction* mniInputTels = nullptr;
    QAction* mniTelFormTxt = nullptr;
    QAction* mniTelFromCustomer = nullptr;
    QPushButton* btnSiftTel = nullptr;
    QPushButton* btnDelTel = nullptr;
    QPushButton* btnClearTel = nullptr;
    QPushButton* btnSendMms = nullptr;
    QLabel* pnlDisplay = nullptr;
    QProgressBar* GaugeDisplay = nullptr;
    QTimer* tmrPreview = nullptr;

    // Depot page.
    QTreeWidget* tvMMSManage = nullptr;
    QListWidget* fvMMSLst = nullptr;
    QPushButton* btnAddGroup = nullptr;
    QPushButton* btnDelGroup = nullptr;
    QPushButton* btnImportMms = nullptr;
    QPushButton* btnExportMms = nullptr;
    QPushButton* btnNewMms = nullptr;
    QPushButton* btnEditDepotMms = nullptr;
    QPushButton* btnDelMms = nullptr;
    QAction* mniSendSelMms = nullptr;

    void ShowPage(int index);
    void RefreshAccountInfo();
    void LoadMmsDepotTree();

    // Commands (public for the tests).
    void RgMmsTypeClick(int type);
    void btnSelectResClick();
    void btnEditMmsClick();
    void mniInputTelsClick();
    void mniTelFormTxtClick();
    void mniTelFromCustomerClick();
    void btnSiftTelClick();
    void btnDelTelClick();
    void btnClearTelClick();
    void btnSendMmsClick();
    void btnDelGroupClick();
    void btnImportMmsClick();
    void btnExportMmsClick();
    void btnDelMmsClick();
    void mniSendSelMmsClick();
    // Type 0 with the package in the working folder, as a depot package is sent.
    // A file that is no package is reported and leaves the page as it was (false).
    bool LoadPackageForSend(const QString& package);
    // The depot's "新建"/"编辑" (empty path: a new MMS) and its double click;
    // the send page's package is back in Temp afterwards.
    void EditDepotPackage(const QString& path);
    void PreviewDepotPackage(const QString& path);

    QStringList Recipients() const;
    void SetRecipients(const QStringList& numbers);
    // The outbox packet the page was just loaded from: its send takes it over
    // while the package stays as loaded (empty: none).
    void SetResendOrigin(const QString& sign);
    QString ResendOrigin() const { return resendOrigin_; }
    bool Sending() const { return sending_; }
    const TMmsManifest& Manifest() const { return manifest_; }
    // The package file chosen in the depot, or empty.
    QString SelectedPackage() const;
    QString SelectedGroup() const;
    void RefreshPackageList();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    QWidget* buildSendPage();
    QWidget* buildDepotPage();
    bool LoadPackage(const QString& package);
    void StartPreview();
    void StopPreview();
    void ResumePreview();
    void tmrPreviewTimer();
    void UpdateSize();
    void UpdateTelCount();
    void SetSending(bool on);
    void UpdateCommands();

    QStringListModel* tels_ = nullptr;
    TMmsManifest manifest_;
    TFrameWalker walker_;
    QMovie* movie_ = nullptr;
    bool sending_ = false;
    bool shownOnce_ = false;
    QString BatchNum;
    QString resendOrigin_;
    QByteArray resendDigest_;
};

} // namespace Zimbrel
