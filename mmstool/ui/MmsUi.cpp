#include "mmstool/ui/MmsUi.h"

#include "core/ui/Basic.h"
#include "core/ui/FileDialogs.h"
#include "core/ui/ShowMsg.h"
#include "mmstool/MmsDM.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsState.h"
#include "mmstool/ui/MmsDepotDialogs.h"
#include "mmstool/ui/MmsEdit.h"
#include "platform/PickedFile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QProgressDialog>
#include <QTableView>
#include "core/ui/Hourglass.h"

namespace Zimbrel {

namespace {
QPointer<QProgressDialog> g_progress;

void progressBegin(const QString& caption, const QString& label, int max)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    auto* d = new QProgressDialog(label, QString(), 0, max);
    d->setWindowTitle(caption);
    d->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    d->setCancelButton(nullptr);
    d->setMinimumDuration(0);
    d->setValue(0);
    d->show();
    g_progress = d;
    QCoreApplication::processEvents();
}

void progressStep(int position)
{
    if (g_progress) {
        g_progress->setValue(position);
        QCoreApplication::processEvents();
    }
}

void progressEnd()
{
    delete g_progress.data();
}

// "description|mask;mask|..." as the dialogs of the packages' home write it.
QString qtFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                   QLatin1Char(')');
    return out.isEmpty() ? filter : out.join(QStringLiteral(";;"));
}

QString runDialog(QWidget* parent, const QString& title, const QString& filter, bool save)
{
    QString& remembered = save ? SavePath : OpenPath;
    // Without a remembered folder: where the user's files are.
    const QString file = save ? ChooseSaveFile(parent, title, qtFilter(filter), remembered)
                              : ChooseOpenFile(parent, title, qtFilter(filter), remembered);
    if (file.isEmpty())
        return QString();
    const QString folder = QFileInfo(file).absolutePath();
    if (folder != remembered) {
        remembered = folder;
        IniWriteString(ConfigIniPath(), QStringLiteral("SysPathSet"), save ? QStringLiteral("SavePath") : QStringLiteral("OpenPath"),
                       folder);
    }
    // Every file the tool reads is picked here: a pipe or a device is refused at once.
    if (!save) {
        if (const QString r = PickedFileRefusal(file); !r.isEmpty()) {
            ShowMsg(r, QStringLiteral("提示"), mtInformation, mbOK, parent);
            return QString();
        }
    }
    return file;
}
} // namespace

void InstallMmsUiSeams()
{
    InstallUiSeams();
    MmsDMHooks().UpgradeProgress = {progressBegin, progressStep, progressEnd};
    InstallMmsDepotLaunchers();
    InstallMmsEditLaunchers();
}

QString ShowOpenDialog(QWidget* parent, const QString& title, const QString& filter)
{
    return runDialog(parent, title, filter, false);
}

QString ShowSaveDialog(QWidget* parent, const QString& title, const QString& filter)
{
    return runDialog(parent, title, filter, true);
}

void ShowFramePicture(QLabel* view, QMovie*& movie, const QString& path)
{
    if (movie) {
        view->setMovie(nullptr);
        delete movie;
        movie = nullptr;
    }
    view->clear();
    if (path.isEmpty())
        return;
    const auto fitted = [view](QSize picture) {
        if (!picture.isValid() || picture.isEmpty())
            return view->size();
        if (picture.width() <= view->width() && picture.height() <= view->height())
            return picture;
        return picture.scaled(view->size(), Qt::KeepAspectRatio);
    };
    if (path.toUpper().contains(QLatin1String(".GIF"))) {
        movie = new QMovie(path, QByteArray(), view);
        movie->setScaledSize(fitted(QImageReader(path).size()));
        view->setMovie(movie);
        movie->start();
        return;
    }
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QImage picture = reader.read();
    if (!picture.isNull())
        view->setPixmap(QPixmap::fromImage(
            picture.scaled(fitted(picture.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void GridSelectAll(QTableView* grid)
{
    if (!grid || !grid->model() || grid->selectionMode() == QAbstractItemView::SingleSelection)
        return;
    THourglass busy;
    grid->selectAll();
}

void GridInvertSelect(QTableView* grid)
{
    if (!grid || !grid->model() || grid->selectionMode() == QAbstractItemView::SingleSelection)
        return;
    THourglass busy;
    QAbstractItemModel* m = grid->model();
    const int rows = m->rowCount();
    if (rows == 0)
        return;
    const QItemSelection all(m->index(0, 0), m->index(rows - 1, qMax(0, m->columnCount() - 1)));
    grid->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

QString MmsStyleSheet()
{
    return QStringLiteral(
        "QWidget { font-size: 12px; }"
        "QDialog, QMainWindow, QWidget#frmMmsManage { background: #eef3fa; }"
        "QPushButton { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #fdfefe, stop:1 #d6e3f3);"
        " border: 1px solid #7f9db9; border-radius: 3px; padding: 3px 10px; min-height: 18px; }"
        "QPushButton:hover { background: #e6f0fb; }"
        "QPushButton:pressed { background: #c3d5ec; }"
        "QPushButton:disabled { color: #9aa5b1; border-color: #b8c4d0; }"
        "QPushButton#leftButton { text-align: left; padding: 8px 14px; font-weight: bold; }"
        "QPushButton#leftButton:checked { background: #3b6db3; color: white; }"
        "QLineEdit, QPlainTextEdit, QTextEdit, QListWidget, QTreeWidget, QTableView, QComboBox {"
        " background: white; border: 1px solid #7f9db9; }"
        "QGroupBox { border: 1px solid #9db3cf; margin-top: 10px; padding-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; color: #1f4e8c; }");
}

void NoBorderIcons(QDialog* dialog)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton** ok, QPushButton** cancel)
{
    QHBoxLayout* h = NewOkCancelRow(dialog, *ok, *cancel, nullptr, nullptr);
    (*ok)->setAutoDefault(false);
    (*cancel)->setAutoDefault(false);
    QObject::connect(*cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return h;
}

} // namespace Zimbrel
