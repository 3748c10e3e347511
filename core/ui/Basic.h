// pBasic: the base of every dialog: closing frees it, Esc closes it.
#pragma once

#include <QDialog>
#include <QPointer>

class QCloseEvent;
class QHBoxLayout;
class QKeyEvent;
class QShowEvent;
class QPushButton;

// A dialog shown without a modal loop (show()) frees itself when it closes.
// One run modally (ExecDialog/exec) is freed by its launcher, which may keep it
// on the stack or in a unique_ptr and read its results after the run.
class Tfrm_Basic : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_Basic(QWidget* parent = nullptr);
    ~Tfrm_Basic() override;

    void done(int r) override;

protected:
    // Descendants call these first from their own handlers.
    virtual void FormClose();
    virtual void FormKeyDown(QKeyEvent* e);
    virtual void FormDestroy();

    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

    // Opens centred on the owner's window (the open modal dialog, else the main form, when
    // none is given; the screen when that is not shown), once its size is final.
    void CentreOnOwner(QWidget* owner = nullptr);

private:
    bool freeing_ = false;
    bool centre_ = false;
    bool centred_ = false;
    QPointer<QWidget> owner_;
};

// The main form on which dialogs without a parent are centred.
void SetMainForm(QWidget* mainForm);
QWidget* MainForm();

// A later start of the program knocked: the running window (or its open modal
// dialog) comes forward.
void BringToFront();

// Shows the hourglass for TBusyCursor of the logic libraries; called once at start-up.
void InstallBusyCursor();
// Everything the logic libraries need from the forms: the hourglass and
// ShowMsg behind the data module's message seam. Called once at start-up.
void InstallUiSeams();

// The right-aligned "确定[&O]" / "取消[&C]" row at the foot of a dialog. A null name leaves the
// button unnamed.
QHBoxLayout* NewOkCancelRow(QWidget* parent, QPushButton*& ok, QPushButton*& cancel,
                            const char* okName = "btnOK", const char* cancelName = "btnCancel");

// Asks for an existing file where the user's files are (core/ui/FileDialogs.h); empty when cancelled.
QString ChooseExistingFile(QWidget* parent, const QString& filter);
