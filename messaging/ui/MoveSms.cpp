#include "messaging/ui/MoveSms.h"

#include "core/DM.h"
#include "core/Guard.h"
#include "core/LoginState.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/UserWriteUi.h"
#include "messaging/MoveSms.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const int kFolderRole = Qt::UserRole + 1;
}

Tfrm_MoveSms::Tfrm_MoveSms(QWidget* parent) : Tfrm_Basic(parent)
{
    setWindowTitle(QStringLiteral("转移到..."));
    auto* box = new QGroupBox(QStringLiteral("请选择文件夹"), this);
    cxTreeView1 = new QTreeWidget(box);
    cxTreeView1->setHeaderHidden(true);
    cxTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxTreeView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(cxTreeView1);

    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QHBoxLayout* buttons = NewOkCancelRow(this, ok, cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(buttons);
    resize(300, 320);

    connect(ok, &QPushButton::clicked, this, [this] { Guarded("Tfrm_MoveSms.btnOKClick", [this] { btnOKClick(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    Guarded("Tfrm_MoveSms.FormCreate", [this] {
        auto* root = new QTreeWidgetItem(cxTreeView1, {LoginState().CurrentUser});
        root->setData(0, kFolderRole, -1);
        const char* names[] = {"收件箱", "发件箱", "已发送短信", "草稿箱", "垃圾箱", "发送失败"};
        for (int code = 0; code < 6; ++code) {
            auto* node = new QTreeWidgetItem(root, {QString::fromUtf8(names[code])});
            node->setData(0, kFolderRole, code);
        }
        cxTreeView1->expandAll();
    });
}

void Tfrm_MoveSms::FormShow()
{
    if (Mode == 2)
        setWindowTitle(QStringLiteral("复制到..."));
}

void Tfrm_MoveSms::btnOKClick()
{
    QTreeWidgetItem* node = cxTreeView1->currentItem();
    if (!node || !node->parent())
        return;
    const int target = node->data(0, kFolderRole).toInt();
    if (target == SourceFolder) {
        ShowMsg(QStringLiteral("您选择的文件夹与选择前是同一个文件夹,请重新选择!"), QStringLiteral("提示"), mtWarning,
                mbOK, this);
        return;
    }
    // Refused, nothing was moved or copied: the dialog stays with the folder chosen, for another try.
    if (UserWriteDone("Tfrm_MoveSms.cxButton1Click", this,
                      [&] { MoveOrCopySms(DM->MainCon, Mode, SourceFolder, target, MessageId, RecipientId); }))
        accept();
}

bool ShowMoveSms(int mode, int sourceFolder, int messageId, int recipientId)
{
    Tfrm_MoveSms dlg;
    dlg.Mode = mode;
    dlg.SourceFolder = sourceFolder;
    dlg.MessageId = messageId;
    dlg.RecipientId = recipientId;
    dlg.FormShow();
    return ExecDialog(dlg) == QDialog::Accepted;
}
