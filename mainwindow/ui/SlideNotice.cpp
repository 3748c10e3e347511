/*
 * Shows notices as frameless, always-on-top tool windows that take no focus, each sliding up from
 * the bottom of the primary screen's available area into a slot above those already open. One
 * shared list holds the open notices of every TMSNPopUp source; a notice enters it when
 * constructed and leaves it on close or destruction. A left click on the text or elsewhere closes
 * every notice before the owner emits its signals; otherwise a single-shot timer closes the notice
 * after the owner's TimeOut seconds, and WA_DeleteOnClose then deletes it.
 */
#include "mainwindow/ui/SlideNotice.h"

#include "core/Guard.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// A function-local static, so the list exists on first use from any notice or source.
QList<TSlideNotice*>& openList()
{
    static QList<TSlideNotice*> list;
    return list;
}

// The text is a hyperlink: a label that reports a press on itself.
class TLinkLabel : public QLabel {
public:
    explicit TLinkLabel(TSlideNotice* notice) : notice_(notice) {}

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            notice_->ClickText();
    }

private:
    TSlideNotice* notice_;
};
} // namespace

TMSNPopUp::TMSNPopUp(QObject* parent) : QObject(parent) {}

TSlideNotice* TMSNPopUp::ShowPopUp(const QString& title, const QString& text, const QString& link)
{
    auto* n = new TSlideNotice(this, title, text, link);
    return n;
}

QList<TSlideNotice*> TMSNPopUp::OpenNotices()
{
    return openList();
}

void TMSNPopUp::CloseAll()
{
    // Iterates a copy, because each close removes its notice from the live list.
    const QList<TSlideNotice*> all = openList();
    for (TSlideNotice* n : all)
        n->close();
}

TSlideNotice::TSlideNotice(TMSNPopUp* owner, const QString& title, const QString& text, const QString& link)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      owner_(owner), title_(title), text_(text), link_(link)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The size is read from the owner once; later changes to Width or Height do not resize an open
    // notice.
    setFixedSize(owner->Width, owner->Height);
    setCursor(Qt::PointingHandCursor);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(8, 4, 8, 8);
    auto* head = new QLabel(title, this);
    QFont hf = head->font();
    hf.setBold(true);
    head->setFont(hf);
    lay->addWidget(head);
    textLabel_ = new TLinkLabel(this);
    textLabel_->setParent(this);
    // Notice texts separate their lines with CR LF CR.
    QString shown = text;
    // The three-character sequence is replaced first so that its CR LF part leaves no stray CR: "a
    // CR LF CR b" becomes "a LF b".
    shown.replace(QStringLiteral("\r\n\r"), QStringLiteral("\n"));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    textLabel_->setText(shown.trimmed());
    // Plain text, so markup in a notice text is shown as written.
    textLabel_->setTextFormat(Qt::PlainText);
    textLabel_->setWordWrap(true);
    textLabel_->setAlignment(Qt::AlignCenter);
    QPalette p = textLabel_->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 0xCC));
    textLabel_->setPalette(p);
    QFont tf = textLabel_->font();
    tf.setUnderline(true);
    textLabel_->setFont(tf);
    lay->addWidget(textLabel_, 1);

    // The slot is the number of notices open before this one: the first gets 0 and sits lowest.
    const int slot = int(openList().size());
    openList().append(this);

    timeout_ = new QTimer(this);
    timeout_->setSingleShot(true);
    connect(timeout_, &QTimer::timeout, this, &QWidget::close);
    // With the default TimeOut of 30 the notice closes itself after 30000 ms unless a click closes
    // it first.
    timeout_->start(owner->TimeOut * 1000);
    slideIn(slot);
}

TSlideNotice::~TSlideNotice()
{
    openList().removeAll(this);
}

bool TSlideNotice::Sliding() const
{
    // False before slideIn creates the animation and again once it has finished.
    return anim_ && anim_->state() == QAbstractAnimation::Running;
}

void TSlideNotice::slideIn(int slot)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen a 1024×768 area is assumed.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int x = area.right() - width() - 16;
    // Cascade upwards above the notices already open.
    const int y = area.bottom() - (height() + 2) * (slot + 1);
    // Starting at area.bottom() puts the top edge on the bottom of the available area; with the
    // default height of 150, slot 0 ends 152 px up and slot 1 ends 304 px up.
    move(x, area.bottom());
    show();
    anim_ = new QPropertyAnimation(this, "pos", this);
    anim_->setDuration(400);
    anim_->setStartValue(QPoint(x, area.bottom()));
    anim_->setEndValue(QPoint(x, y));
    anim_->start();
}

void TSlideNotice::ClickText()
{
    Guarded("TSlideNotice.ClickText", [&] {
        // Owner, link and data are read before CloseAll closes this notice, and the owner is
        // checked before each emit because a slot of the first signal may destroy it.
        QPointer<TMSNPopUp> owner = owner_;
        const QString link = link_;
        const QVariant data = Data;
        TMSNPopUp::CloseAll();
        if (owner)
            emit owner->URLClick(link);
        if (owner)
            emit owner->NoticeURLClick(link, data);
    });
}

void TSlideNotice::ClickElsewhere()
{
    Guarded("TSlideNotice.ClickElsewhere", [&] {
        QPointer<TMSNPopUp> owner = owner_;
        TMSNPopUp::CloseAll();
        if (owner)
            emit owner->Click();
    });
}

void TSlideNotice::closeEvent(QCloseEvent* e)
{
    openList().removeAll(this);
    QWidget::closeEvent(e);
}

void TSlideNotice::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    // The default gradient colours are used once the owner is gone.
    g.setColorAt(0, owner_ ? owner_->GradientFrom : QColor(0x99, 0xCC, 0xFF));
    g.setColorAt(1, owner_ ? owner_->GradientTo : QColor(Qt::white));
    p.fillRect(rect(), g);
    p.setPen(QColor(0x5f, 0x8f, 0xc0));
    // Shrunk by one pixel so the right and bottom edges fall inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TSlideNotice::mousePressEvent(QMouseEvent* e)
{
    // Left presses that the text label does not take arrive here, the title label included.
    if (e->button() == Qt::LeftButton)
        ClickElsewhere();
}
