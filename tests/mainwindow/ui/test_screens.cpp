// Layout of the login dialog and the main window: no text clipped, no control
// over another. With VEMRA_SCREENSHOT_DIR set, the windows are also saved as
// PNG files there (for a look under Xvfb).
#include "FixtureDb.h"
#include "TempHome.h"

#include "core/LoginState.h"
#include "core/ui/Login.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/SlideNotice.h"

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

void save(QWidget& w, const char* name)
{
    const QString dir = qEnvironmentVariable("VEMRA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    w.grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// A visible text control is at least as large as its text needs.
void expectNotClipped(QWidget* w, const std::string& what)
{
    if (!w->isVisible())
        return;
    const QSize need = w->minimumSizeHint().isValid() ? w->minimumSizeHint() : w->sizeHint();
    EXPECT_GE(w->width(), need.width()) << what << " is clipped horizontally";
    EXPECT_GE(w->height(), need.height()) << what << " is clipped vertically";
}

// No two visible controls of the list overlap.
void expectNoOverlap(const QList<QWidget*>& ws, QWidget* top)
{
    for (int i = 0; i < ws.size(); ++i)
        for (int j = i + 1; j < ws.size(); ++j) {
            if (!ws[i]->isVisible() || !ws[j]->isVisible())
                continue;
            const QRect a(ws[i]->mapTo(top, QPoint(0, 0)), ws[i]->size());
            const QRect b(ws[j]->mapTo(top, QPoint(0, 0)), ws[j]->size());
            EXPECT_FALSE(a.intersects(b)) << ws[i]->objectName().toStdString() << " overlaps "
                                          << ws[j]->objectName().toStdString();
        }
}

TEST(Screens, LoginDialog)
{
    TempHome home;
    Tfrm_Login::BannerAddress.clear();
    Tfrm_Login::NoticeAddress.clear();
    Tfrm_Login d;
    d.edtUserName->setText(QStringLiteral("demo"));
    d.edtPassWord->setText(QStringLiteral("demo123"));
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QList<QWidget*> controls = {d.cxLabel1, d.edtUserName, d.cxLabel2, d.edtPassWord,
                                d.btnNetSet, d.btnLogin,    d.btnCancel, d.Panel1};
    for (QWidget* w : controls)
        expectNotClipped(w, w->objectName().isEmpty() ? "label" : w->objectName().toStdString());
    expectNoOverlap(controls, &d);
    save(d, "login");
    // The progress box shown during a login does not push anything off the dialog.
    d.grpFlash->setVisible(true);
    d.lblDisplay->setText(QStringLiteral("正在获取服务器列表..."));
    QCoreApplication::processEvents();
    d.adjustSize();
    QCoreApplication::processEvents();
    controls << d.grpFlash;
    expectNoOverlap(controls, &d);
    expectNotClipped(d.lblDisplay, "lblDisplay");
    for (QWidget* w : controls)
        EXPECT_TRUE(d.rect().contains(QRect(w->mapTo(&d, QPoint(0, 0)), w->size()))) << w->objectName().toStdString();
    save(d, "login-progress");
}

TEST(Screens, MainWindow)
{
    TempHome home;
    FixtureDb db(home);
    ResetLoginState();
    LoginState().CurrentUser = QStringLiteral("demo");
    LoginState().ServiceInfo = QStringLiteral("演示短信服务商");
    LoginState().Balance = 4200; // with the low-balance notice
    LoginState().SmsSize = 70;
    LoginState().LongSmsSize = 191;
    LoginState().MmsEnabled = true;
    SetShowMsgResponder([](const TMsgRecord&) { return int(mrOk); });
    {
        Tfrm_Main w;
        EXPECT_TRUE(w.windowState() & Qt::WindowMaximized) << "the window opens maximised";
        w.setWindowState(Qt::WindowNoState);
        w.resize(1024, 738);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                const QList<TSlideNotice*> open = TMSNPopUp::OpenNotices();
                return open.size() == 1 && !open.first()->Sliding();
            },
            5000));
        QList<QWidget*> buttons;
        for (QToolButton* b : w.Panel1->findChildren<QToolButton*>()) {
            expectNotClipped(b, b->text().toStdString());
            buttons << b;
        }
        EXPECT_EQ(buttons.size(), 10);
        expectNoOverlap(buttons, &w);
        for (int i = 0; i < 3; ++i) {
            QLabel* p = w.StatusPanel(i);
            EXPECT_LE(p->fontMetrics().horizontalAdvance(p->text()), p->contentsRect().width())
                << "status panel " << i << " text " << p->text().toStdString();
        }
        w.cxTreeView1->expandAll();
        save(w, "main");
        w.dxnvbrMain->setCurrentIndex(1);
        QCoreApplication::processEvents();
        save(w, "main-sms");
        const QList<TSlideNotice*> notices = TMSNPopUp::OpenNotices();
        ASSERT_EQ(notices.size(), 1);
        expectNotClipped(notices.first()->TextLabel(), "notice text");
        save(*notices.first(), "notice");
        TMSNPopUp::CloseAll();
    }
    SetShowMsgResponder({});
}

} // namespace
