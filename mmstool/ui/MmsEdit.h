// MmsEdit: the MMS editor over the working folder, its text entry, picture-size
// and preview dialogs, and their launchers.
#pragma once

#include "core/ui/Basic.h"
#include "mmstool/MmsEditor.h"

#include <QString>
#include <array>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMovie;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabBar;
class QTimer;
class QToolButton;
class QCheckBox;

namespace Zimbrel {

// Dialogs of the recorder and the depot that the editor opens once they are
// part of the program; a command stays disabled while its launcher is empty.
struct TMmsEditLaunchers {
    // "打开": a package of the depot (full path).
    std::function<bool(QString* package)> ShowSelectMmsRes;
    // "另存为": a depot group and the package's name.
    std::function<bool(QString* group, QString* name)> ShowSelectMmsGroup;
    // "从短语库插入": the chosen phrase.
    std::function<bool(QString* phrase)> ShowSmsLibrary;
    // "录制语音": the recording's ".amr" path (empty for none).
    std::function<bool(QString* recording)> ShowEditRadio;
};
TMmsEditLaunchers& MmsEditLaunchers();

// Plugs the editor and the preview into the manager window's commands, and
// the depot's dialogs and the phrase picker into the editor's.
void InstallMmsEditLaunchers();

// Asks the forbidden-word check about a text: true when it may be used. Words
// found show found + words + "】！"; a failing check lets the user go on (OK)
// or stop (Cancel).
bool PassesBlackDict(const QString& text, const QString& found, QWidget* parent);

class TfrmMmsEdit : public Tfrm_Basic {
    Q_OBJECT
public:
    // path: the package to open, empty for a new MMS.
    explicit TfrmMmsEdit(const QString& path = QString(), QWidget* parent = nullptr);
    ~TfrmMmsEdit() override;

    QPushButton* btnNew = nullptr;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnInsert = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnSaveAs = nullptr;
    QPushButton* btnOption = nullptr;
    QPushButton* btnPreview = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    QTabBar* TabMain = nullptr;
    std::array<QLabel*, MaxFrames> imgPag{};
    std::array<QLabel*, MaxFrames> lblTxt{};
    std::array<QLabel*, MaxFrames> lblRadio{};

    QLabel* imgMmsImg = nullptr;
    QPlainTextEdit* mmoMmsTxt = nullptr;
    QLineEdit* edtMmsName = nullptr;
    QSpinBox* edtFrameTime = nullptr;
    QPushButton* btnSetImg = nullptr;
    QPushButton* btnDelImg = nullptr;
    QToolButton* btnSetTxt = nullptr;
    QAction* mniOpenTxt = nullptr;
    QAction* mniInsertTxt = nullptr;
    QPushButton* btnDelTxt = nullptr;
    QToolButton* btnSetAudio = nullptr;
    QAction* mniSelRing = nullptr;
    QAction* mniSelRecord = nullptr;
    QAction* mniRecord = nullptr;
    QPushButton* btnDelRadio = nullptr;

    QLabel* lblMmsSize = nullptr;
    QLabel* lblFrameImgSize = nullptr;
    QLabel* lblFrameRSize = nullptr;
    QLabel* lblFrameRLen = nullptr;
    QLabel* lblCurrentlyFrame = nullptr;
    QLabel* imgComPress = nullptr;

    const TMmsEditModel& Model() const { return model_; }
    int CurrentFrame() const { return frame_; }
    QString ResultPath() const { return result_; }

    void ShowFrame(int n);
    void ClearEditor();
    // False when the package does not open (the editor keeps its work).
    bool LoadMms(const QString& path);
    QString WriteSmil();
    void DeleteFrameImages(int number);

    // Commands (public for the tests).
    void btnNewClick();
    void btnOpenClick();
    void btnInsertClick();
    bool btnSaveClick();
    bool btnSaveAsClick();
    void btnOKClick();
    void btnOptionClick();
    void btnPreviewClick();
    void imgPagClick(int n);
    void btnSetImgClick();
    void btnDelImgClick();
    void mniOpenTxtClick();
    void mniInsertTxtClick();
    void btnDelTxtClick();
    void mniSelRingClick();
    void mniSelRecordClick();
    void mniRecordClick();
    void btnDelRadioClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshThumb(int n);
    void refreshMarkers(int n);
    void refreshSizes();
    bool refused(const TRefusal& r);
    bool save(const QString& folder, const QString& fileName, const QString& done, QPushButton* button);
    void chooseSound(const QString& title, const QString& filter);
    QString frameTimeText() const;

    TMmsEditModel model_;
    QString result_;
    int frame_ = 0;
    QMovie* bigMovie_ = nullptr;
    std::array<QMovie*, MaxFrames> thumbMovies_{};
};

// The editor with a package (empty for a new MMS); on OK the saved package.
bool ShowMmsEdit(const QString& path, QString* package);

class TfrmSetTxt : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit TfrmSetTxt(QWidget* parent = nullptr);
    QPlainTextEdit* mmoTxt = nullptr;
    QPushButton* btnLibrary = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QString Text;
    void btnLibraryClick();
    void btnOKClick();
};
bool ShowSetTxt(QString* text);

class TfrmImgSizeSet : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit TfrmImgSizeSet(QWidget* parent = nullptr);
    QLineEdit* edtImgWidth = nullptr;
    QLineEdit* edtImgHeight = nullptr;
    QCheckBox* CRboxImgStretch = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    void btnOKClick();
};
bool ShowImgSizeSet();

class TfrmMmsPreview : public Tfrm_Basic {
    Q_OBJECT
public:
    // Plays the manifest over the media of folder.
    TfrmMmsPreview(const QString& manifest, const QString& folder, QWidget* parent = nullptr);
    ~TfrmMmsPreview() override;
    QLabel* imgFrame = nullptr;
    QPlainTextEdit* mmoTxt = nullptr;
    QTimer* tmrPreview = nullptr;
    // One tick of the timer (public so a test can step the frames).
    void tmrPreviewTimer();
    int NextFrame() const { return walker_.Frame(); }

private:
    TFrameWalker walker_;
    QMovie* movie_ = nullptr;
};
bool ShowMmsPreview(const QString& manifest, const QString& folder);

} // namespace Zimbrel
