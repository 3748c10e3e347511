#include "core/ui/FileDialogs.h"

#include "core/ui/ShowMsg.h"
#include "platform/DatabaseFiles.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>

namespace {

// Icon and type from what the listing already knows (folder or file, the name's
// suffix). The stock provider asks the MIME database, which opens a file whose name
// does not tell its type and reads its first bytes.
class TNameOnlyIcons final : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override
    {
        return QFileIconProvider::icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QStringLiteral("文件夹");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("文件") : suffix.toUpper() + QStringLiteral(" 文件");
    }
};

QFileIconProvider* nameOnlyIcons()
{
    // Outlives every dialog; never freed, as dialogs may close during shut-down.
    static auto* icons = new TNameOnlyIcons;
    return icons;
}

QString& lastFolder()
{
    static QString folder;
    return folder;
}

QString startFolder(const QString& named)
{
    if (!named.isEmpty() && QFileInfo(named).isDir())
        return named;
    if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir())
        return lastFolder();
    return QDir::homePath();
}

// The chosen name, or empty when the dialog was cancelled or the name refused.
QString run(QFileDialog& dialog, QWidget* parent)
{
    if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString chosen = dialog.selectedFiles().first();
    if (IsDatabaseFile(chosen)) {
        ShowMsg(DatabaseFileRefusalText(chosen), QStringLiteral("提示"), mtWarning, mbOK, parent);
        return QString();
    }
    lastFolder() = dialog.fileMode() == QFileDialog::Directory ? chosen : QFileInfo(chosen).absolutePath();
    return chosen;
}

// Never the platform's dialog, and icons and types by name alone. A dialog reads its
// folder's listing only once the event loop runs: the provider set here, before it
// is shown, is the one asked about every file it lists.
struct TDialog {
    QFileDialog d;
    TDialog(QWidget* parent, const QString& caption, const QString& filter, const QString& folder)
        : d(parent, caption, startFolder(folder), filter)
    {
        d.setOption(QFileDialog::DontUseNativeDialog, true);
        d.setIconProvider(nameOnlyIcons());
    }
};
} // namespace

QString UserFilesFolder() { return startFolder(QString()); }

QString ChooseOpenFile(QWidget* parent, const QString& caption, const QString& filter, const QString& folder)
{
    TDialog t(parent, caption, filter, folder);
    t.d.setAcceptMode(QFileDialog::AcceptOpen);
    t.d.setFileMode(QFileDialog::ExistingFile);
    return run(t.d, parent);
}

QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& filter, const QString& folder,
                       const QString& name)
{
    TDialog t(parent, caption, filter, folder);
    t.d.setAcceptMode(QFileDialog::AcceptSave);
    t.d.setFileMode(QFileDialog::AnyFile);
    if (!name.isEmpty())
        t.d.selectFile(name);
    return run(t.d, parent);
}

QString ChooseFolder(QWidget* parent, const QString& caption, const QString& folder)
{
    TDialog t(parent, caption, QString(), folder);
    t.d.setFileMode(QFileDialog::Directory);
    t.d.setOption(QFileDialog::ShowDirsOnly, true);
    return run(t.d, parent);
}
