// MmsManage: the tool's main window: the send page, the send records and the
// template depot, reached from the buttons on the left.
#pragma once

#include <QWidget>

class QPushButton;
class QStackedWidget;

namespace Zimbrel {

class TfrmMmsManage : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMmsManage(QWidget* parent = nullptr);

    QPushButton* btnMmsSend = nullptr;    // "彩信发送"
    QPushButton* btnSendRecord = nullptr; // "发送记录"
    QPushButton* btnMmsDepot = nullptr;   // "彩信仓库"
    QPushButton* btnClose = nullptr;      // "关闭"
    QStackedWidget* pages = nullptr;
    QWidget* tsSend = nullptr;
    QWidget* tsRecord = nullptr;
    QWidget* tsDepot = nullptr;

    void ShowPage(int index);

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

} // namespace Zimbrel
