// Sliding notices: small frameless windows that slide in at the bottom right
// of the desktop, cascade upwards, close after 30 s and close all together
// when one of them is clicked.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>

class QLabel;
class QPropertyAnimation;
class QTimer;

class TSlideNotice;

// One notice source (the form's MSNPopUp1..3): settings and click handlers.
class TMSNPopUp : public QObject {
    Q_OBJECT
public:
    explicit TMSNPopUp(QObject* parent = nullptr);

    int TimeOut = 30;            // seconds
    QColor GradientFrom = QColor(0x99, 0xCC, 0xFF);
    QColor GradientTo = Qt::white;
    int Width = 240;
    int Height = 150;

    // Shows one notice; it cascades above the notices already open.
    TSlideNotice* ShowPopUp(const QString& title, const QString& text, const QString& link = QString());

    // Every notice open, of every source.
    static QList<TSlideNotice*> OpenNotices();
    static void CloseAll();

signals:
    // The text of a notice was clicked (its link); the notices are closed first.
    void URLClick(const QString& link);
    // The same click with the notice's own data.
    void NoticeURLClick(const QString& link, const QVariant& data);
    // The notice was clicked elsewhere; the notices are closed first.
    void Click();
};

class TSlideNotice : public QWidget {
    Q_OBJECT
public:
    TSlideNotice(TMSNPopUp* owner, const QString& title, const QString& text, const QString& link);
    ~TSlideNotice() override;

    QString Title() const { return title_; }
    QString Text() const { return text_; }
    QString Link() const { return link_; }
    TMSNPopUp* Owner() const { return owner_; }
    // What a click on the text or elsewhere does (tests call these directly too).
    void ClickText();
    void ClickElsewhere();
    QLabel* TextLabel() const { return textLabel_; }
    // True until the slide-in has reached its place.
    bool Sliding() const;
    // What the notice's owner keeps with it (the contacts of a date-field notice).
    QVariant Data;

protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    void slideIn(int slot);
    QPointer<TMSNPopUp> owner_;
    QString title_, text_, link_;
    QLabel* textLabel_ = nullptr;
    QTimer* timeout_ = nullptr;
    QPropertyAnimation* anim_ = nullptr;
};
