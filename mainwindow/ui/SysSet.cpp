/*
 * Builds and runs the system settings dialog with four tabs: general switches, automatic receive
 * and send intervals, forwarding numbers with the account name, and proxy settings through Editor.
 * Values are loaded from LoadSysSetValues on the first show only and gathered back by Values. OK
 * checks them with CheckSysSetValues and jumps to the faulty tab and field; otherwise it saves the
 * forwarding numbers first, then the other settings, has the main window apply them and accepts.
 * The network test builds a gateway client of its own with the entered proxy.
 */
#include "mainwindow/ui/SysSet.h"

#include "core/DM.h"
#include "core/Guard.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/SmsApi.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/ui/Main.h"
#include "messaging/ui/SendDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <optional>

// Set by the host to pick numbers from the address book; if it is empty when the dialog is built,
// the address book button stays disabled.
std::function<QStringList()> Tfrm_SysSet::PickContacts;

namespace {
// A click on the words after the minutes box ticks the box's check box, as on the caption.
class TToggleOnClick : public QObject {
public:
    TToggleOnClick(QCheckBox* box, QObject* parent) : QObject(parent), box_(box) {}
    // Returns false so the label still gets the release; a disabled box is left unchanged.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonRelease && box_->isEnabled())
            box_->toggle();
        return false;
    }

private:
    QCheckBox* box_;
};

// "每隔          分钟…": the check box carries the words before the gap, the minutes
// box stands in the gap, a label the words after it.
QHBoxLayout* JobRow(QWidget* parent, const QString& caption, QCheckBox*& box, QSpinBox* spin)
{
    // Two or more spaces mark the gap for the minutes box. For the receive caption the box reads
    // 每隔, the label 分钟自动执行短信接收（所有用户）, and the full caption stays the box's accessible name.
    static const QRegularExpression gap(QStringLiteral(" {2,}"));
    const auto m = gap.match(caption);
    box = new QCheckBox(caption.left(m.capturedStart()), parent);
    box->setAccessibleName(caption);
    auto* rest = new QLabel(caption.mid(m.capturedEnd()), parent);
    // The filter is parented on the label, so it lives exactly as long as the label.
    rest->installEventFilter(new TToggleOnClick(box, rest));
    auto* row = new QHBoxLayout;
    row->addWidget(box);
    row->addWidget(spin);
    row->addWidget(rest);
    row->addStretch(1);
    return row;
}

QSpinBox* Minutes(QWidget* parent)
{
    auto* s = new QSpinBox(parent);
    s->setRange(MinJobMinutes, MaxJobMinutes);
    // Starts at the lowest allowed value; FormShow sets the stored interval, which the spin box
    // clamps into the range.
    s->setValue(MinJobMinutes);
    return s;
}
} // namespace

Tfrm_SysSet::Tfrm_SysSet(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_SysSet"));
    setWindowTitle(QStringLiteral("系统设置"));
    auto* v = new QVBoxLayout(this);
    // Tab order matters: btnOKClick jumps to index 1 for the intervals and to index 3 for the
    // network settings.
    cxPageControl1 = new QTabWidget(this);

    auto* sys = new QWidget(cxPageControl1);
    auto* sv = new QVBoxLayout(sys);
    auto check = [](QWidget* p, const char* text) { return new QCheckBox(QString::fromUtf8(text), p); };
    cxCheckBox1 = check(sys, "开启电脑时，登录后自动启动");
    cxCheckBox10 = check(sys, "最小化时，显示在托盘中");
    cxCheckBox2 = check(sys, "接收到短信时，是否使用提示");
    cxCheckBox4 = check(sys, "登录系统时，是否使用生日提醒");
    chkDesktopLink = check(sys, "创建桌面快捷方式");
    chkCheckBalance = check(sys, "发送前检测余额");
    for (QCheckBox* c : {cxCheckBox1, cxCheckBox10, cxCheckBox2, cxCheckBox4, chkDesktopLink, chkCheckBalance})
        sv->addWidget(c);
    sv->addStretch(1);
    cxPageControl1->addTab(sys, QStringLiteral("系统设置"));

    auto* jobs = new QWidget(cxPageControl1);
    auto* jg = new QVBoxLayout(jobs);
    cxSpinEdit1 = Minutes(jobs);
    cxSpinEdit2 = Minutes(jobs);
    jg->addLayout(JobRow(jobs, QStringLiteral("每隔          分钟自动执行短信接收（所有用户）"), cxCheckBox8, cxSpinEdit1));
    jg->addLayout(JobRow(jobs, QStringLiteral("每隔          分钟自动执行短信发送（所有用户）"), cxCheckBox9, cxSpinEdit2));
    jg->addStretch(1);
    cxPageControl1->addTab(jobs, QStringLiteral("自动收发"));

    auto* fwd = new QWidget(cxPageControl1);
    auto* fg = new QGridLayout(fwd);
    cxListView1 = new QTreeWidget(fwd);
    cxListView1->setRootIsDecorated(false);
    cxListView1->setHeaderLabels({QStringLiteral("手机号码")});
    // The list spans rows 0 to 4 beside the four buttons; the note and the account box take rows 5
    // and 6 across both columns.
    fg->addWidget(cxListView1, 0, 0, 5, 1);
    cxButton3 = new QPushButton(QStringLiteral("通讯录"), fwd);
    cxButton4 = new QPushButton(QStringLiteral("添加"), fwd);
    cxButton5 = new QPushButton(QStringLiteral("删除"), fwd);
    cxButton6 = new QPushButton(QStringLiteral("清空"), fwd);
    int r = 0;
    for (QPushButton* b : {cxButton3, cxButton4, cxButton5, cxButton6})
        fg->addWidget(b, r++, 1);
    fg->addWidget(new QLabel(QStringLiteral("转接手机号暂不支持小灵通"), fwd), 5, 0, 1, 2);
    auto* acc = new QGroupBox(QStringLiteral("账号信息"), fwd);
    auto* al = new QVBoxLayout(acc);
    cxLabel1 = new QLabel(acc);
    al->addWidget(cxLabel1);
    fg->addWidget(acc, 6, 0, 1, 2);
    cxPageControl1->addTab(fwd, QStringLiteral("短信转接"));

    auto* net = new QWidget(cxPageControl1);
    auto* nv = new QVBoxLayout(net);
    auto* nbox = new QGroupBox(QStringLiteral("网络设置信息"), net);
    auto* nbv = new QVBoxLayout(nbox);
    auto* fields = new QWidget(nbox);
    Editor.Build(fields, "Tfrm_SysSet.cbbTypePropertiesChange");
    nbv->addWidget(fields);
    btnTest = new QPushButton(QStringLiteral("测试网络连接"), nbox);
    nbv->addWidget(btnTest);
    nv->addWidget(nbox);
    nv->addStretch(1);
    cxPageControl1->addTab(net, QStringLiteral("网络设置"));
    v->addWidget(cxPageControl1);

    auto* row = new QHBoxLayout;
    btnOK = new QPushButton(QStringLiteral("确定[&O]"), this);
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"), this);
    row->addStretch(1);
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    v->addLayout(row);
    // With auto-default off, Enter in a field presses none of these buttons.
    for (QPushButton* b : {cxButton3, cxButton4, cxButton5, cxButton6, btnTest, btnOK, btnCancel})
        b->setAutoDefault(false);
    cxButton3->setEnabled(bool(PickContacts));
    // Disabled until a proxy type above index 0 is chosen, here through the combo box or in
    // FormShow.
    btnTest->setEnabled(false);

    connect(Editor.cbbType, &QComboBox::currentIndexChanged, this, [this](int t) { btnTest->setEnabled(t > 0); });
    connect(cxButton3, &QPushButton::clicked, this, [this] {
        Guarded("Tfrm_SysSet.cxButton3Click", [&] {
            if (PickContacts)
                AddNumbers(PickContacts());
        });
    });
    connect(cxButton4, &QPushButton::clicked, this, [this] {
        Guarded("Tfrm_SysSet.cxButton4Click", [&] {
            QStringList mobile, phs;
            // ShowInputPhone fills mobile and phs; only the mobile numbers are added.
            if (ShowInputPhone(mobile, phs))
                AddNumbers(mobile);
        });
    });
    connect(cxButton5, &QPushButton::clicked, this, [this] {
        // Deleting the current item removes it from the list; with no current item nothing
        // happens.
        Guarded("Tfrm_SysSet.cxButton5Click", [&] { delete cxListView1->currentItem(); });
    });
    connect(cxButton6, &QPushButton::clicked, this, [this] {
        Guarded("Tfrm_SysSet.cxButton6Click", [&] { cxListView1->clear(); });
    });
    connect(btnTest, &QPushButton::clicked, this, [this] { btnTestClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Tfrm_SysSet::showEvent(QShowEvent* e)
{
    Tfrm_Basic::showEvent(e);
    // FormShow runs on the first show only, so hiding and showing the dialog again keeps what was
    // edited.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void Tfrm_SysSet::FormShow()
{
    Guarded("Tfrm_SysSet.FormShow", [&] {
        cxPageControl1->setCurrentIndex(0);
        // Without DM only the first tab is selected, and every control keeps its default.
        if (!DM)
            return;
        const TSysSetValues s = LoadSysSetValues(DM->MainCon);
        cxLabel1->setText(s.AccountName);
        // The loaded list replaces any rows already present.
        cxListView1->clear();
        for (const QString& n : s.Forward)
            new QTreeWidgetItem(cxListView1, {n});
        cxCheckBox1->setChecked(s.AutoStart);
        cxCheckBox10->setChecked(s.MinTrayIcon);
        cxCheckBox2->setChecked(s.RevSmsHint);
        cxCheckBox4->setChecked(s.BirthdayHint);
        chkDesktopLink->setChecked(s.DesktopLnk);
        chkCheckBalance->setChecked(s.ChkBalance);
        cxCheckBox8->setChecked(s.RecSms);
        cxSpinEdit1->setValue(s.RecSmsTime);
        cxCheckBox9->setChecked(s.SendSms);
        cxSpinEdit2->setValue(s.SendSmsTime);
        Editor.Fill(s.Proxy);
        // The test button follows the loaded proxy type just as it follows later changes in the
        // combo box.
        btnTest->setEnabled(s.Proxy.Type > 0);
    });
}

QStringList Tfrm_SysSet::Numbers() const
{
    QStringList out;
    for (int i = 0; i < cxListView1->topLevelItemCount(); ++i)
        out << cxListView1->topLevelItem(i)->text(0).trimmed();
    return out;
}

void Tfrm_SysSet::AddNumbers(const QStringList& numbers)
{
    // Only the numbers NewForwardNumbers returns for the list so far are appended, in its order.
    for (const QString& n : NewForwardNumbers(Numbers(), numbers))
        new QTreeWidgetItem(cxListView1, {n});
}

TSysSetValues Tfrm_SysSet::Values() const
{
    TSysSetValues v;
    v.AutoStart = cxCheckBox1->isChecked();
    v.MinTrayIcon = cxCheckBox10->isChecked();
    v.RevSmsHint = cxCheckBox2->isChecked();
    v.BirthdayHint = cxCheckBox4->isChecked();
    v.DesktopLnk = chkDesktopLink->isChecked();
    v.ChkBalance = chkCheckBalance->isChecked();
    v.RecSms = cxCheckBox8->isChecked();
    v.RecSmsTime = cxSpinEdit1->value();
    v.SendSms = cxCheckBox9->isChecked();
    v.SendSmsTime = cxSpinEdit2->value();
    v.Forward = Numbers();
    v.Proxy = Editor.Values();
    return v;
}

void Tfrm_SysSet::btnTestClick()
{
    Guarded("Tfrm_SysSet.btnTestClick", [&] {
        const TProxySettings s = Editor.Values();
        // Nothing happens when Editor.Check rejects the proxy settings or when there is no running
        // gateway client.
        if (!Editor.Check(s, this) || !SmsApi)
            return;
        // A client of its own: the running connection keeps its proxy.
        TSms_API probe;
        probe.UserName = SmsApi->UserName;
        probe.Password = SmsApi->Password;
        probe.DomainName = SmsApi->DomainName;
        probe.DomainNameList = SmsApi->DomainNameList;
        probe.ReadTimeout = SmsApi->ReadTimeout;
        ApplyProxySettings(probe, s);
        // The hourglass sits in an optional so it can end before any message box; the button stays
        // disabled while the test runs.
        std::optional<THourglass> wait(std::in_place);
        btnTest->setEnabled(false);
        TLogin_Re re;
        const TReachability r = TestGatewayConnection(probe, &re);
        wait.reset();
        // An unreachable gateway gives a warning; a reachable one shows the success message only
        // with a non-zero reply code, and otherwise nothing.
        if (r == TReachability::Unreachable)
            ShowMsg(QStringLiteral("无法连接到服务器！"), QStringLiteral("提示"), mtWarning, mbOK, this);
        else if (re.replyCode != 0)
            ShowMsg(QStringLiteral("成功连接到服务器！"), QStringLiteral("提示"), mtInformation, mbOK, this);
        // Enabled again only if a proxy type above index 0 is still chosen.
        btnTest->setEnabled(Editor.cbbType->currentIndex() > 0);
    });
}

void Tfrm_SysSet::btnOKClick()
{
    const TSysSetValues v = Values();
    int field = -1;
    // An empty text means the values pass; field marks the first fault: 0 for the proxy settings,
    // 1 for the receive interval, any other value for the send interval.
    const QString bad = CheckSysSetValues(v, &field);
    if (!bad.isEmpty()) {
        ShowMsg(bad, QStringLiteral("提示"), mtWarning, mbOK, this);
        if (field == 0) {
            // The network tab opens, and focus goes to the address or the port field, whichever
            // CheckProxySettings names.
            cxPageControl1->setCurrentIndex(3);
            (CheckProxySettings(v.Proxy).Focus == TProxyField::Address ? Editor.edtAddress : Editor.edtPort)->setFocus();
        } else {
            cxPageControl1->setCurrentIndex(1);
            (field == 1 ? cxSpinEdit1 : cxSpinEdit2)->setFocus();
        }
        return;
    }
    try {
        // The forwarding numbers are saved first and on their own, so a database failure stops
        // before any other setting is written; without DM an empty QSqlDatabase is passed.
        SaveForwardNumbers(DM ? DM->MainCon : QSqlDatabase(), v.Forward);
    } catch (const std::exception& e) {
        // Nothing is saved: the old list stays in the table and in GoPhoneList, the other
        // settings in their file, and the dialog stays open with everything as entered.
        const QString msg = QString::fromUtf8(e.what());
        WriteErrorLog(QStringLiteral("Tfrm_SysSet.cxButton1Click Error ") + msg);
        ShowMsg(msg, QStringLiteral("提示"), mtError, mbOK, this);
        return;
    }
    Guarded("Tfrm_SysSet.cxButton1Click", [&] {
        // Reached only after the numbers are saved: the other settings are saved, the main window
        // applies them, then the dialog is accepted; an exception skips accept, so the dialog
        // stays open.
        SaveSysSetValues(v);
        if (frm_Main)
            frm_Main->ApplySystemSettings();
        accept();
    });
}

bool ShowSysSet()
{
    Tfrm_SysSet dlg;
    // True only when the dialog ends accepted, which btnOKClick does after both saves succeed.
    return ExecDialog(dlg) == QDialog::Accepted;
}
