#include "mmstool/ui/MmsManage.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace Zimbrel {

TfrmMmsManage::TfrmMmsManage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMmsManage"));
    setWindowTitle(QStringLiteral("彩信管理"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(860, 620);

    auto* h = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* group = new QButtonGroup(this);
    auto leftButton = [&](const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QStringLiteral("leftButton"));
        b->setMinimumWidth(120);
        left->addWidget(b);
        return b;
    };
    btnMmsSend = leftButton(QStringLiteral("彩信发送"));
    btnSendRecord = leftButton(QStringLiteral("发送记录"));
    btnMmsDepot = leftButton(QStringLiteral("彩信仓库"));
    btnClose = leftButton(QStringLiteral("关闭"));
    left->addStretch();
    for (QPushButton* b : {btnMmsSend, btnSendRecord, btnMmsDepot}) {
        b->setCheckable(true);
        group->addButton(b);
    }
    h->addLayout(left);

    pages = new QStackedWidget(this);
    tsSend = new QWidget(pages);
    tsRecord = new QWidget(pages);
    tsDepot = new QWidget(pages);
    pages->addWidget(tsSend);
    pages->addWidget(tsRecord);
    pages->addWidget(tsDepot);
    h->addWidget(pages, 1);

    connect(btnMmsSend, &QPushButton::clicked, this, [this] { ShowPage(0); });
    connect(btnSendRecord, &QPushButton::clicked, this, [this] { ShowPage(1); });
    connect(btnMmsDepot, &QPushButton::clicked, this, [this] { ShowPage(2); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    ShowPage(0);
}

void TfrmMmsManage::ShowPage(int index)
{
    pages->setCurrentIndex(index);
    QPushButton* b[] = {btnMmsSend, btnSendRecord, btnMmsDepot};
    b[index]->setChecked(true);
}

void TfrmMmsManage::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        e->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace Zimbrel
