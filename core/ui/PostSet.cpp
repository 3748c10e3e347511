#include "core/ui/PostSet.h"

#include "core/DM.h"
#include "core/Guard.h"
#include "core/SmsApi.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <optional>

void TProxyEditor::Build(QWidget* parent, const char* logWhere)
{
    auto* g = new QGridLayout(parent);
    cbbType = new QComboBox(parent);
    cbbType->setObjectName(QStringLiteral("cbbType"));
    cbbType->addItems(ProxyTypeNames);
    auto edit = [parent](const char* name) {
        auto* e = new QLineEdit(parent);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    edtAddress = edit("edtAddress");
    edtPort = edit("edtPort");
    edtUserName = edit("edtUserName");
    edtPassword = edit("edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    g->addWidget(new QLabel(QStringLiteral("代理类型"), parent), 0, 0);
    g->addWidget(cbbType, 0, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("地址"), parent), 1, 0);
    g->addWidget(edtAddress, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("端口"), parent), 1, 2);
    g->addWidget(edtPort, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("用户名"), parent), 2, 0);
    g->addWidget(edtUserName, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("密码"), parent), 2, 2);
    g->addWidget(edtPassword, 2, 3);
    EnableFields(false);
    const QString where = QLatin1String(logWhere);
    QObject::connect(cbbType, &QComboBox::currentIndexChanged, parent, [this, where](int type) {
        Guarded(where.toUtf8().constData(), [&] { TypeChanged(type); });
    });
}

void TProxyEditor::EnableFields(bool on)
{
    for (QLineEdit* e : {edtAddress, edtPort, edtUserName, edtPassword})
        e->setEnabled(on);
}

void TProxyEditor::TypeChanged(int type)
{
    for (QLineEdit* e : {edtAddress, edtPort, edtUserName, edtPassword})
        e->clear();
    EnableFields(type > 0);
    edtPort->setText(DefaultProxyPort(type));
}

void TProxyEditor::Fill(const TProxySettings& s)
{
    {
        const QSignalBlocker block(cbbType);
        cbbType->setCurrentIndex(s.Type);
    }
    EnableFields(s.Type > 0);
    edtAddress->setText(s.Address);
    edtPort->setText(s.Port);
    edtUserName->setText(s.User);
    edtPassword->setText(s.Password);
}

TProxySettings TProxyEditor::Values() const
{
    TProxySettings s;
    s.Type = qMax(0, cbbType->currentIndex());
    s.Address = edtAddress->text();
    s.Port = edtPort->text();
    s.User = edtUserName->text();
    s.Password = edtPassword->text();
    return s;
}

bool TProxyEditor::Check(const TProxySettings& s, QWidget* dialog)
{
    const TProxyCheck check = CheckProxySettings(s);
    if (check.Ok())
        return true;
    ShowMsg(check.Message, QStringLiteral("提示"), mtWarning, mbOK, dialog);
    if (check.Focus == TProxyField::Address)
        edtAddress->setFocus();
    else if (check.Focus == TProxyField::Port)
        edtPort->setFocus();
    return false;
}

// --- Tfrm_NetTest ----------------------------------------------------------------

Tfrm_NetTest::Tfrm_NetTest(const QString& caption, QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_NetTest"));
    setWindowTitle(caption);
    setModal(false);
    resize(520, 300);
    auto* v = new QVBoxLayout(this);
    memOutput = new QPlainTextEdit(this);
    memOutput->setReadOnly(true);
    v->addWidget(memOutput);
    auto* close = new QPushButton(QStringLiteral("关闭(&X)"), this);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close);
    v->addLayout(row);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    diag_ = new TNetDiagnostic(this);
    connect(diag_, &TNetDiagnostic::Line, memOutput, &QPlainTextEdit::appendPlainText);
    connect(diag_, &TNetDiagnostic::Finished, this, [this](bool ok) {
        finished_ = true;
        memOutput->appendPlainText(ok ? QStringLiteral("测试完成。") : QStringLiteral("测试失败。"));
        emit Done(ok);
    });
}

QString Tfrm_NetTest::Text() const { return memOutput->toPlainText(); }

// --- Tfrm_PostSet ----------------------------------------------------------------

Tfrm_PostSet::Tfrm_PostSet(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_PostSet"));
    setWindowTitle(QStringLiteral("网络设置"));
    auto* v = new QVBoxLayout(this);
    pgcMain = new QTabWidget(this);
    auto* page = new QWidget(pgcMain);
    pgcMain->addTab(page, QStringLiteral("网络信息设置"));
    auto* pv = new QVBoxLayout(page);
    auto* fields = new QWidget(page);
    Editor.Build(fields, "Tfrm_PostSet.cbbTypePropertiesChange");
    pv->addWidget(fields);
    auto* tests = new QHBoxLayout;
    btntest = new QPushButton(QStringLiteral("测试网络连接"), page);
    btntest->setObjectName(QStringLiteral("btntest"));
    btnPing = new QPushButton(QStringLiteral("ping服务器"), page);
    btnPing->setObjectName(QStringLiteral("btnPing"));
    btnTelnet = new QPushButton(QStringLiteral("telnet服务器"), page);
    btnTelnet->setObjectName(QStringLiteral("btnTelnet"));
    tests->addWidget(btntest);
    tests->addWidget(btnPing);
    tests->addWidget(btnTelnet);
    pv->addLayout(tests);
    v->addWidget(pgcMain);
    auto* buttons = new QHBoxLayout;
    btnSave = new QPushButton(QStringLiteral("保存[&S]"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);
    for (QPushButton* b : {btntest, btnPing, btnTelnet, btnSave, btnCancel})
        b->setAutoDefault(false);
    btntest->setEnabled(false);

    connect(cbbType, &QComboBox::currentIndexChanged, this, [this](int type) { btntest->setEnabled(type > 0); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btntest, &QPushButton::clicked, this, [this] { btntestClick(); });
    connect(btnPing, &QPushButton::clicked, this, [this] { btnPingClick(); });
    connect(btnTelnet, &QPushButton::clicked, this, [this] { btnTelnetClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

void Tfrm_PostSet::FormCreate()
{
    Guarded("Tfrm_PostSet.FormCreate", [&] {
        pgcMain->setCurrentIndex(0);
        const TProxySettings s = LoadProxySettings();
        Editor.Fill(s);
        btntest->setEnabled(s.Type > 0);
    });
}

void Tfrm_PostSet::btnSaveClick()
{
    Guarded("Tfrm_PostSet.btnSaveClick", [&] {
        const TProxySettings s = Editor.Values();
        if (!Editor.Check(s, this))
            return;
        SaveProxySettings(s);
        if (SmsApi)
            ApplyProxySettings(*SmsApi, s);
        accept();
    });
}

void Tfrm_PostSet::btntestClick()
{
    Guarded("btntestClick.btnTestClick", [&] {
        const TProxySettings s = Editor.Values();
        if (!Editor.Check(s, this))
            return;
        if (!SmsApi)
            return;
        // The test goes through the values as typed; Cancel keeps them live.
        if (s.Type > 0)
            ApplyProxySettings(*SmsApi, s);
        std::optional<THourglass> wait(std::in_place);
        btntest->setEnabled(false);
        const TReachability r = TestGatewayConnection(*SmsApi);
        wait.reset();
        if (r == TReachability::Unreachable)
            ShowMsg(QStringLiteral("无法连接到服务器！"), QStringLiteral("提示"), mtWarning, mbOK, this);
        else if (r == TReachability::Reachable)
            ShowMsg(QStringLiteral("成功连接到服务器！"), QStringLiteral("提示"), mtInformation, mbOK, this);
        btntest->setEnabled(cbbType->currentIndex() > 0);
    });
}

Tfrm_NetTest* Tfrm_PostSet::openTestWindow(const QString& caption)
{
    auto* w = new Tfrm_NetTest(caption, this);
    w->setAttribute(Qt::WA_DeleteOnClose);
    testWindow_ = w;
    w->show();
    return w;
}

void Tfrm_PostSet::btnPingClick()
{
    Guarded("Tfrm_PostSet.btnPingClick", [&] {
        const QString host = SmsApi ? PingHostOf(SmsApi->DomainName) : QString();
        if (host.isEmpty())
            return; // only a plain host name is ever handed on
        openTestWindow(QStringLiteral("ping服务器"))->Diagnostic()->StartPing(host);
    });
}

void Tfrm_PostSet::btnTelnetClick()
{
    Guarded("Tfrm_PostSet.cxButton5Click", [&] {
        const QString host = DiagnosticHost();
        if (host.isEmpty())
            return;
        openTestWindow(QStringLiteral("telnet服务器"))->Diagnostic()->StartConnect(host, DiagnosticPort);
    });
}

bool ShowPostSet()
{
    Tfrm_PostSet dlg;
    return ExecDialog(dlg) == QDialog::Accepted;
}
