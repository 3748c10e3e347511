/*
 * Builds the about dialog: a drawn emblem and title, the version, and the maker's four values,
 * each hidden when empty, then a notice and an OK button. The maker values come from TMakerInfo,
 * filled by default from the Company functions. A mouse press on the dialog or on its group box
 * closes it.
 */
#include "core/ui/About.h"

#include "core/Public.h"
#include "core/ui/ShowMsg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

// Fields are filled in declaration order: url, phone, fax, name.
TMakerInfo TMakerInfo::Built() { return {::CompanyUrl(), ::CompanyPhone(), ::CompanyFax(), ::CompanyName()}; }

namespace {
// A plain emblem of our own: the initial on a round blue field.
QPixmap Emblem()
{
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2f, 0x6f, 0xb3));
    p.setPen(Qt::NoPen);
    // The circle is inset two pixels on each side of the 64-pixel square.
    p.drawEllipse(2, 2, 60, 60);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(36);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("V"));
    return pm;
}

void Fill(QLabel* label, const QString& format, const QString& value)
{
    label->setText(FillSlots(format, {value}));
    // An empty value hides its whole line rather than showing the bare label.
    label->setVisible(!value.isEmpty());
}
} // namespace

Tfrm_about::Tfrm_about(const TMakerInfo& maker, QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_about"));
    setWindowTitle(QStringLiteral("关于"));
    setCursor(Qt::PointingHandCursor);
    auto* v = new QVBoxLayout(this);
    auto* box = new QGroupBox(this);
    // Presses on the group box reach eventFilter, which closes the dialog.
    box->installEventFilter(this);
    auto* bv = new QVBoxLayout(box);
    auto* top = new QHBoxLayout;
    auto* pic = new QLabel(box);
    pic->setPixmap(Emblem());
    top->addWidget(pic);
    auto* title = new QLabel(ProductName + QStringLiteral("客户关系管理   及移动通信平台"), box);
    QFont tf = title->font();
    tf.setPixelSize(16);
    tf.setBold(true);
    title->setFont(tf);
    top->addWidget(title, 1);
    bv->addLayout(top);
    // Each label is named, parented to the box and appended below the title row in call order.
    auto label = [&](const char* name) {
        auto* l = new QLabel(box);
        l->setObjectName(QLatin1String(name));
        bv->addWidget(l);
        return l;
    };
    lblSysVer = label("lblSysVer");
    lblCompanyURL = label("lblCompanyURL");
    lblCompanyTel = label("lblCompanyTel");
    lblCompanyFax = label("lblCompanyFax");
    lblCompanyName = label("lblCompanyName");
    // Unlike the maker lines, the version line is always shown.
    lblSysVer->setText(FillSlots(QStringLiteral("软件版本：%s"), {ProductVersion}));
    Fill(lblCompanyURL, QStringLiteral("公司网址：%s"), maker.CompanyUrl);
    Fill(lblCompanyTel, QStringLiteral("公司电话：%s"), maker.CompanyPhone);
    Fill(lblCompanyFax, QStringLiteral("公司传真：%s"), maker.CompanyFax);
    Fill(lblCompanyName, QStringLiteral("版权所有：%s"), maker.CompanyName);
    auto* notice = new QLabel(QStringLiteral("本软件受著作权法保护。未经许可，不得复制、修改或传播本软件的全部或部分内容。"),
                              box);
    notice->setWordWrap(true);
    bv->addWidget(notice);
    v->addWidget(box);
    auto* row = new QHBoxLayout;
    btnOK = new QPushButton(QStringLiteral("确定[&O]"), this);
    row->addStretch(1);
    row->addWidget(btnOK);
    v->addLayout(row);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void Tfrm_about::mousePressEvent(QMouseEvent* e)
{
    Tfrm_Basic::mousePressEvent(e);
    // The dialog closes only after the base handler has seen the press.
    close();
}

bool Tfrm_about::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        close();
        // The press is consumed, so the box does not handle it once the dialog has closed.
        return true;
    }
    return Tfrm_Basic::eventFilter(watched, event);
}

void ShowAbout()
{
    // Run modally on the stack, so FormClose leaves freeing it to this scope.
    Tfrm_about dlg;
    ExecDialog(dlg);
}
