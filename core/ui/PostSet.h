// pPostSet: the network settings dialog: the proxy to the gateway and three connection tests.
#pragma once

#include "core/ProxySettings.h"
#include "core/ui/Basic.h"

#include <QPointer>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// The type box and the four fields of a proxy editor, with the type rules:
// a change clears the fields and puts the type's port; type 0 disables them.
struct TProxyEditor {
    QComboBox* cbbType = nullptr;
    QLineEdit* edtAddress = nullptr;
    QLineEdit* edtPort = nullptr;
    QLineEdit* edtUserName = nullptr;
    QLineEdit* edtPassword = nullptr;

    // Builds the controls into a grid on parent; the type change is wired up.
    void Build(QWidget* parent, const char* logWhere);
    // Without the type change's clearing.
    void Fill(const TProxySettings& s);
    TProxySettings Values() const;
    void TypeChanged(int type);
    void EnableFields(bool on);
    // The checks of a save or a test: a failing one is shown and its field focused.
    bool Check(const TProxySettings& s, QWidget* dialog);
};

// A non-modal window that prints the lines of a ping or a TCP connect.
class Tfrm_NetTest : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_NetTest(const QString& caption, QWidget* parent = nullptr);
    TNetDiagnostic* Diagnostic() const { return diag_; }
    QString Text() const;
    bool Finished() const { return finished_; }
    QPlainTextEdit* memOutput = nullptr;

signals:
    void Done(bool ok);

private:
    TNetDiagnostic* diag_ = nullptr;
    bool finished_ = false;
};

class Tfrm_PostSet : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_PostSet(QWidget* parent = nullptr);

    QTabWidget* pgcMain = nullptr;
    TProxyEditor Editor;
    QComboBox*& cbbType = Editor.cbbType;
    QLineEdit*& edtAddress = Editor.edtAddress;
    QLineEdit*& edtPort = Editor.edtPort;
    QLineEdit*& edtUserName = Editor.edtUserName;
    QLineEdit*& edtPassword = Editor.edtPassword;
    QPushButton* btntest = nullptr;
    QPushButton* btnPing = nullptr;
    QPushButton* btnTelnet = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;

    void btnSaveClick();
    void btntestClick();
    void btnPingClick();
    void btnTelnetClick();
    // The last test window opened (it frees itself when closed).
    Tfrm_NetTest* LastTestWindow() const { return testWindow_.data(); }

private:
    void FormCreate();
    void typeChanged(int type);
    Tfrm_NetTest* openTestWindow(const QString& caption);
    QPointer<Tfrm_NetTest> testWindow_;
};

// True when the settings were saved.
bool ShowPostSet();
