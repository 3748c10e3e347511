// pLogin: the login dialog, shown once at start-up before the main window.
#pragma once

#include "core/ui/Basic.h"

#include <QString>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TWebBrowser;
class QTimer;
class TSms_API;

class Tfrm_Login : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_Login(QWidget* parent = nullptr);
    ~Tfrm_Login() override;

    // Where the banner and the notice page come from: a path is on WebHost() (tests
    // point them elsewhere; an empty address fetches nothing).
    static QString BannerAddress;
    static QString NoticeAddress;
    // The forced enterprise registration (mode 1); true when the profile was registered.
    static std::function<bool()> RegistrationLauncher;
    // The network settings dialog; the button is offered once it is set.
    static std::function<bool()> NetSetLauncher;
    // What opens the banner's link outside the program (tests replace it).
    static std::function<void(const QString&)> UrlOpener;

    // Whether the last run ended the program (refused registration or cancel).
    bool ProgramEnded() const { return ended_; }
    QString BannerLink() const { return bannerLink_; }
    bool BannerShown() const;

    QLabel* imgTop = nullptr;
    QLabel* cxLabel1 = nullptr;
    QLineEdit* edtUserName = nullptr;
    QLabel* cxLabel2 = nullptr;
    QLineEdit* edtPassWord = nullptr;
    QPushButton* btnNetSet = nullptr;
    QPushButton* btnLogin = nullptr;
    QPushButton* btnCancel = nullptr;
    QGroupBox* grpFlash = nullptr;
    QLabel* lblDisplay = nullptr;
    QWidget* Panel1 = nullptr;
    TWebBrowser* WebBrowser1 = nullptr;
    QTimer* Timer1 = nullptr;

    void btnLoginClick();
    void btnCancelClick();
    void btnNetSetClick();
    void imgTopClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormCreate();
    bool LoadBanner(const QString& pageAddress);
    void Timer1Timer();
    void stopProgress();

    QString bannerLink_;
    bool ended_ = false;
    bool noticeShown_ = false;
};

// Creates the dialog, runs it modally and frees it; true after a successful login.
bool ShowLogin();
