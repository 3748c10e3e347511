#include "core/ui/UserWriteUi.h"

#include "core/Public.h"
#include "core/UserWrite.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/WaitNotice.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>

namespace {

// Swallows the user's input to the windows that were up when the wait began; a window that
// opens meanwhile (a reminder) takes its input as usual.
class TInputHold : public QObject {
public:
    TInputHold()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                held_.insert(w);
        qApp->installEventFilter(this);
    }
    ~TInputHold() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Only what the user does: a window the program closes itself still closes.
        if (!e->spontaneous() || !isInput(e->type()) || !o->isWidgetType())
            return false;
        QWidget* w = static_cast<QWidget*>(o)->window();
        if (!held_.contains(w))
            return false;
        if (e->type() == QEvent::Close)
            e->ignore();
        return true;
    }

private:
    static bool isInput(QEvent::Type t)
    {
        switch (t) {
        case QEvent::MouseButtonPress: case QEvent::MouseButtonRelease: case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress: case QEvent::KeyRelease: case QEvent::ShortcutOverride: case QEvent::Shortcut:
        case QEvent::Wheel: case QEvent::ContextMenu: case QEvent::Close:
        case QEvent::TouchBegin: case QEvent::TouchUpdate: case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }
    QSet<QWidget*> held_;
};

struct TWaitState {
    QPointer<QLabel> label;
    QString before;  // the label's text when the wait began
    std::unique_ptr<TInputHold> hold;
    bool notice = false;
};

TWaitState& state()
{
    static TWaitState s;
    return s;
}

void begin()
{
    TWaitState& s = state();
    s.hold = std::make_unique<TInputHold>();
    if (s.label)
        s.before = s.label->text();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void end()
{
    TWaitState& s = state();
    if (!s.hold)
        return;
    s.hold.reset();
    if (s.label)
        s.label->setText(s.before);
    if (s.notice)
        HideWaitNotice();
    s.notice = false;
    QGuiApplication::restoreOverrideCursor();
}

void status(const QString& text)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (text.isEmpty()) {
        end();
        return;
    }
    TWaitState& s = state();
    if (!s.hold)
        begin();
    if (s.label)
        s.label->setText(text);
    // A dialog over the status line, or no line at all: the notice says it where it is seen.
    if (!s.label || !s.label->isVisible() || QApplication::activeModalWidget()) {
        ShowWaitNotice(text);
        s.notice = true;
    }
}

} // namespace

void InstallUserWriteUi()
{
    // The pump stays core's own: the application's events.
    TUserWriteUi ui;
    ui.Status = status;
    SetUserWriteUi(std::move(ui));
}

void SetUserWriteStatusLabel(QLabel* label)
{
    state().label = label;
}

QLabel* UserWriteStatusLabel()
{
    return state().label;
}

namespace {
// The box's text for what a write threw: a database refusal's own (the user's words), else a failed save.
QString shownText(const std::exception& e)
{
    if (const auto* db = dynamic_cast<const EDbError*>(&e))
        return db->Message();
    return UserWriteFailedText;
}
} // namespace

bool UserWriteDone(const char* where, QWidget* parent, const std::function<void()>& write)
{
    try {
        write();
        return true;
    } catch (const std::exception& e) {
        WriteErrorLog(QString::fromUtf8(where) + QStringLiteral(" Error ") + QString::fromUtf8(e.what()));
        ShowMsg(shownText(e), QStringLiteral("提示"), mtError, mbOK, parent);
    }
    return false;
}

void UserWriteOrThrow(QWidget* parent, const std::function<void()>& write)
{
    try {
        write();
    } catch (const std::exception& e) {
        ShowMsg(shownText(e), QStringLiteral("提示"), mtError, mbOK, parent);
        throw;
    }
}

namespace {
bool inTree(QTreeWidgetItem* parent, QTreeWidgetItem* item)
{
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i) == item || inTree(parent->child(i), item))
            return true;
    return false;
}
} // namespace

QLineEdit* OpenTreeEditor(QTreeWidget* tree)
{
    // A closed editor lingers until it is deleted; the open one is shown.
    const QList<QLineEdit*> editors = tree->viewport()->findChildren<QLineEdit*>();
    for (auto it = editors.crbegin(); it != editors.crend(); ++it)
        if ((*it)->isVisible())
            return *it;
    return nullptr;
}

void ReopenRename(QTreeWidget* tree, QTreeWidgetItem* item, const QString& stored, const QString& typed,
                  const std::function<void(QTreeWidgetItem*)>& start)
{
    {
        const QSignalBlocker quiet(tree);
        item->setText(0, stored);
    }
    // The refused editor is still closing: the new one opens once it is gone.
    QTimer::singleShot(0, tree, [tree, item, typed, start] {
        if (!inTree(tree->invisibleRootItem(), item))
            return;
        start(item);
        if (QLineEdit* editor = OpenTreeEditor(tree))
            editor->setText(typed);
    });
}
