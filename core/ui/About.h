// pabout: version and maker information.
#pragma once

#include "core/ui/Basic.h"

class QLabel;
class QPushButton;

// The maker's values the about box shows (a test may empty one).
struct TMakerInfo {
    QString CompanyUrl, CompanyPhone, CompanyFax, CompanyName;
    static TMakerInfo Built();
};

class Tfrm_about : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_about(const TMakerInfo& maker = TMakerInfo::Built(), QWidget* parent = nullptr);
    QLabel* lblSysVer = nullptr;
    QLabel* lblCompanyURL = nullptr;
    QLabel* lblCompanyTel = nullptr;
    QLabel* lblCompanyFax = nullptr;
    QLabel* lblCompanyName = nullptr;
    QPushButton* btnOK = nullptr;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

void ShowAbout();
